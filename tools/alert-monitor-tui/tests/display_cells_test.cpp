// The table as the terminal lays it out: cells, not characters, decide where
// the right border stands; no line is wider than the pane; a resize leaves
// nothing of the old frame; the plain looks (no colour, no Unicode).

#include <gtest/gtest.h>

#include "screen/display_frame.hpp"
#include "support/display_fixture.hpp"
#include "screen/text_columns.hpp"

namespace alert_monitor_tui {
namespace {

using alert_monitor_core::DisplayMode;
using testing::CapturedDisplay;
using testing::frame_lines;
using testing::sample_row;
using testing::settings;
using testing::visible;

std::vector<std::size_t> line_cells(const std::string& frame) {
    std::vector<std::size_t> out;
    for (const auto& line : frame_lines(frame)) out.push_back(text::cells(visible(line)));
    return out;
}

// Rows whose texts are wide, zero-width or both, each within its column.
std::vector<alert_monitor_core::AlertRow> wide_rows() {
    auto cjk = sample_row("日本");  // 4 cells in a 6-cell column
    cjk.company_name = "株式会社日本電信電話のとても長い会社名です";  // 42 cells: cut to 27 + "..."
    cjk.sector = "情報・通信";
    auto keywords = sample_row("ＦＤ");
    keywords.has_breaking_news = true;
    keywords.breaking_news_keywords = {"ＦＤＡ", "x承認"};  // 17 bytes: cut to 9 cells + "..."
    keywords.news_headline = std::string("日本語のヘッドライン") + std::string(60, 'x') + "の続きが長く続きます";
    auto emoji = sample_row("🚀ROCK");
    emoji.company_name = "Rocket 🚀 Corp \U0001F468\u200D\U0001F469\u200D\U0001F467";
    auto accents = sample_row("Cafe\u0301");  // 4 cells
    accents.has_breaking_news = true;
    accents.news_headline = "Re\u0301sume\u0301 of the caf\u0301e\u0301 story";
    return {cjk, keywords, emoji, accents};
}

TEST(DisplayCells, WideAndZeroWidthTextsKeepTheBorderInItsColumn) {
    CapturedDisplay d(settings(DisplayMode::standard, 4));
    for (const auto& row : wide_rows()) d.display.add_alert(row);
    const auto cells = line_cells(d.out.back());
    ASSERT_EQ(cells.size(), 12u);
    for (std::size_t i = 1; i < cells.size(); ++i) {
        EXPECT_EQ(cells[i], 102u) << "line " << i << ": " << visible(frame_lines(d.out.back())[i]);
    }
    const std::string shown = visible(d.out.back());
    EXPECT_NE(shown.find("ＦＤＡ,x ..."), std::string::npos) << shown;  // 9 cells: the straddler is a blank
    EXPECT_NE(shown.find(">> 日本語のヘッドライン"), std::string::npos);
}

TEST(DisplayCells, NoLineIsWiderThanThePane) {
    auto overflow = sample_row("OVER");
    overflow.country = "US";
    overflow.float_display = "US 530.0M(18.05%)";  // longer than its column: shortened
    overflow.volume_display = "616.263K";
    auto huge = sample_row(std::string(120, 'S'));
    auto wide = wide_rows();
    for (std::size_t columns : {30u, 79u, 101u, 102u, 103u, 140u}) {
        CapturedDisplay d(settings(DisplayMode::standard, 6), columns);
        for (const auto& row : wide) d.display.add_alert(row);
        d.display.add_alert(overflow);
        d.display.add_alert(huge);
        for (std::size_t cells : line_cells(d.out.back())) EXPECT_LE(cells, columns);
    }
    // Where the pane has room, every line is as wide as the heading.
    CapturedDisplay roomy(settings(DisplayMode::standard, 3), 140);
    for (const auto& row : {overflow, huge}) roomy.display.add_alert(row);
    const auto lines = frame_lines(roomy.out.back());
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(text::cells(visible(lines[i])), 102u) << visible(lines[i]);
    EXPECT_NE(visible(lines[3]).find("SSSSS… "), std::string::npos);
    EXPECT_NE(visible(lines[5]).find(" 616.3K( "), std::string::npos) << visible(lines[5]);
    EXPECT_NE(visible(lines[5]).find(" US 530M(18… "), std::string::npos) << visible(lines[5]);
}

TEST(DisplayCells, AResizeDrawsTheLegendAgainAboveOneTable) {
    CapturedDisplay d(settings(DisplayMode::compact, 3), 140, 25);
    d.display.print_header();
    ASSERT_EQ(d.err.size(), 1u);
    const std::string legend = d.err[0];
    d.display.add_alert(sample_row("OVER"));
    // Narrower: the terminal rewrapped legend and table; the screen is
    // cleared and both are drawn again from its top.
    for (const std::size_t columns : {90u, 150u, 80u}) {
        d.columns = columns;
        d.out.clear();
        d.err.clear();
        d.display.render();
        ASSERT_EQ(d.out.size(), 3u);
        EXPECT_EQ(d.out[0], "\x1b[H\x1b[2J");
        EXPECT_EQ(d.out[1], std::string(7, '\n'));
        ASSERT_EQ(d.err.size(), 1u);
        // In raw mode every line of the legend returns to the first column.
        std::string crlf;
        for (const char c : legend) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        EXPECT_EQ(d.err[0], crlf);
        for (std::size_t cells : line_cells(d.out[2])) EXPECT_LE(cells, columns);
    }
    // Nothing changed: no clearing, no legend.
    d.out.clear();
    d.err.clear();
    d.display.render();
    EXPECT_EQ(d.out.size(), 1u);
    EXPECT_TRUE(d.err.empty());

    const std::size_t widths[] = {0, 102, 102, 104, 90, 1};
    EXPECT_EQ(frame::screen_lines(widths, 0), 6u);
    EXPECT_EQ(frame::screen_lines(widths, 102), 7u);
    EXPECT_EQ(frame::screen_lines(widths, 50), 1 + 3 + 3 + 3 + 2 + 1u);
}

TEST(DisplayCells, WithoutColourOnlyTheWeightsRemain) {
    CapturedDisplay d(settings(DisplayMode::standard, 3, {.colour = false, .unicode = true}));
    d.display.print_header();
    auto a = sample_row("AAA", types::QualityTier::A);
    a.has_breaking_news = true;
    a.news_sentiment = -0.9f;
    d.display.add_alert(a);
    d.display.add_alert(sample_row("CCC", types::QualityTier::C));
    for (const std::string* bytes : {&d.out.back(), &d.err.back()}) {
        for (const char* colour : {"\x1b[36m", "\x1b[91m", "\x1b[92m", "\x1b[93m", "\x1b[94m", "\x1b[95m"}) {
            EXPECT_EQ(bytes->find(colour), std::string::npos) << visible(*bytes);
        }
    }
    EXPECT_NE(d.out.back().find("\x1b[2m"), std::string::npos) << "dim stays";
    EXPECT_NE(d.err.back().find("\x1b[1mAlert Monitor"), std::string::npos) << "bold stays";
    // Same text, same cells as in colour.
    CapturedDisplay coloured(settings(DisplayMode::standard, 3));
    coloured.display.add_alert(a);
    coloured.display.add_alert(sample_row("CCC", types::QualityTier::C));
    EXPECT_EQ(visible(d.out.back()), visible(coloured.out.back()));
}

TEST(DisplayCells, WithoutUnicodeTheBoxIsAsciiAndTextsShowQuestionMarks) {
    CapturedDisplay d(settings(DisplayMode::standard, 3, {.colour = true, .unicode = false}));
    for (const auto& row : wide_rows()) d.display.add_alert(row);
    const std::string& frame = d.out.back();
    for (std::size_t i = 0; i < frame.size(); ++i) {
        ASSERT_LT(static_cast<unsigned char>(frame[i]), 0x80) << "byte " << i << ": " << visible(frame);
    }
    const auto lines = frame_lines(frame);
    EXPECT_EQ(visible(lines[1]).substr(0, 10), "+- ALERTS ");
    EXPECT_EQ(visible(lines[1]).back(), '+');
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(visible(lines[i]).size(), 102u) << visible(lines[i]);
    EXPECT_NE(visible(frame).find(" H ??     "), std::string::npos) << visible(frame);
}

}  // namespace
}  // namespace alert_monitor_tui
