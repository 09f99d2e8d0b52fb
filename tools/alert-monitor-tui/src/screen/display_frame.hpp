#pragma once
// The bytes of the legend and of one frame of the table region.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "alert_monitor_core/config/config.hpp"
#include "alert_monitor_core/rows/alert_row.hpp"
#include "alert_monitor_tui/screen/alert_buffer.hpp"
#include "alert_monitor_tui/state/feed_status.hpp"
#include "alert_monitor_tui/screen/palette.hpp"
#include "alert_monitor_tui/screen/styled_line.hpp"
#include "screen/columns.hpp"
#include "screen/footer.hpp"

namespace alert_monitor_tui::frame {

// The layout is drawn for this many columns, every row exactly as wide as
// the heading. Every region line wider than the pane is cut to it, so nothing
// wraps and the redraw stays in place.
inline constexpr std::size_t kLayoutColumns = 102;

// Screen lines of one row: 1 in compact mode, 2 in standard mode.
std::size_t lines_per_row(alert_monitor_core::DisplayMode mode) noexcept;

// Screen lines of a region that draws `rows` rows: rows of 1 or 2 lines, plus 4.
std::size_t region_height(std::size_t rows, alert_monitor_core::DisplayMode mode) noexcept;

std::string legend(const Palette& palette = dark_palette());

// The row with every text it draws made safe for the terminal: a peer's
// control characters show as one replacement character each, and without
// `unicode` every character beyond ASCII as "?".
alert_monitor_core::AlertRow screen_safe(const alert_monitor_core::AlertRow& row, bool unicode);

// The second line of a row in standard mode (the first: row_text, columns.hpp).
StyledLine second_line_text(const alert_monitor_core::AlertRow& row, bool faded = false);

// A row's boxed region lines, drawn once when it is admitted or marked, every
// text from outside made safe for the terminal (and ASCII without `unicode`).
RowLines row_lines(const alert_monitor_core::AlertRow& row, alert_monitor_core::DisplayMode mode, bool unicode = true,
                   bool watched = false, const Palette& palette = dark_palette(), const RowTime& time = {});

// Lines of the program's own text (ASCII), boxed like rows (each at most 99 columns).
RowLines text_lines(std::span<const std::string_view> texts, const Palette& palette = dark_palette());
// Styled lines of at most 99 cells, padded and boxed like rows.
RowLines boxed_lines(std::span<const StyledLine> texts, const Palette& palette = dark_palette());
StyledLine boxed_line(const StyledLine& text);

// The heading row with AGE in place of BARTIME.
const StyledLine& age_heading();

// Screen lines that lines of these cell widths take in a pane of `columns`
// (0: unknown, one each): what a terminal that rewraps on resize shows.
std::size_t screen_lines(std::span<const std::size_t> widths, std::size_t columns) noexcept;

// What one frame draws besides its rows.
struct FrameShape {
    std::size_t rows;     // row slots in the region (display_lines, or fewer to fit the pane)
    std::size_t columns;  // terminal width; 0 = unknown (lines are not clipped)
    alert_monitor_core::DisplayMode mode;
    FooterStatus footer;
    // Not empty: the information line, drawn in place of the last row slot.
    std::string info = {};
    const Palette* palette = &dark_palette();
    // Not empty: drawn below the information line when its slot has a second
    // line (standard mode).
    std::string info_more = {};
    // Set: drawn in place of the table's column titles.
    const StyledLine* heading = nullptr;
    // Not empty: the name in the top border in place of ALERTS.
    std::string_view title = {};
};

// Row slots left for rows: one goes to the information line while it shows.
inline std::size_t row_slots(const FrameShape& shape) noexcept {
    return shape.info.empty() || shape.rows == 0 ? shape.rows : shape.rows - 1;
}

// One full frame into `out` (cleared first, its storage reused): cursor up to
// the region, the lines of `drawn` top down (at most rows x lines per row of
// them), filler below them, the bottom border, cursor below it. `widths`,
// when given, gets the cells of every line as written.
void render(std::string& out, std::span<const RowLines* const> drawn, const FrameShape& shape,
            std::vector<std::size_t>* widths = nullptr);
std::string render(std::span<const RowLines* const> drawn, const FrameShape& shape);

// Blanks the region and leaves the cursor on its top line.
std::string clear(std::size_t height);

}  // namespace alert_monitor_tui::frame
