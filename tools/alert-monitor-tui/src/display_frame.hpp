#pragma once
// The bytes of the legend and of one frame of the table region.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "alert_monitor_core/alert_row.hpp"
#include "alert_monitor_tui/alert_buffer.hpp"
#include "alert_monitor_tui/display.hpp"
#include "alert_monitor_tui/styled_line.hpp"
#include "types/timestamp.hpp"

namespace alert_monitor_tui::frame {

// The layout is drawn for this many columns. Every region line wider than
// the pane (all of them in a narrower one, a row whose values overflow their
// columns in any) is cut to the pane, so nothing wraps and the redraw stays
// in place.
inline constexpr std::size_t kLayoutColumns = 102;

// Screen lines of one row: 1 in compact mode, 2 in standard mode.
std::size_t lines_per_row(alert_monitor_core::DisplayMode mode) noexcept;

// Screen lines of a region that draws `rows` rows: rows of 1 or 2 lines, plus 4.
std::size_t region_height(std::size_t rows, alert_monitor_core::DisplayMode mode) noexcept;
inline std::size_t region_height(const DisplaySettings& settings) noexcept {
    return region_height(settings.display_lines, settings.display_mode);
}

std::string legend();

// The row with every text it draws made safe for the terminal: a peer's
// control characters show as one replacement character each, and without
// `unicode` every character beyond ASCII as "?".
alert_monitor_core::AlertRow screen_safe(const alert_monitor_core::AlertRow& row, bool unicode);

// The 99-column first line of a row, and the second line in standard mode.
StyledLine row_text(const alert_monitor_core::AlertRow& row);
StyledLine second_line_text(const alert_monitor_core::AlertRow& row);

// A row's boxed region lines, drawn once when it is admitted or marked, every
// text from outside made safe for the terminal (and ASCII without `unicode`).
RowLines row_lines(const alert_monitor_core::AlertRow& row, alert_monitor_core::DisplayMode mode, bool unicode = true);

// Screen lines that lines of these cell widths take in a pane of `columns`
// (0: unknown, one each): what a terminal that rewraps on resize shows.
std::size_t screen_lines(std::span<const std::size_t> widths, std::size_t columns) noexcept;

// What one frame draws.
struct FrameShape {
    std::size_t rows;     // row slots in the region (display_lines, or fewer to fit the pane)
    std::size_t columns;  // terminal width; 0 = unknown (lines are not clipped)
    alert_monitor_core::DisplayMode mode;
    std::size_t first = 0;                       // buffer index of the top row
    std::optional<std::size_t> paused_arrivals = std::nullopt;  // while paused: alerts admitted since
    bool replay_finished = false;
};

// One full frame into `out` (cleared first, its storage reused): cursor up to
// the region, every line, cursor below it. `widths`, when given, gets the
// cells of every line as written.
void render(std::string& out, const AlertBuffer& alerts, const FrameShape& shape, const types::LocalDateTime& now,
            std::vector<std::size_t>* widths = nullptr);
std::string render(const AlertBuffer& alerts, const FrameShape& shape, const types::LocalDateTime& now);

// Blanks the region and leaves the cursor on its top line.
std::string clear(std::size_t height);

}  // namespace alert_monitor_tui::frame
