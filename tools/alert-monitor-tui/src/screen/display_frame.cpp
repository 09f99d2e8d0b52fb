/*
 * Turns alert rows and status into the terminal bytes of a table region that is redrawn in place.
 * Rows are prepared ahead by row_lines or boxed_lines, which keep each line as styled text, as
 * finished bytes and as a cell width. For each frame render moves the cursor up over the region,
 * copies the finished bytes where they fit the pane and cuts the styled text where they don't,
 * then closes the box with the footer. The cursor has to stand just below the region beforehand,
 * and every frame has to write exactly region_height lines, or the table would drift.
 */
#include "screen/display_frame.hpp"

#include <algorithm>
#include <iterator>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "alert_monitor_tui/screen/palette.hpp"
#include "alert_monitor_tui/screen/terminal_look.hpp"
#include "screen/footer.hpp"
#include "screen/text_columns.hpp"
#include "types/safe_text.hpp"

namespace alert_monitor_tui::frame {

namespace {

using alert_monitor_core::AlertRow;
using alert_monitor_core::DisplayMode;

// Back to column one, then erase to the end of the line, so that a shorter line leaves nothing of
// the one drawn there before.
constexpr std::string_view kLineStart = "\r\x1b[K";
// One cell on screen but three bytes in UTF-8, so lengths taken from a run of these have to be
// multiplied by its size().
constexpr std::string_view kHorizontal = "─";

// The cells between the two side borders; with the borders this makes the 102 of kLayoutColumns,
// and the two have to change together.
constexpr std::size_t kInnerColumns = 100;

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// No sentiment and a middling one look alike: 0.7 and above is up, -0.7 and below is down. NaN
// fails both comparisons and so falls through to yellow.
Style headline_colour(const std::optional<float>& sentiment) noexcept {
    if (!sentiment) return Style::yellow;
    if (*sentiment >= 0.7f) return Style::up;
    if (*sentiment <= -0.7f) return Style::down;
    return Style::yellow;  // also NaN
}

// Only the joined form is shortened here. A sector or industry standing alone is returned whole
// and is limited later, when second_line_text shortens the whole information text.
std::string sector_text(const AlertRow& row) {
    if (row.sector && row.industry) return text::ellipsize(*row.sector + "/" + *row.industry, 35, 32);
    if (row.sector) return *row.sector;
    if (row.industry) return *row.industry;
    return "--";
}

}  // namespace

// Works on a copy, so the caller's row keeps its original text. A text field added to the row and
// drawn has to be listed in one of the loops below, or it reaches the terminal unfiltered.
AlertRow screen_safe(const AlertRow& row, bool unicode) {
    AlertRow safe = row;
    auto clean = [unicode](std::string& text) {
        text = unicode ? types::safe_for_screen(text) : ascii_for_screen(text);
    };
    // An absent value stays absent, so that the drawing code can still put its own placeholder
    // there.
    auto clean_optional = [&](std::optional<std::string>& text) {
        if (text) clean(*text);
    };
    for (std::string* text : {&safe.symbol, &safe.alert_type_code, &safe.volume_display, &safe.tier_display}) clean(*text);
    for (auto* text : {&safe.country, &safe.float_display, &safe.company_name, &safe.sector, &safe.industry,
                       &safe.data_source, &safe.news_headline}) {
        clean_optional(*text);
    }
    for (std::string& keyword : safe.breaking_news_keywords) clean(keyword);
    return safe;
}

namespace {

// "│ text│" in the frame colour.
StyledLine boxed(const StyledLine& text) {
    // Border, blank, text and border: the text has to be 99 cells wide for the line to come to 1 +
    // 1 + 99 + 1 = 102.
    StyledLine line;
    line.add(Style::cyan, "│").add(Style::reset, " ").add(text).add(Style::cyan, "│").add(Style::reset);
    return line;
}

StyledLine top_border(Style border, std::string_view title = "ALERTS") {
    StyledLine line;
    // The corner piece, blanks and title use 3 + title cells of the inner 100, dashes the rest: 91
    // of them for "ALERTS". The title is counted in bytes, so it has to be ASCII and at most 97
    // long, or the unsigned subtraction wraps.
    line.add(border, fmt::format("┌─ {} {}┐", title, repeated(kHorizontal, kInnerColumns - 3 - title.size())));
    line.add(Style::reset);
    return line;
}

// The information line in the box, cut or padded to the row width.
StyledLine info_line(std::string_view info) {
    // Cut first, then pad, so that any length ends at exactly 99 cells and the right border stays
    // in its column.
    std::string cut;
    text::append_first_cells(cut, info, kInnerColumns - 1);
    std::string text;
    text::append_left(text, cut, kInnerColumns - 1);
    StyledLine line;
    line.add(Style::none, text);
    return boxed(line);
}

// Appends "\r\x1b[K", the line cut to `columns` when that is set, and "\n".
void append_line(std::string& out, const StyledLine& line, std::size_t columns, const Palette& palette) {
    out += kLineStart;
    if (columns == 0) {
        line.append_to(out, palette);
    } else {
        line.append_clipped(out, columns, palette);
    }
    out += '\n';
}

// Notes a line of `width` cells as drawn in a pane of `columns` (0: unknown).
void note_width(std::vector<std::size_t>* widths, std::size_t width, std::size_t columns) {
    // Records what is left after clipping: a 102-cell line in an 80-column pane counts as 80.
    if (widths) widths->push_back(columns == 0 ? width : std::min(width, columns));
}

// The lines that never change, drawn once for each palette.
struct FixedLines {
    explicit FixedLines(const Palette& palette) {
        top = top_border(Style::cyan);
        StyledLine heading_text;
        heading_text.add(Style::dim, heading_titles(false)).add(Style::reset);
        heading = boxed(heading_text);
        StyledLine age_text;
        age_text.add(Style::dim, heading_titles(true)).add(Style::reset);
        age_heading = boxed(age_text);
        filler.add(Style::cyan, "│" + std::string(kInnerColumns, ' ') + "│").add(Style::reset);
        // Rendered with no clipping, so these bytes can be used only when the pane is at least as
        // wide as the layout or its width is unknown.
        append_line(top_bytes, StyledLine{}, 0, palette);
        append_line(top_bytes, top, 0, palette);
        append_line(top_bytes, heading, 0, palette);
        append_line(filler_bytes, filler, 0, palette);
    }
    StyledLine top, heading, age_heading, filler;
    std::string dashes = repeated(kHorizontal, kInnerColumns);
    std::string top_bytes;  // the blank first line, the top border and the heading row
    std::string filler_bytes;
};

// Built for all palettes on the first call and never changed afterwards, so the returned reference
// stays valid. The lookup needs each palette's index to be its position in all_palettes().
const FixedLines& fixed(const Palette& palette) {
    static const std::vector<FixedLines> lines = [] {
        std::vector<FixedLines> all;
        for (const Palette& each : all_palettes()) all.emplace_back(each);
        return all;
    }();
    return lines[palette.index];
}

// The bottom border with the footer centred in it, as a line of its own;
// `columns` 0 draws it whole.
void append_bottom(std::string& out, const FooterStatus& status, std::size_t columns, const Palette& palette) {
    // In a pane narrower than the box the footer is centred in what shows of it.
    const std::size_t inner = columns == 0 || columns >= kLayoutColumns ? kInnerColumns : columns > 2 ? columns - 2 : 0;
    Footer footer;
    build_footer(footer, status, inner);
    const std::string_view text = footer.text;
    // Cannot wrap below zero, because build_footer cuts its text to `inner`. An odd remainder goes
    // to the right: a pad of 71 gives 35 dashes left and 36 right.
    const std::size_t pad = inner - text.size();
    const std::string_view dashes = fixed(palette).dashes;
    const std::string_view left = dashes.substr(0, pad / 2 * kHorizontal.size());
    const std::string_view right = dashes.substr(0, (pad - pad / 2) * kHorizontal.size());
    const Style border = border_style(status);
    // Dim as the layout has it while all is well; in the border's colour
    // when the footer has something to say about the feed.
    const Style text_style = border == Style::cyan ? Style::dim : border;
    // Clipping and the reverse-video cursor both need a styled line. The cursor is inside the text
    // whenever it is set, since build_footer drops one that was cut off, so the substr calls below
    // stay in range.
    if (columns != 0 || footer.cursor) {
        StyledLine line;
        line.add(border, "└").add(left);
        if (footer.cursor) {
            // The prompt's cursor: one cell in reverse video.
            const std::size_t at = *footer.cursor;
            line.add(text_style, text.substr(0, at)).add(Style::reverse, text.substr(at, 1));
            line.add(Style::reset).add(text_style, text.substr(at + 1));
        } else {
            line.add(text_style, text);
        }
        line.add(border, right).add("┘").add(Style::reset);
        append_line(out, line, columns, palette);
        return;
    }
    // Drawn at every frame: straight into the frame, with the same bytes.
    out += kLineStart;
    out += palette[border];
    out += "└";
    out += left;
    out += palette[text_style];
    out += text;
    out += palette[border];
    out += right;
    out += "┘";
    out += palette[Style::reset];
    out += '\n';
}

}  // namespace

// Relies on the numeric values of DisplayMode, compact being 0 and standard 1; reordering the enum
// or adding a mode changes every height computed from this.
std::size_t lines_per_row(DisplayMode mode) noexcept { return std::size_t{1} << static_cast<unsigned>(mode); }

// The extra four are the blank first line, the top border, the heading and the bottom border: 20
// rows in standard mode take 44 lines.
std::size_t region_height(std::size_t rows, DisplayMode mode) noexcept { return rows * lines_per_row(mode) + 4; }

std::string legend(const Palette& palette) {
    // The styles are named arguments because several of them occur more than once in the text; a
    // literal brace in it would have to be doubled.
    return fmt::format(
        "{bold}Alert Monitor{reset}\n"
        "{dim}Monitoring: brenvalta.alerts.evaluated{reset}\n"
        "\n"
        "{dim}Alert Types:{reset}\n"
        "  {up}H{reset} HOD Break  {down}L{reset} LOD Break  {blue}V{reset} Vol Accel  "
        "{magenta}T{reset} Top Rev  {cyan}B{reset} Bot Rev\n"
        "\n"
        "{dim}Quality Tiers:{reset}\n"
        "  {green}A{reset} High  {yellow}B{reset} Medium  {dim}C{reset} Low\n"
        "\n"
        "{dim}Columns:{reset}\n"
        "  RS = Reverse Split Date (if recent)\n"
        "  NEWS = Breaking News Keywords\n"
        "\n",
        fmt::arg("bold", palette[Style::bold]), fmt::arg("dim", palette[Style::dim]),
        fmt::arg("reset", palette[Style::reset]), fmt::arg("green", palette[Style::green]),
        fmt::arg("up", palette[Style::up]), fmt::arg("down", palette[Style::down]),
        fmt::arg("blue", palette[Style::blue]), fmt::arg("magenta", palette[Style::magenta]),
        fmt::arg("cyan", palette[Style::cyan]), fmt::arg("yellow", palette[Style::yellow]));
}

// The line stores styles, not escape codes; those are looked up only when it is appended with a
// palette. The dark palette's copy therefore serves every palette.
const StyledLine& age_heading() { return fixed(dark_palette()).age_heading; }

StyledLine second_line_text(const AlertRow& row, bool faded) {
    StyledLine line;
    // Breaking news takes the whole line and hides company, sector and source. Both forms come to
    // 99 cells: 14 blanks, then either ">> " and 82 cells or 85 cells of information.
    if (row.has_breaking_news) {
        const std::string headline =
            text::ellipsize(row.news_headline ? std::string_view(*row.news_headline) : "Breaking news available", 82, 79);
        std::string padded = ">> ";
        text::append_left(padded, headline, 82);
        line.add(std::string(14, ' ')).add(faded ? Style::dim : headline_colour(row.news_sentiment), padded);
        line.add(Style::reset);
        return line;
    }
    // The name is limited on its own first, so that a long one doesn't push sector and source out
    // of the 85 cells they share.
    const std::string name = text::ellipsize(row.company_name ? std::string_view(*row.company_name) : "--", 30, 27);
    const std::string source = row.data_source ? *row.data_source : "--";
    const std::string info = text::ellipsize(fmt::format("{} | {} | {}", name, sector_text(row), source), 85, 82);
    std::string padded(14, ' ');
    text::append_left(padded, info, 85);
    line.add(Style::dim, padded).add(Style::reset);
    return line;
}

RowLines row_lines(const AlertRow& row, DisplayMode mode, bool unicode, bool watched, const Palette& palette,
                   const RowTime& time) {
    // Cleaning comes before anything is measured or padded, because replacing characters can
    // change how many cells a text takes.
    const AlertRow safe = screen_safe(row, unicode);
    RowLines out;
    out.lines.push_back(boxed(row_text(safe, watched, unicode, time)));
    if (mode == DisplayMode::standard) out.lines.push_back(boxed(second_line_text(safe, time.faded)));
    // The bytes serve panes wide enough for the row; the styled lines stay beside them so that
    // render can cut them for narrower ones, with the widths deciding which is used.
    for (const auto& line : out.lines) {
        append_line(out.bytes, line, 0, palette);
        out.widths.push_back(line.cells());
    }
    return out;
}

RowLines text_lines(std::span<const std::string_view> texts, const Palette& palette) {
    std::vector<StyledLine> lines;
    for (const std::string_view text : texts) lines.push_back(StyledLine().add(text));
    return boxed_lines(lines, palette);
}

StyledLine boxed_line(const StyledLine& text) {
    StyledLine padded = text;
    const std::size_t cells = text.cells();
    // The test also guards the unsigned subtraction. Text beyond 99 cells is neither padded nor
    // cut, and pushes the right border out.
    if (cells < kInnerColumns - 1) padded.add(std::string(kInnerColumns - 1 - cells, ' '));
    return boxed(padded);
}

RowLines boxed_lines(std::span<const StyledLine> texts, const Palette& palette) {
    RowLines out;
    for (const StyledLine& text : texts) out.lines.push_back(boxed_line(text));
    for (const auto& line : out.lines) {
        append_line(out.bytes, line, 0, palette);
        out.widths.push_back(line.cells());
    }
    return out;
}

std::size_t screen_lines(std::span<const std::size_t> widths, std::size_t columns) noexcept {
    std::size_t total = 0;
    // Rounds up: a 102-cell line in 80 columns takes (102 + 79) / 80 = 2 screen lines. An empty
    // line has width 0 but still takes one.
    for (const std::size_t width : widths) total += columns == 0 || width <= columns ? 1 : (width + columns - 1) / columns;
    return total;
}

void render(std::string& out, std::span<const RowLines* const> drawn, const FrameShape& shape,
            std::vector<std::size_t>* widths) {
    const std::size_t height = region_height(shape.rows, shape.mode);
    // Lines wider than the pane are cut to it; the rest go as drawn.
    const std::size_t columns = shape.columns;
    const bool fixed_fit = columns == 0 || columns >= kLayoutColumns;
    const Palette& palette = *shape.palette;
    const FixedLines& lines = fixed(palette);
    const Style border = border_style(shape.footer);
    out.clear();
    if (widths) widths->clear();
    fmt::format_to(std::back_inserter(out), "\x1b[{}A", height);
    const bool table_heading = shape.heading == nullptr && shape.title.empty();
    // The ready-made top holds cyan borders, the ALERTS title and the usual column titles, so a
    // change in any of these, or a narrow pane, means building the three lines afresh.
    if (fixed_fit && border == Style::cyan && table_heading) {
        out += lines.top_bytes;
    } else {
        append_line(out, StyledLine{}, columns, palette);
        if (shape.title.empty()) {
            append_line(out, border == Style::cyan ? lines.top : top_border(border), columns, palette);
        } else {
            append_line(out, top_border(border, shape.title), columns, palette);
        }
        append_line(out, shape.heading ? *shape.heading : lines.heading, columns, palette);
    }
    // One entry for each of the three lines above: blank, top border, heading. A heading passed in
    // the shape is counted as full width, which boxed_line gives for text of up to 99 cells.
    note_width(widths, 0, columns);
    note_width(widths, kLayoutColumns, columns);
    note_width(widths, kLayoutColumns, columns);

    const std::size_t slots = row_slots(shape);
    const std::size_t room = slots * lines_per_row(shape.mode);
    std::size_t used = 0;
    for (const RowLines* drawn_row : drawn) {
        // Stops at the first entry that doesn't fit whole, so a two-line row is never split and no
        // later, shorter one moves up into its place.
        if (used + drawn_row->lines.size() > room) break;
        used += drawn_row->lines.size();
        const RowLines& row = *drawn_row;
        const bool fits = columns == 0 || std::ranges::all_of(row.widths, [&](std::size_t w) { return w <= columns; });
        if (fits) {
            out += row.bytes;
        } else {
            for (const auto& line : row.lines) append_line(out, line, columns, palette);
        }
        for (const std::size_t width : row.widths) note_width(widths, width, columns);
    }
    // The information line takes the last line of the row slots.
    const bool info_more = !shape.info_more.empty() && lines_per_row(shape.mode) > 1;
    const std::size_t info_lines = slots == shape.rows ? 0 : info_more ? 2 : 1;
    for (; used < shape.rows * lines_per_row(shape.mode) - info_lines; ++used) {
        if (fixed_fit) {
            out += lines.filler_bytes;
        } else {
            append_line(out, lines.filler, columns, palette);
        }
        note_width(widths, kLayoutColumns, columns);
    }
    if (info_lines != 0) {
        append_line(out, info_line(shape.info), fixed_fit ? 0 : columns, palette);
        note_width(widths, kLayoutColumns, columns);
    }
    if (info_lines == 2) {
        append_line(out, info_line(shape.info_more), fixed_fit ? 0 : columns, palette);
        note_width(widths, kLayoutColumns, columns);
    }
    append_bottom(out, shape.footer, fixed_fit ? 0 : columns, palette);
    note_width(widths, kLayoutColumns, columns);
}

std::string render(std::span<const RowLines* const> drawn, const FrameShape& shape) {
    std::string out;
    render(out, drawn, shape, nullptr);
    return out;
}

// The first carriage return puts the cursor in column one, so each erase blanks a whole line. The
// height should be at least 1, since terminals commonly read a count of 0 as 1.
std::string clear(std::size_t height) {
    std::string out = fmt::format("\x1b[{}A\r", height);
    for (std::size_t i = 0; i < height; ++i) out += "\x1b[K\n";
    fmt::format_to(std::back_inserter(out), "\x1b[{}A\r", height);
    return out;
}

}  // namespace alert_monitor_tui::frame
