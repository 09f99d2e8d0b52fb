/*
 * Builds the terminal bytes for the alert table as strings; nothing here writes to the terminal or
 * keeps state between calls. render() moves the cursor up by region_height(), rewrites each line
 * through LineWriter and leaves the cursor where it started, so the region must already take up
 * that many lines with the cursor just below it. Rows come from row_text() and, in standard mode,
 * second_line_text(). Both pad to the same fixed columns as the heading in render(), so a width
 * changed in one place has to change in all of them.
 */
#include "display_frame.hpp"

#include <iterator>
#include <string_view>

#include <fmt/format.h>

#include "text_columns.hpp"

namespace alert_monitor_tui::frame {

namespace {

using alert_monitor_core::AlertRow;
using alert_monitor_core::DisplayMode;

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kGreen = "\x1b[92m";
constexpr std::string_view kYellow = "\x1b[93m";
constexpr std::string_view kRed = "\x1b[91m";
constexpr std::string_view kBlue = "\x1b[94m";
constexpr std::string_view kMagenta = "\x1b[95m";
constexpr std::string_view kCyan = "\x1b[36m";
constexpr std::string_view kLineStart = "\r\x1b[K";
constexpr std::string_view kHorizontal = "─";

// Columns between the two side borders: boxed() uses one for its leading space and the row texts
// fill the other 99.
constexpr std::size_t kInnerColumns = 100;
constexpr std::size_t kNewsColumns = 12;

// There is no default case, so compilers that check switches over enums can report a new alert
// type. A value outside the enum falls through to kReset and draws uncoloured. legend() repeats
// these colours by hand and must be kept in step.
std::string_view type_colour(types::AlertType type) noexcept {
    switch (type) {
        case types::AlertType::hod_break: return kGreen;
        case types::AlertType::lod_break: return kRed;
        case types::AlertType::volume_acceleration: return kBlue;
        case types::AlertType::top_reversal: return kMagenta;
        case types::AlertType::bottom_reversal: return kCyan;
    }
    return kReset;
}

std::string_view tier_colour(types::QualityTier tier) noexcept {
    switch (tier) {
        case types::QualityTier::A: return kGreen;
        case types::QualityTier::B: return kYellow;
        case types::QualityTier::C: return kDim;
    }
    return kReset;
}

// The enumerator's value is the shift count: 0 gives one line and 1 gives two. Renumbering
// DisplayMode would therefore change the region height.
std::size_t lines_per_row(DisplayMode mode) noexcept { return std::size_t{1} << static_cast<unsigned>(mode); }

void append_clock(std::string& out, const types::LocalDateTime& t) {
    const auto c = types::civil_time(t);
    fmt::format_to(std::back_inserter(out), "{:02}:{:02}:{:02}", c.hour, c.minute, c.second);
}

// The horizontal line is several bytes in UTF-8, so the fill constructor of std::string, which
// repeats a single char, cannot be used for it.
void append_repeated(std::string& out, std::string_view piece, std::size_t times) {
    for (std::size_t i = 0; i < times; ++i) out += piece;
}

// Comes to 14 columns: 6 for the volume, "(", 5 for the ratio and "x)". A volume of "1.2M" with a
// ratio of 3.24 gives "  1.2M(  3.2x)".
std::string volume_text(const AlertRow& row) {
    // Anything that would round up to 1000.0 shows as the capped ">999".
    const std::string ratio = row.volume_ratio >= 999.95 ? std::string(">999") : fmt::format("{:.1f}", row.volume_ratio);
    std::string out;
    text::append_right(out, row.volume_display, 6);
    out += '(';
    text::append_right(out, ratio, 5);
    out += "x)";
    return out;
}

// Takes five columns with or without a date, so that the columns after it stay aligned. The date
// is read at offset 0, which keeps a local offset from moving it to a neighbouring day.
std::string reverse_split_text(const AlertRow& row) {
    if (!row.reverse_split_date) return std::string(5, ' ');
    const auto c = types::civil_time(*row.reverse_split_date, 0);
    return fmt::format("{:02}/{:02}", c.month, c.day);
}

// Joins the keywords with commas and fits them to kNewsColumns. "FDA,merger,offering" is 19 bytes,
// so its first 9 characters and three dots give "FDA,merge...". Padding still matters after a cut,
// because multi-byte text can be over 12 bytes yet come out shorter than 12 characters.
std::string news_text(const AlertRow& row) {
    std::string out;
    if (!row.has_breaking_news || row.breaking_news_keywords.empty()) return std::string(kNewsColumns, ' ');
    const std::string joined = fmt::format("{}", fmt::join(row.breaking_news_keywords, ","));
    if (joined.size() > kNewsColumns) {  // bytes, on purpose: multi-byte keywords cut early
        std::string cut(text::first_chars(joined, 9));
        cut += "...";
        text::append_left(out, text::first_chars(cut, kNewsColumns), kNewsColumns);
    } else {
        text::append_left(out, joined, kNewsColumns);
    }
    return out;
}

std::string_view headline_colour(const std::optional<float>& sentiment) noexcept {
    if (!sentiment) return kYellow;
    // The limits are float literals because sentiment is a float: 0.7f lies slightly below the
    // double 0.7, so a double literal would shut out a value stored as exactly 0.7f.
    if (*sentiment >= 0.7f) return kGreen;
    if (*sentiment <= -0.7f) return kRed;
    return kYellow;  // also NaN
}

// Only the joined pair is shortened here. A lone sector or industry is returned whole and is
// limited later, when second_line_text() shortens the complete line.
std::string sector_text(const AlertRow& row) {
    if (row.sector && row.industry) return text::ellipsize(*row.sector + "/" + *row.industry, 35, 32);
    if (row.sector) return *row.sector;
    if (row.industry) return *row.industry;
    return "--";
}

// Appends "\r\x1b[K", the line cut to `columns` when that is set, and "\n".
class LineWriter {
public:
    // Keeps a reference to `out`, which must outlive the writer. A `columns` of 0 turns clipping
    // off.
    LineWriter(std::string& out, std::size_t columns) : out_(out), columns_(columns) {}

    void line(std::string_view content) {
        // Erasing before writing removes what a longer line of the previous frame left behind.
        out_ += kLineStart;
        if (columns_ != 0) {
            // Clips by visible width because the content carries colour sequences that take bytes
            // but no columns.
            out_ += text::clip_visible(content, columns_);
        } else {
            out_ += content;
        }
        out_ += '\n';
    }

    // "│ text│" in the frame colour.
    void boxed(std::string_view text) {
        std::string content;
        content.reserve(text.size() + 32);
        content += kCyan;
        content += "│";
        content += kReset;
        content += ' ';
        content += text;
        content += kCyan;
        content += "│";
        content += kReset;
        line(content);
    }

private:
    std::string& out_;
    std::size_t columns_;
};

}  // namespace

// The four extra lines are the blank one, the top border, the heading and the footer border. With
// 20 display lines in standard mode this gives 20 * 2 + 4 = 44. render() has to write exactly this
// many lines, or each redraw would drift up or down.
std::size_t region_height(const DisplaySettings& settings) noexcept {
    return settings.display_lines * lines_per_row(settings.display_mode) + 4;
}

std::string legend() {
    return fmt::format(
        "{bold}Alert Monitor{reset}\n"
        "{dim}Monitoring: brenvalta.alerts.evaluated{reset}\n"
        "\n"
        "{dim}Alert Types:{reset}\n"
        "  {green}H{reset} HOD Break  {red}L{reset} LOD Break  {blue}V{reset} Vol Accel  "
        "{magenta}T{reset} Top Rev  {cyan}B{reset} Bot Rev\n"
        "\n"
        "{dim}Quality Tiers:{reset}\n"
        "  {green}A{reset} High  {yellow}B{reset} Medium  {dim}C{reset} Low\n"
        "\n"
        "{dim}Columns:{reset}\n"
        "  RS = Reverse Split Date (if recent)\n"
        "  NEWS = Breaking News Keywords\n"
        "\n",
        fmt::arg("bold", kBold), fmt::arg("dim", kDim), fmt::arg("reset", kReset), fmt::arg("green", kGreen),
        fmt::arg("red", kRed), fmt::arg("blue", kBlue), fmt::arg("magenta", kMagenta), fmt::arg("cyan", kCyan),
        fmt::arg("yellow", kYellow));
}

// Fields are padded as plain text and the colour codes go around them, since padding a string that
// already held escape sequences would count their bytes as columns. The widths add up to 99 when
// no value overflows its column and the type and tier codes take one column each.
std::string row_text(const AlertRow& row) {
    std::string out;
    out.reserve(192);
    out += kDim;
    out += '(';
    append_clock(out, row.timestamp);
    out += ')';
    out += kReset;
    out += "  ";
    out += type_colour(row.alert_type);
    out += row.alert_type_code;
    out += kReset;
    out += ' ';
    out += tier_colour(row.tier);
    text::append_left(out, row.symbol, 6);
    out += kReset;
    out += ' ';
    text::append_right(out, fmt::format("${:.2f}", row.price), 8);
    out += ' ';
    text::append_right(out, fmt::format("{:+.2f}%", row.move_percent), 8);
    out += ' ';
    text::append_right(out, volume_text(row), 14);
    out += ' ';
    text::append_right(out, row.country ? std::string_view(*row.country) : "---", 3);
    out += ' ';
    text::append_right(out, row.float_display ? std::string_view(*row.float_display) : "--", 11);
    out += ' ';
    out += reverse_split_text(row);
    out += ' ';
    out += tier_colour(row.tier);
    out += row.tier_display;
    out += kReset;
    out += ' ';
    out += kDim;
    if (row.bar_timestamp) {
        append_clock(out, *row.bar_timestamp);
    } else {
        // Eight dashes stand in for HH:MM:SS, so the news column does not shift when the bar time
        // is absent.
        out += "--------";
    }
    out += kReset;
    out += ' ';
    out += news_text(row);
    return out;
}

// Breaking news replaces the company line instead of adding to it, so a row keeps its two lines.
// Both forms are 99 columns wide: 14 + 3 + 82 for a headline and 14 + 85 for company details. The
// indent of 14 puts the text under the symbol column of row_text().
std::string second_line_text(const AlertRow& row) {
    std::string out;
    out.reserve(128);
    if (row.has_breaking_news) {
        const std::string headline =
            text::ellipsize(row.news_headline ? std::string_view(*row.news_headline) : "Breaking news available", 82, 79);
        out.append(14, ' ');
        out += headline_colour(row.news_sentiment);
        out += ">> ";
        text::append_left(out, headline, 82);
        out += kReset;
        return out;
    }
    const std::string name = text::ellipsize(row.company_name ? std::string_view(*row.company_name) : "--", 30, 27);
    const std::string source = row.data_source ? *row.data_source : "--";
    const std::string info = text::ellipsize(fmt::format("{} | {} | {}", name, sector_text(row), source), 85, 82);
    out += kDim;
    out.append(14, ' ');
    text::append_left(out, info, 85);
    out += kReset;
    return out;
}

std::string render(const AlertBuffer& alerts, const DisplaySettings& settings, const types::LocalDateTime& now,
                   std::size_t columns) {
    const std::size_t height = region_height(settings);
    const bool standard = settings.display_mode == DisplayMode::standard;
    std::string out;
    out.reserve(height * 200 + 64);
    // Clipping applies only below the full layout width: a pane of 80 columns clips at 80, while
    // one of 120 passes 0 and lines go out whole.
    LineWriter lines(out, columns < kLayoutColumns ? columns : 0);

    fmt::format_to(std::back_inserter(out), "\x1b[{}A", height);
    lines.line("");

    std::string top;
    top += kCyan;
    top += "┌─ ALERTS ";
    // The corner and title take 10 columns, so 91 dashes and the closing corner make 102.
    append_repeated(top, kHorizontal, 91);
    top += "┐";
    top += kReset;
    lines.line(top);

    std::string heading;
    heading += kDim;
    heading += "(ALRT)      T ";
    text::append_left(heading, "SYMBOL", 6);
    // These widths repeat those in row_text(), in the same order.
    heading += fmt::format(" {:>8} {:>8} {:>14} {:>3} {:>11} {:>5} T {:>8} {:12}", "PRICE", "MOVE%", "VOLUME", "CTY",
                           "FLOAT", "RS", "BARTIME", "NEWS");
    heading += kReset;
    lines.boxed(heading);

    // Taking the smaller count keeps the index inside the buffer and the subtraction in the filler
    // loop from wrapping below zero.
    const std::size_t drawn = std::min(settings.display_lines, alerts.size());
    for (std::size_t i = 0; i < drawn; ++i) {
        lines.boxed(row_text(alerts[i]));
        if (standard) lines.boxed(second_line_text(alerts[i]));
    }

    std::string filler;
    filler += kCyan;
    filler += "│";
    filler.append(kInnerColumns, ' ');
    filler += "│";
    filler += kReset;
    // Fills the unused row slots so the frame keeps its height. With 20 slots, 5 alerts and
    // standard mode, 15 * 2 = 30 blank lines follow the 10 drawn ones.
    for (std::size_t i = 0; i < (settings.display_lines - drawn) * lines_per_row(settings.display_mode); ++i) {
        lines.line(filler);
    }

    std::string footer = " ";
    append_clock(footer, now);
    fmt::format_to(std::back_inserter(footer), " - {} alerts ({}) - q ", alerts.size(),
                   standard ? "standard" : "compact");
    const std::size_t footer_columns = text::char_count(footer);
    // A footer wider than the box gets no dashes; without this check the unsigned subtraction
    // would wrap to a huge count.
    const std::size_t pad = footer_columns <= kInnerColumns ? kInnerColumns - footer_columns : 0;
    std::string bottom;
    bottom += kCyan;
    bottom += "└";
    append_repeated(bottom, kHorizontal, pad / 2);
    bottom += kDim;
    bottom += footer;
    bottom += kCyan;
    // The right side takes the odd dash: a footer of 37 columns leaves 63, split into 31 and 32.
    append_repeated(bottom, kHorizontal, pad - pad / 2);
    bottom += "┘";
    bottom += kReset;
    lines.line(bottom);
    return out;
}

// One carriage return is enough for the loop, because erasing prints nothing and the cursor stays
// in the first column. The final move up undoes the line feeds.
std::string clear(std::size_t height) {
    std::string out = fmt::format("\x1b[{}A\r", height);
    for (std::size_t i = 0; i < height; ++i) out += "\x1b[K\n";
    fmt::format_to(std::back_inserter(out), "\x1b[{}A\r", height);
    return out;
}

}  // namespace alert_monitor_tui::frame
