#pragma once
// The one rule by which a value too long for its column is made to fit, so
// that every row is exactly as wide as the heading above it.

#include <cstddef>
#include <string>
#include <string_view>

namespace alert_monitor_tui {

// `value` as it fits in `cells`: unchanged when it fits; otherwise first
// fewer digits after a decimal point, right-most number first and rounded
// from the value as given ("143.447K" to "143.4K" to "143K", "12.4M(13.34%)"
// to "12.4M(13.3%)" to "12.4M(13%)"), then cut and marked with "…" ("~"
// without `unicode`). The result never takes more than `cells` cells.
std::string fit_value(std::string_view value, std::size_t cells, bool unicode = true);

}  // namespace alert_monitor_tui
