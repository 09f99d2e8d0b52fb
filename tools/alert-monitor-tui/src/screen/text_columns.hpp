#pragma once
// Cell arithmetic on UTF-8 text: what a terminal gives each character. Wide
// characters take two cells, combining marks and zero-width characters none,
// everything else one (a fault in the UTF-8 too: it shows as one replacement
// character). No cut ever splits a character, and a wide character that would
// straddle the edge of a cut is left out and its place filled with a blank.
//
// Where terminals disagree, the wider count is taken, so a line may come out
// a cell short but never a cell too long (it would wrap):
// - an emoji sequence joined by U+200D counts every emoji in it (a family of
//   three is 6 cells, where some terminals draw it in 2);
// - U+FE0F (emoji presentation) after a one-cell character counts one more
//   cell, as terminals that honour it draw the pair two cells wide.

#include <cstddef>
#include <string>
#include <string_view>

namespace alert_monitor_tui::text {

// Cells of one character: 2 for East Asian Wide and Fullwidth, 0 for
// combining marks and zero-width characters (U+200B-U+200D, U+FE0F, ...),
// 1 otherwise. From utf8proc's Unicode tables, the same whatever the process
// locale, so the layout does not depend on LC_CTYPE.
int cell_width(char32_t c) noexcept;

// Cells of `s`.
std::size_t cells(std::string_view s) noexcept;

struct Cut {
    std::string_view kept;  // the longest front of `s` that fits
    bool straddled = false;  // a wide character did not fit in the last cell
};

// The front of `s` that fits in `n` cells (with the zero-width characters
// that follow the last one kept).
Cut first_cells(std::string_view s, std::size_t n) noexcept;

// `s` cut to `n` cells, a straddling wide character shown as a blank: exactly
// min(n, cells(s)) cells.
void append_first_cells(std::string& out, std::string_view s, std::size_t n);

// `s` cut to `keep` cells plus "..." when it has more than `limit` cells.
std::string ellipsize(std::string_view s, std::size_t limit, std::size_t keep);

// `s` padded with blanks to at least `width` cells.
void append_left(std::string& out, std::string_view s, std::size_t width);
void append_right(std::string& out, std::string_view s, std::size_t width);

}  // namespace alert_monitor_tui::text
