#pragma once
// The bytes of the legend and of one frame of the table region.

#include <cstddef>
#include <optional>
#include <string>

#include "alert_monitor_core/alert_row.hpp"
#include "alert_monitor_tui/alert_buffer.hpp"
#include "alert_monitor_tui/display.hpp"
#include "alert_monitor_tui/feed_status.hpp"
#include "alert_monitor_tui/styled_line.hpp"
#include "types/timestamp.hpp"

namespace alert_monitor_tui::frame {

// The layout is drawn for this many columns; narrower terminals get every
// region line clipped so that nothing wraps and the redraw stays in place.
inline constexpr std::size_t kLayoutColumns = 102;

// Screen lines of one row: 1 in compact mode, 2 in standard mode.
std::size_t lines_per_row(alert_monitor_core::DisplayMode mode) noexcept;

// Screen lines of a region that draws `rows` rows: rows of 1 or 2 lines, plus 4.
std::size_t region_height(std::size_t rows, alert_monitor_core::DisplayMode mode) noexcept;
inline std::size_t region_height(const DisplaySettings& settings) noexcept {
    return region_height(settings.display_lines, settings.display_mode);
}

std::string legend();

// The 99-column first line of a row, and the second line in standard mode.
StyledLine row_text(const alert_monitor_core::AlertRow& row);
StyledLine second_line_text(const alert_monitor_core::AlertRow& row);

// A row's boxed region lines, drawn once when it is admitted or marked, every
// text from outside made safe for the terminal.
RowLines row_lines(const alert_monitor_core::AlertRow& row, alert_monitor_core::DisplayMode mode);

// What one frame draws.
struct FrameShape {
    std::size_t rows;     // row slots in the region (display_lines, or fewer to fit the pane)
    std::size_t columns;  // terminal width; 0 = unknown (lines are not clipped)
    alert_monitor_core::DisplayMode mode;
    std::size_t first = 0;                       // buffer index of the top row
    std::optional<std::size_t> paused_arrivals = std::nullopt;  // while paused: alerts admitted since
    bool replay_finished = false;
    FeedCondition feed = {};
    // Not empty: the information line, drawn in place of the last row slot.
    std::string info = {};
};

// Row slots left for rows: one goes to the information line while it shows.
inline std::size_t row_slots(const FrameShape& shape) noexcept {
    return shape.info.empty() || shape.rows == 0 ? shape.rows : shape.rows - 1;
}

// One full frame into `out` (cleared first, its storage reused): cursor up to
// the region, every line, cursor below it.
void render(std::string& out, const AlertBuffer& alerts, const FrameShape& shape, const types::LocalDateTime& now);
std::string render(const AlertBuffer& alerts, const FrameShape& shape, const types::LocalDateTime& now);

// Blanks the region and leaves the cursor on its top line.
std::string clear(std::size_t height);

}  // namespace alert_monitor_tui::frame
