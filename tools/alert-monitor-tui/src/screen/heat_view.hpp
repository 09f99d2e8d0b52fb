#pragma once
// The heat view's lines: the column titles, then one line per symbol, every
// line at most 99 cells whatever the values, boxed like the table's rows.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "alert_monitor_tui/screen/alert_buffer.hpp"
#include "alert_monitor_tui/state/alert_rate.hpp"
#include "alert_monitor_tui/screen/palette.hpp"
#include "alert_monitor_tui/screen/styled_line.hpp"
#include "alert_monitor_tui/state/symbol_heat.hpp"

namespace alert_monitor_tui::frame {

// A count in at most `width` cells: 1234, then 12k, then 17M.
std::string count_text(std::uint32_t count, std::size_t width);

// One symbol's line; `watched` marks the symbol as the table does.
StyledLine heat_line(const HeatLine& line, std::int64_t now_ms, bool unicode, bool watched);

// `room` screen lines: the titles, then the symbols from `first` on.
RowLines heat_lines(std::span<const HeatLine> lines, std::size_t first, std::size_t room, std::int64_t now_ms,
                    bool unicode, const std::function<bool(std::string_view)>& watched, const Palette& palette);

// The boxed heading row: alerts per minute over the last hour, the current
// and the peak rate.
StyledLine heat_heading(const AlertRate& rate, std::int64_t now_ms, bool unicode);

}  // namespace alert_monitor_tui::frame
