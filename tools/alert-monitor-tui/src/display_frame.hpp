#pragma once
// The bytes of the legend and of one frame of the table region.

#include <cstddef>
#include <string>

#include "alert_monitor_core/alert_row.hpp"
#include "alert_monitor_tui/alert_buffer.hpp"
#include "alert_monitor_tui/display.hpp"
#include "types/timestamp.hpp"

namespace alert_monitor_tui::frame {

// The layout is drawn for this many columns; narrower terminals get every
// region line clipped so that nothing wraps and the redraw stays in place.
inline constexpr std::size_t kLayoutColumns = 102;

// Screen lines of the region: display_lines rows of 1 or 2 lines, plus 4.
std::size_t region_height(const DisplaySettings& settings) noexcept;

std::string legend();

// The 99-column first line of a row, and the second line in standard mode.
std::string row_text(const alert_monitor_core::AlertRow& row);
std::string second_line_text(const alert_monitor_core::AlertRow& row);

// One full frame: cursor up to the region, every line, cursor below it.
// `columns` below kLayoutColumns (and not 0) clips every line to that width.
std::string render(const AlertBuffer& alerts, const DisplaySettings& settings,
                   const types::LocalDateTime& now, std::size_t columns);

// Blanks the region and leaves the cursor on its top line.
std::string clear(std::size_t height);

}  // namespace alert_monitor_tui::frame
