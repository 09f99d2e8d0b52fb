#pragma once
// Counts as a row of bars, one cell each, scaled to the largest: "▁▂▃▄▅▆▇█",
// or "_.-=#" where the terminal is not UTF-8.

#include <cstdint>
#include <span>
#include <string>

namespace alert_monitor_tui {

// Zero is the lowest bar, the largest count the highest, and any other count
// at least one step above zero, so a single alert never looks like none.
std::string sparkline(std::span<const std::uint32_t> counts, bool unicode);

}  // namespace alert_monitor_tui
