#pragma once
// Number texts of alert rows. Two notations underlie them all:
//  - fixed: exactly N decimals, the exact binary value rounded correctly (an
//    exact tie goes to the even digit), never an exponent;
//  - plain: the shortest decimal text that reads back as the same double,
//    never an exponent, no decimal point for whole values (2.0 -> "2").
// Both spell the non-finite values "NaN", "inf" and "-inf", and keep the sign of
// negative zero. For the row texts the screen builds itself, fmt's fixed
// presentation gives the same digits: "${:.2f}" price, "{:+.2f}%" move, "{:.1f}"
// ratio (note the "f": fmt's "{:.2}" would count significant digits instead).

#include <cstdint>
#include <optional>
#include <string>

namespace alert_monitor_core {

std::string format_fixed(double value, int decimals);
std::string format_plain(double value);

// A count in compact form: 1.2B, 1.0M (one decimal), 12.345K (every digit), 999.
// Negative counts are written in full.
std::string format_float(std::int64_t value);

// Dollars: $5.0B (one decimal), $1.234567M and $1K (every digit), $999.5.
std::string format_market_cap(double value);

// Traded volume: like format_float but without a billions step (2500.0M).
std::string format_volume(std::int64_t volume);

// Float shares with the short interest when known: "12.3M(4.56%)" or "12.3M".
std::string format_float_shares(std::int64_t float_shares, std::optional<double> short_percent);

}  // namespace alert_monitor_core
