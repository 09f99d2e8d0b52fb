#pragma once
// Counts as a row of bars, one cell each, scaled to the largest: "▁▂▃▄▅▆▇█",
// or "_.-=#" where the terminal is not UTF-8; the alert rate drawn with them.

#include <cstdint>
#include <span>
#include <string>

#include "alert_monitor_tui/state/alert_rate.hpp"

namespace alert_monitor_tui {

// Zero is the lowest bar, the largest count the highest, and any other count
// at least one step above zero, so a single alert never looks like none.
std::string sparkline(std::span<const std::uint32_t> counts, bool unicode);

// "<sparkline> 12/min now, peak 40" over the last `minutes` of `rate`.
std::string rate_picture(const AlertRate& rate, std::int64_t now_ms, std::size_t minutes, bool unicode);

}  // namespace alert_monitor_tui
