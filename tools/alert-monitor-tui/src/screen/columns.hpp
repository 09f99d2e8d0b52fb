#pragma once
// The table's columns, left to right, as one table: the heading and every
// row are laid out from it, so a column is one line there.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "alert_monitor_core/rows/alert_row.hpp"
#include "alert_monitor_tui/screen/alert_buffer.hpp"
#include "alert_monitor_tui/screen/styled_line.hpp"
#include "types/core.hpp"

namespace alert_monitor_tui::frame {

enum class Align { left, right };

// How a value longer than its column is made to fit.
enum class Fit {
    shorten,  // the table's one rule (fit_value.hpp)
    as_is,    // the value is made to fit its column already
};

struct Column {
    std::string_view title;
    // The title while the column shows each row's age ("": the title).
    std::string_view age_title;
    std::size_t width;  // cells
    Align align;
    std::size_t gap;  // blanks before the column, at most 4
    Fit fit;
    // Appends the value before it is fitted; `unicode` false wants it ASCII.
    void (*value)(std::string& out, const alert_monitor_core::AlertRow& row, const RowTime& time, bool unicode);
    // The value's colour; none: plain text, one run with the blanks around it.
    Style (*colour)(const alert_monitor_core::AlertRow& row);
    // A faded row dims the column; one that keeps its colour shows it still.
    bool fades = true;
    // A watched row shows this column's value in reverse video.
    bool marks_watched = false;
};

// The table's columns, left to right; with their gaps they take 99 cells.
std::span<const Column> table_columns() noexcept;

// The column titles, laid out as the rows are (AGE for the time column when
// `ages`).
std::string heading_titles(bool ages);

Style type_colour(types::AlertType type) noexcept;
Style tier_colour(types::QualityTier tier) noexcept;

// The 99-column first line of a row. A watched row shows its symbol in
// reverse video, which needs no colour. A value longer than its column is
// shortened to fit (fit_value.hpp), marked with "~" rather than "…" without
// `unicode`. With an age in `time` it takes the place of the bar time; a
// faded row is dim but for its tier letter.
StyledLine row_text(const alert_monitor_core::AlertRow& row, bool watched = false, bool unicode = true,
                    const RowTime& time = {});

}  // namespace alert_monitor_tui::frame
