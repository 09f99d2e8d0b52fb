#include "alert_monitor_core/formatter.hpp"

#include <charconv>
#include <cmath>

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
    // std::to_chars in fixed format without a precision writes the shortest
    // round-trip digits positionally: 1e21 gives all 22 digits, 1e-7 gives
    // 0.0000001. The longest such text (a subnormal) is about 330 characters.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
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
