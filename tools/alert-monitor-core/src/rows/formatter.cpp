#include "alert_monitor_core/rows/formatter.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

namespace alert_monitor_core {
namespace {

// NaN's sign is noise and not shown; infinities keep theirs.
std::optional<std::string> non_finite_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    return std::nullopt;
}

}  // namespace

std::string format_fixed(double value, int decimals) {
    if (auto text = non_finite_text(value)) return *std::move(text);
    // fmt rounds the exact binary value (2.675 is 2.67499... and gives 2.67)
    // and does not depend on the C locale.
    return fmt::format("{:.{}f}", value, decimals);
}

std::string format_plain(double value) {
    if (auto text = non_finite_text(value)) return *std::move(text);
    // The shortest round-trip digits come from to_chars in scientific form
    // ("-d.ddde+XX"); the decimal point is then placed by hand. to_chars in
    // fixed form is no substitute: for large values it prefers the exact
    // integer (1e23 as 99999999999999991611392) over the shortest digits.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = scientific.find('e');
    const bool negative = scientific.front() == '-';

    std::string digits;
    for (const char c : scientific.substr(0, e)) {
        if (c >= '0' && c <= '9') digits += c;
    }
    int exponent = 0;
    std::from_chars(scientific.data() + e + 2, result.ptr, exponent);
    if (scientific[e + 1] == '-') exponent = -exponent;

    // Digits before the decimal point: d.ddd x 10^exponent has exponent + 1.
    const int point = exponent + 1;
    const int count = static_cast<int>(digits.size());
    std::string out = negative ? "-" : "";
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= count) {
        out += digits;
        out.append(static_cast<std::size_t>(point - count), '0');
    } else {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits, static_cast<std::size_t>(point));
    }
    return out;
}

std::string format_float(std::int64_t value) {
    if (value > 999'999'999) return format_fixed(static_cast<double>(value) / 1'000'000'000.0, 1) + "B";
    return format_volume(value);
}

std::string format_volume(std::int64_t volume) {
    if (volume > 999'999) return format_fixed(static_cast<double>(volume) / 1'000'000.0, 1) + "M";
    if (volume > 999) return format_plain(static_cast<double>(volume) / 1'000.0) + "K";
    return fmt::format("{}", volume);
}

std::string format_market_cap(double value) {
    // A NaN fails every comparison and so falls through to the plain text.
    if (value >= 1'000'000'000.0) return "$" + format_fixed(value / 1'000'000'000.0, 1) + "B";
    if (value >= 1'000'000.0) return "$" + format_plain(value / 1'000'000.0) + "M";
    if (value >= 1'000.0) return "$" + format_plain(value / 1'000.0) + "K";
    return "$" + format_plain(value);
}

std::string format_float_shares(std::int64_t float_shares, std::optional<double> short_percent) {
    std::string text = format_float(float_shares);
    if (short_percent) text += "(" + format_plain(*short_percent) + "%)";
    return text;
}

}  // namespace alert_monitor_core
