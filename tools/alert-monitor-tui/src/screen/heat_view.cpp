/*
 * Builds the text lines of a per-symbol alert summary: a row of titles, one row for a symbol and a
 * heading with the rate over the last hour. heat_lines takes the slice of symbols that fits the
 * room, turns them into styled lines through heat_line and boxes the result. Titles and values
 * both travel in a Columns and pass through the same append_counts and values_after_code, so a
 * width changed there moves the titles and the values together. Colours are only named here as
 * styles; the palette comes in when the lines are boxed.
 */
#include "screen/heat_view.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "alert_monitor_tui/screen/age_text.hpp"
#include "alert_monitor_tui/screen/sparkline.hpp"
#include "alert_monitor_tui/screen/terminal_look.hpp"
#include "screen/display_frame.hpp"
#include "screen/fit_value.hpp"
#include "screen/text_columns.hpp"
#include "types/safe_text.hpp"

namespace alert_monitor_tui::frame {

namespace {

constexpr std::size_t kSymbolCells = 8;
constexpr std::size_t kTextCells = 99;

// `value` cut to `width` cells and right-aligned in them.
void append_fitted(std::string& out, std::string_view value, std::size_t width) {
    // The cut comes before the alignment, so a value longer than its column cannot push the
    // columns after it to the right.
    std::string cut;
    text::append_first_cells(cut, value, width);
    text::append_right(out, cut, width);
}

// The columns of a line, titles or values, each cut to its cells.
struct Columns {
    std::string symbol, last_1m, last_5m, last_15m, a, b, c, code, move, price, since;
};

// Seventeen cells of counts per window, then thirteen of counts per tier. With `titles` set the
// same cells come out dim instead of in the tier colours.
void append_counts(StyledLine& line, const Columns& col, bool titles) {
    std::string counts = " ";
    append_fitted(counts, col.last_1m, 4);
    counts += ' ';
    append_fitted(counts, col.last_5m, 4);
    counts += ' ';
    append_fitted(counts, col.last_15m, 4);
    counts += "  ";
    line.add(titles ? Style::dim : Style::reset, counts);
    // The gap after a count goes into the reset run, so the tier's colour ends with its three
    // cells. The last count gets two blanks to set off the code that follows.
    const auto tier = [&](Style style, std::string_view count, bool last) {
        std::string cell;
        append_fitted(cell, count, 3);
        line.add(titles ? Style::dim : style, cell).add(titles ? Style::dim : Style::reset, last ? "  " : " ");
    };
    tier(Style::green, col.a, false);
    tier(Style::yellow, col.b, false);
    tier(Style::dim, col.c, true);
}

// Move and price shortened by the table's rule (fewer decimals first), the
// rest cut to their cells.
std::string values_after_code(const Columns& col, bool unicode) {
    // Move and price go through fit_value rather than a plain cut, because losing the last digits
    // of a number would show a different number.
    std::string out = " ";
    text::append_right(out, fit_value(col.move, 8, unicode), 8);
    out += ' ';
    text::append_right(out, fit_value(col.price, 10, unicode), 10);
    out += ' ';
    append_fitted(out, col.since, 8);
    out += "  ";
    return out;
}

StyledLine title_line() {
    const Columns titles{"SYMBOL", "1M", "5M", "15M", "A", "B", "C", "T", "MOVE%", "PRICE", "LAST"};
    StyledLine line;
    std::string symbol;
    text::append_left(symbol, titles.symbol, kSymbolCells);
    line.add(Style::dim, symbol);
    append_counts(line, titles, true);
    line.add(Style::dim, titles.code + values_after_code(titles, true) + "PER MINUTE").add(Style::reset);
    return line;
}

}  // namespace

std::string count_text(std::uint32_t count, std::size_t width) {
    std::string text = std::to_string(count);
    if (text.size() <= width) return text;
    // The division drops the remainder: at width 4, 12345 and 12999 both give 12k, and 1234567
    // would be 1234k, five characters, so it becomes 1M.
    text = fmt::format("{}k", count / 1000);
    if (text.size() <= width) return text;
    return fmt::format("{}M", count / 1'000'000);
}

StyledLine heat_line(const HeatLine& h, std::int64_t now_ms, bool unicode, bool watched) {
    StyledLine line;
    std::string name;
    // Made displayable before it is measured and cut, since the replacement can change how many
    // cells the symbol takes.
    const std::string safe = unicode ? types::safe_for_screen(h.symbol) : ascii_for_screen(h.symbol);
    text::append_first_cells(name, safe, kSymbolCells);
    const Style tier = tier_colour(h.last.tier);
    if (watched) {
        // Reverse comes first and the tier colour is added to it; the reset after the name ends
        // both.
        line.add(Style::reverse).add(tier, name).add(Style::reset);
    } else {
        line.add(tier, name).add(Style::reset);
    }
    // The padding is added after the reset, so reverse video covers the name alone. The name was
    // cut to kSymbolCells, so the subtraction cannot wrap below zero.
    line.add(std::string(kSymbolCells - text::cells(name), ' '));
    const Columns values{
        .symbol = {},
        .last_1m = count_text(h.last_1m, 4),
        .last_5m = count_text(h.last_5m, 4),
        .last_15m = count_text(h.last_15m, 4),
        .a = count_text(h.by_tier[0], 3),
        .b = count_text(h.by_tier[1], 3),
        .c = count_text(h.by_tier[2], 3),
        .code = std::string(1, h.last.code),
        .move = fmt::format("{:+.2f}%", h.last.move_percent),
        .price = fmt::format("${:.2f}", h.last.price),
        .since = age_text((now_ms - h.last.at_ms) / 1000),
    };
    append_counts(line, values, false);
    line.add(type_colour(h.last.type), values.code).add(Style::reset, values_after_code(values, unicode));
    // The columns before the bars take 70 cells: 8 name, 17 window counts, 13 tier counts, 1 code
    // and 31 for the rest.
    line.add(Style::cyan, sparkline(h.per_minute, unicode)).add(Style::reset);
    return line;
}

RowLines heat_lines(std::span<const HeatLine> lines, std::size_t first, std::size_t room, std::int64_t now_ms,
                    bool unicode, const std::function<bool(std::string_view)>& watched, const Palette& palette) {
    std::vector<StyledLine> texts;
    // Returns before the titles are added, as no room means not even those.
    if (room == 0) return boxed_lines(texts, palette);
    texts.push_back(title_line());
    if (lines.empty()) {
        texts.push_back(StyledLine().add(Style::dim, "No alerts in the last 15 minutes").add(Style::reset));
    }
    // The titles already count towards `room`, so at most room - 1 symbols follow. A `first` past
    // the end adds none, and an empty `watched` function marks none instead of being called.
    for (std::size_t i = first; i < lines.size() && texts.size() < room; ++i) {
        texts.push_back(heat_line(lines[i], now_ms, unicode, watched && watched(lines[i].symbol)));
    }
    // Needed for a room of 1 with no symbols, where titles and message make two lines.
    if (texts.size() > room) texts.resize(room);
    return boxed_lines(texts, palette);
}

StyledLine heat_heading(const AlertRate& rate, std::int64_t now_ms, bool unicode) {
    const std::string text = "Last hour " + rate_picture(rate, now_ms, kRateMinutes, unicode);
    std::string cut;
    // The cut works on the finished text, so when space is short the peak at the end is lost
    // first.
    text::append_first_cells(cut, text, kTextCells);
    return boxed_line(StyledLine().add(cut));
}

}  // namespace alert_monitor_tui::frame
