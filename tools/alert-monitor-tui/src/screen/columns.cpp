/*
 * Lays out the heading and the rows by walking kColumns from left to right. For each column
 * row_text() writes the gap, lets the column's function append its value, shortens that if the
 * column asks for it, pads it to the width and styles it. Plain values and gaps share runs of one
 * style, while a coloured value gets its own. Widths are counted in screen cells, so rows stay
 * under their titles as long as the as_is columns deliver values of the right width.
 */
#include "screen/columns.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>

#include <fmt/format.h>

#include "screen/fit_value.hpp"
#include "screen/text_columns.hpp"

namespace alert_monitor_tui::frame {

using alert_monitor_core::AlertRow;

Style type_colour(types::AlertType type) noexcept {
    switch (type) {
        case types::AlertType::hod_break: return Style::up;
        case types::AlertType::lod_break: return Style::down;
        case types::AlertType::volume_acceleration: return Style::blue;
        case types::AlertType::top_reversal: return Style::magenta;
        case types::AlertType::bottom_reversal: return Style::cyan;
    }
    // Reached only by a value outside the enumerators, which is then drawn as plain text. The
    // switch has no default, so compilers can warn when a new enumerator gets no colour.
    return Style::reset;
}

Style tier_colour(types::QualityTier tier) noexcept {
    switch (tier) {
        case types::QualityTier::A: return Style::green;
        case types::QualityTier::B: return Style::yellow;
        case types::QualityTier::C: return Style::dim;
    }
    return Style::reset;
}

namespace {

constexpr std::size_t kNewsColumns = 12;
constexpr std::string_view kBlanks = "    ";  // the widest gap

void append_clock(std::string& out, const types::LocalDateTime& t) {
    const auto c = types::civil_time(t);
    fmt::format_to(std::back_inserter(out), "{:02}:{:02}:{:02}", c.hour, c.minute, c.second);
}

// `value` fitted to `cells` and padded to them on the left.
void append_fitted(std::string& out, std::string_view value, std::size_t cells, bool unicode) {
    text::append_right(out, fit_value(value, cells, unicode), cells);
}

// Two brackets and an eight-character clock fill the column's 10 cells exactly, which is why it
// can be as_is.
void alert_time(std::string& out, const AlertRow& row, const RowTime&, bool) {
    out += '(';
    append_clock(out, row.timestamp);
    out += ')';
}

void type_code(std::string& out, const AlertRow& row, const RowTime&, bool) { out += row.alert_type_code; }

void symbol(std::string& out, const AlertRow& row, const RowTime&, bool) { out += row.symbol; }

// "$9999.99" just fills the 8 cells; 12345.678 becomes "$12345.68", one too long, and is left to
// row_text() to shorten.
void price(std::string& out, const AlertRow& row, const RowTime&, bool) {
    fmt::format_to(std::back_inserter(out), "${:.2f}", row.price);
}

// The sign is written for gains too: 3.25 gives "+3.25%".
void move(std::string& out, const AlertRow& row, const RowTime&, bool) {
    fmt::format_to(std::back_inserter(out), "{:+.2f}%", row.move_percent);
}

// Volume and ratio, each shortened in its own part: "{:>6}({:>5}x)".
void volume(std::string& out, const AlertRow& row, const RowTime&, bool unicode) {
    // Anything that would round up to 1000.0 shows as the capped ">999".
    const std::string ratio = row.volume_ratio >= 999.95 ? std::string(">999") : fmt::format("{:.1f}", row.volume_ratio);
    // 6 cells, a bracket, 5 cells and "x)" make the column's 14. Both parts are fitted here
    // because shortening the whole text later could cut through the ratio.
    append_fitted(out, row.volume_display, 6, unicode);
    out += '(';
    append_fitted(out, ratio, 5, unicode);
    out += "x)";
}

void country(std::string& out, const AlertRow& row, const RowTime&, bool) {
    out += row.country ? std::string_view(*row.country) : "---";
}

void float_shares(std::string& out, const AlertRow& row, const RowTime&, bool) {
    out += row.float_display ? std::string_view(*row.float_display) : "--";
}

void reverse_split(std::string& out, const AlertRow& row, const RowTime&, bool) {
    if (!row.reverse_split_date) {
        // As wide as the "MM/DD" written below.
        out.append(5, ' ');
        return;
    }
    const auto c = types::civil_time(*row.reverse_split_date, 0);
    fmt::format_to(std::back_inserter(out), "{:02}/{:02}", c.month, c.day);
}

void tier(std::string& out, const AlertRow& row, const RowTime&, bool) { out += row.tier_display; }

// An age takes precedence; row_time() leaves it empty unless ages are shown. Without an age or a
// bar time, eight dashes stand where the clock would be.
void bar_time_or_age(std::string& out, const AlertRow& row, const RowTime& time, bool) {
    if (!time.age.empty()) {
        out += time.age;
    } else if (row.bar_timestamp) {
        append_clock(out, *row.bar_timestamp);
    } else {
        out += "--------";
    }
}

void news(std::string& out, const AlertRow& row, const RowTime&, bool) {
    // The flag alone shows nothing: there must be a keyword to print.
    if (!row.has_breaking_news || row.breaking_news_keywords.empty()) {
        out.append(kNewsColumns, ' ');
        return;
    }
    const std::string joined = fmt::format("{}", fmt::join(row.breaking_news_keywords, ","));
    // Nine cells and three dots make 12: "earnings,merger" has 15 bytes and becomes
    // "earnings,...".
    if (joined.size() > kNewsColumns) {  // bytes, on purpose: multi-byte keywords cut early
        std::string cut;
        text::append_first_cells(cut, joined, 9);
        cut += "...";
        text::append_left(out, cut, kNewsColumns);  // 12 cells at most
    } else {
        text::append_left(out, joined, kNewsColumns);
    }
}

Style dim(const AlertRow&) { return Style::dim; }
Style of_type(const AlertRow& row) { return type_colour(row.alert_type); }
Style of_tier(const AlertRow& row) { return tier_colour(row.tier); }

using enum Align;
using enum Fit;

// clang-format off
constexpr std::array kColumns{
    //     title     age title width align gap fit      value            colour    fades  marks watched
    Column{"(ALRT)",  "",      10,   left,  0, as_is,   alert_time,      dim},
    Column{"T",       "",       1,   left,  2, shorten, type_code,       of_type},
    Column{"SYMBOL",  "",       6,   left,  1, shorten, symbol,          of_tier,  true,  true},
    Column{"PRICE",   "",       8,   right, 1, shorten, price,           nullptr},
    Column{"MOVE%",   "",       8,   right, 1, shorten, move,            nullptr},
    Column{"VOLUME",  "",      14,   right, 1, as_is,   volume,          nullptr},
    Column{"CTY",     "",       3,   right, 1, shorten, country,         nullptr},
    Column{"FLOAT",   "",      11,   right, 1, shorten, float_shares,    nullptr},
    Column{"RS",      "",       5,   right, 1, as_is,   reverse_split,   nullptr},
    Column{"T",       "",       1,   left,  1, shorten, tier,            of_tier,  false},
    Column{"BARTIME", "AGE",    8,   right, 1, as_is,   bar_time_or_age, dim},
    Column{"NEWS",    "",      12,   left,  1, as_is,   news,            nullptr},
};
// clang-format on
static_assert(std::ranges::all_of(kColumns, [](const Column& c) { return c.gap <= kBlanks.size(); }));

void append_aligned(std::string& out, std::string_view value, const Column& column) {
    if (column.align == left) {
        text::append_left(out, value, column.width);
    } else {
        text::append_right(out, value, column.width);
    }
}

}  // namespace

std::span<const Column> table_columns() noexcept { return kColumns; }

// Writes the same gaps and padding as row_text(), so each title stands over its values. With
// `ages`, a column without an age title keeps its normal one.
std::string heading_titles(bool ages) {
    std::string titles;
    for (const Column& column : kColumns) {
        titles.append(column.gap, ' ');
        append_aligned(titles, ages && !column.age_title.empty() ? column.age_title : column.title, column);
    }
    return titles;
}

StyledLine row_text(const AlertRow& row, bool watched, bool unicode, const RowTime& time) {
    StyledLine line;
    // Plain values and the blanks between columns share one run for as long
    // as its style holds; a coloured value ends it.
    std::optional<Style> open;
    // Text in the style already open is added with Style::none and so continues the run. `open` is
    // empty at the start and after a coloured value, which makes the next plain text state its
    // style again.
    const auto plain = [&](Style style, std::string_view text) {
        line.add(open == style ? Style::none : style, text);
        open = style;
    };
    const Column* before = nullptr;
    std::string value;
    std::string cell;
    for (const Column& column : kColumns) {
        // The blanks after a column are dimmed with it.
        const bool faded = time.faded && (before == nullptr || before->fades);
        // kBlanks is long enough for every gap; the static_assert on kColumns checks it.
        if (column.gap != 0) plain(faded ? Style::dim : Style::reset, kBlanks.substr(0, column.gap));
        before = &column;
        // Both strings are reused from column to column, and the value functions append, so they
        // must be emptied first.
        value.clear();
        column.value(value, row, time, unicode);
        std::size_t cells = text::cells(value);
        // An as_is value that is too wide passes through whole, gets no padding and pushes the
        // rest of the row to the right.
        if (column.fit == shorten && cells > column.width) {
            value = fit_value(value, column.width, unicode);
            cells = text::cells(value);
        }
        const std::string_view fitted = value;
        // Tested before subtracting, as the sizes are unsigned. "$12.50" takes 6 of the price
        // column's 8 cells, so two blanks go in front of it.
        const std::size_t padding = cells < column.width ? column.width - cells : 0;
        cell.clear();
        if (column.align == right) cell.append(padding, ' ');
        cell += fitted;
        if (column.align == left) cell.append(padding, ' ');
        const bool dims = time.faded && column.fades;
        if (column.colour == nullptr) {
            plain(dims ? Style::dim : Style::reset, cell);
            continue;
        }
        // Forgets the plain run; otherwise the next gap could be added as its continuation and
        // take on this value's colour.
        open.reset();
        // Asked for the faded row too, but used only where the column does not dim.
        const Style colour = column.colour(row);
        const Style style = dims ? Style::dim : colour;
        // A colour after a faded column starts from no dim.
        if (time.faded && !column.fades) line.add(Style::reset);
        if (watched && column.marks_watched) {
            // The value alone reversed, its padding not: the columns stay.
            const std::size_t name = column.align == left ? 0 : padding;
            const std::string_view text(cell);
            if (time.faded) line.add(Style::dim);
            if (name != 0) line.add(Style::reset, text.substr(0, name));
            line.add(Style::reverse).add(style, text.substr(name, fitted.size()));
            // The reset ends the reverse video before the padding. It ends the dimming as well, so
            // a faded row sets that again afterwards.
            line.add(Style::reset, text.substr(name + fitted.size()));
            if (time.faded) line.add(Style::dim);
        } else {
            line.add(style, cell);
        }
    }
    return line;
}

}  // namespace alert_monitor_tui::frame
