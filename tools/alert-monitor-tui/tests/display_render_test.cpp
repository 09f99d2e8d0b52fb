// Golden frames of the table region with a fixed clock (all times at UTC+0).

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "screen/display_frame.hpp"
#include "support/display_fixture.hpp"
#include "screen/text_columns.hpp"

namespace alert_monitor_tui {
namespace {

using alert_monitor_core::DisplayMode;
using testing::CapturedDisplay;
using testing::dashes;
using testing::frame_lines;
using testing::sample_row;
using testing::settings;
using testing::visible;

// The escape sequences are spelled out here instead of being taken from the renderer, so a changed
// colour or style shows up as a failed comparison.
const std::string kCyan = "\x1b[36m";
const std::string kDim = "\x1b[2m";
const std::string kReset = "\x1b[0m";
// 99 columns wide, so with the blank that boxed() puts in front it fills the 100 columns between
// the borders. Number headings end where their values end: PRICE and a price such as "$12.50" both
// stop at column 29.
const std::string kHeading =
    "(ALRT)      T SYMBOL    PRICE    MOVE%         VOLUME CTY       FLOAT    RS T  BARTIME NEWS        ";
// An unused row line. Cyan stays on from the left bar to the right one, while boxed() resets after
// the left bar because a row brings its own styles.
const std::string kFiller = kCyan + "│" + std::string(100, ' ') + "│" + kReset;

// Adds one blank but no padding, so `text` must already be 99 columns wide for the right bar to
// land in column 102.
std::string boxed(const std::string& text) { return kCyan + "│" + kReset + " " + text + kCyan + "│" + kReset; }

// With no alerts the three compact rows are drawn as fillers. The region is then seven lines: a
// blank one, the top border, the heading, three rows and the bottom border.
TEST(DisplayRender, CompactEmptyFrameIsExact) {
    CapturedDisplay d(settings(DisplayMode::compact));
    d.display.render();
    ASSERT_EQ(d.out.size(), 1u);  // one write per frame

    const std::string footer = " 14:30:05 - 0 alerts (compact) - q ";  // 35 columns: 32 + 33 dashes
    // The cursor first goes up seven lines, the height of the region, so the frame overwrites the
    // one before it. Each line starts with a carriage return and an erase to the end of the line,
    // which removes leftovers of longer text. In the top border "─ ALERTS " takes 9 columns and
    // the dashes 91, together 100.
    const std::string expected =
        "\x1b[7A"
        "\r\x1b[K\n"
        "\r\x1b[K" + kCyan + "┌─ ALERTS " + dashes(91) + "┐" + kReset + "\n" +
        "\r\x1b[K" + boxed(kDim + kHeading + kReset) + "\n" +
        "\r\x1b[K" + kFiller + "\n" +
        "\r\x1b[K" + kFiller + "\n" +
        "\r\x1b[K" + kFiller + "\n" +
        "\r\x1b[K" + kCyan + "└" + dashes(32) + kDim + footer + kCyan + dashes(33) + "┘" + kReset + "\n";
    EXPECT_EQ(d.out[0], expected);
}

// Pins the styles and widths of the row's fields. Without the escapes they take 12 columns for the
// alert time, 2 for its letter, 7 symbol, 9 price, 9 move, 15 volume, 4 country, 12 float, 6 split
// date, 2 tier, 9 bar time and 12 news, which makes 99.
TEST(DisplayRender, RowTextIsExact) {
    auto row = sample_row("ABC", types::QualityTier::A);
    row.country = "US";
    row.float_display = "12.3M";
    row.bar_timestamp = types::LocalDateTime{{testing::kBaseSeconds - 60, 0}, 0};
    // An hour before midnight UTC: a zone one hour or more ahead would already give 11/04, so the
    // expected 11/03 shows that the date is taken in UTC.
    row.reverse_split_date = types::Timestamp{1762128000 + 23 * 3600, 0};  // 2025-11-03T23:00Z
    EXPECT_EQ(frame::row_text(row).bytes(),
              "\x1b[2m(14:30:00)\x1b[0m  "
              "\x1b[92mH\x1b[0m "
              "\x1b[92mABC   \x1b[0m "
              "  $12.50 "
              "  +3.46% "
              "  1.5M( 12.0x) "
              " US "
              "      12.3M "
              "11/03 "
              "\x1b[92mA\x1b[0m "
              "\x1b[2m14:29:00\x1b[0m "
              "            ");
}

// Each time is shown in the offset stored with it. 14:30 UTC reads 09:30 at minus five hours, and
// the bar time reads 20:00 at plus five and a half, both within the same row.
TEST(DisplayRender, RowTimesUseTheirStoredOffset) {
    auto row = sample_row();
    // Changes the offset alone; the instant stays at 14:30 UTC.
    row.timestamp.utc_offset_seconds = -5 * 3600;
    row.bar_timestamp = types::LocalDateTime{{testing::kBaseSeconds, 0}, 5 * 3600 + 1800};
    const std::string text = visible(frame::row_text(row).bytes());
    EXPECT_EQ(text.substr(0, 10), "(09:30:00)");
    EXPECT_NE(text.find(" B 20:00:00 "), std::string::npos) << text;
}

TEST(DisplayRender, StandardFrameDrawsTwoLinesPerRowAndFillsTheRest) {
    // Three rows of two lines plus the blank line, top border, heading and bottom border give the
    // ten lines that the cursor moves up.
    CapturedDisplay d(settings(DisplayMode::standard));
    d.display.add_alert(sample_row("OLD"));
    d.display.add_alert(sample_row("NEW"));
    const std::string& frame = d.out.back();
    EXPECT_EQ(frame.substr(0, 5), "\x1b[10A");

    // The lines come back without the carriage return and erase prefix, which is why they can be
    // compared with boxed() and kFiller directly. Row lines start at index 3, the newest alert
    // first.
    const auto lines = frame_lines(frame);
    ASSERT_EQ(lines.size(), 10u);  // blank, top, heading, 2x2 row lines, 2 fillers, bottom
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[3], boxed(frame::row_text(sample_row("NEW")).bytes()));
    // No company data: three placeholders, dim, under the symbol column.
    EXPECT_EQ(lines[4], boxed(kDim + std::string(14, ' ') + "-- | -- | --" + std::string(73, ' ') + kReset));
    EXPECT_NE(lines[5].find("OLD"), std::string::npos);
    EXPECT_EQ(lines[7], kFiller);
    EXPECT_EQ(lines[8], kFiller);
    EXPECT_NE(lines[9].find(" 14:30:05 - 2 alerts (standard) - q "), std::string::npos);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(text::cells(visible(lines[i])), 102u) << "line " << i << ": " << visible(lines[i]);
    }
}

// The setting of two rows limits what is drawn, not what is kept: R1 to R3 are off the screen but
// still count in the footer's 5.
TEST(DisplayRender, DrawsOnlyTheNewestRowsButCountsAll) {
    CapturedDisplay d(settings(DisplayMode::compact, 2));
    for (const char* symbol : {"R1", "R2", "R3", "R4", "R5"}) d.display.add_alert(sample_row(symbol));
    const auto lines = frame_lines(d.out.back());
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_NE(lines[3].find("R5"), std::string::npos);
    EXPECT_NE(lines[4].find("R4"), std::string::npos);
    EXPECT_NE(visible(lines[5]).find(" - 5 alerts (compact) - q "), std::string::npos);
}

TEST(DisplayRender, NewsColumn) {
    struct Case {
        bool has_news;
        std::vector<std::string> keywords;
        std::string expected;  // the last 12 columns of the row
    };
    // Keywords are joined with commas. The byte length decides whether the text is shortened, then
    // nine characters and "..." are kept. The fifth case has 14 bytes but seven characters, so all
    // seven stay and the dots still follow. In the ideograph case nine columns hold four
    // double-width characters and half of a fifth, which becomes a blank. The last two cases stay
    // empty: one has no keywords, the other has its news flag off.
    const Case cases[] = {
        {true, {"FDA", "merger"}, "FDA,merger  "},
        {true, {"abcdef", "ghijkl"}, "abcdef,gh..."},    // 13 bytes: nine characters and "..."
        {true, {"abcdefghijkl"}, "abcdefghijkl"},        // exactly 12 bytes stays whole
        {true, {"ÄÖÜäöü"}, "ÄÖÜäöü      "},              // 12 bytes, 6 characters
        {true, {"ÄÖÜäöüß"}, "ÄÖÜäöüß...  "},             // 14 bytes: cut by bytes, counted in characters
        {true, {"日本語の会社名です"}, "日本語の ..."},  // cut in cells: the straddling ideograph is a blank
        {true, {}, std::string(12, ' ')},
        {false, {"FDA"}, std::string(12, ' ')},
    };
    for (const auto& c : cases) {
        auto row = sample_row();
        row.has_breaking_news = c.has_news;
        row.breaking_news_keywords = c.keywords;
        const std::string text = frame::row_text(row).bytes();
        // The news column is the last one and no escape follows it, so the row's final bytes can
        // be compared as they are.
        EXPECT_EQ(text.substr(text.size() - c.expected.size()), c.expected);
        EXPECT_EQ(text::cells(visible(text)), 99u) << c.expected;
    }
}

// With breaking news the second line carries the headline: 14 blanks to reach the symbol column,
// ">> " and 82 columns of text, again 99 in total.
TEST(DisplayRender, HeadlineLineCutAndSentimentColour) {
    struct Case {
        std::optional<std::string> headline;
        std::optional<float> sentiment;
        std::string colour;
        std::string text;
    };
    const std::string hundred(100, 'h');
    std::string accented, accented_cut;
    // 83 characters are one more than fits, and "é" takes two bytes in UTF-8. Keeping 79 of them
    // before the dots shows that the cut counts characters, not bytes.
    for (int i = 0; i < 83; ++i) accented += "é";
    for (int i = 0; i < 79; ++i) accented_cut += "é";
    // 0.7 and above is green, -0.7 is already red, and whatever lies between, a missing score or
    // NaN is yellow. As a float 0.7 is slightly less than the double 0.7, so a comparison made
    // against the double would turn the second case yellow. Without a headline a fixed text takes
    // its place and the score still picks the colour.
    const Case cases[] = {
        {hundred, std::nullopt, "\x1b[93m", std::string(79, 'h') + "..."},
        {std::string(82, 'h'), 0.7f, "\x1b[92m", std::string(82, 'h')},
        {"Up", 0.69f, "\x1b[93m", "Up"},
        {"Down", -0.7f, "\x1b[91m", "Down"},
        {"Odd", std::numeric_limits<float>::quiet_NaN(), "\x1b[93m", "Odd"},
        {std::nullopt, 0.9f, "\x1b[92m", "Breaking news available"},
        {accented, std::nullopt, "\x1b[93m", accented_cut + "..."},
    };
    for (const auto& c : cases) {
        auto row = sample_row();
        row.has_breaking_news = true;
        row.news_headline = c.headline;
        row.news_sentiment = c.sentiment;
        std::string padded = c.text;
        // The subtraction is unsigned, so no expected text may be wider than 82 columns.
        padded.append(82 - text::cells(c.text), ' ');
        // The colour starts after the indent here, while the dim company line opens its style
        // before it.
        EXPECT_EQ(frame::second_line_text(row).bytes(), std::string(14, ' ') + c.colour + ">> " + padded + kReset);
    }
}

// Without breaking news the second line shows name, sector/industry and source in 85 columns, with
// "--" for a part that is missing.
TEST(DisplayRender, CompanyLineCuts) {
    struct Case {
        std::optional<std::string> name, sector, industry, source;
        std::string info;
    };
    const std::string twenty_a(20, 'a'), twenty_b(20, 'b');
    // A name of 30 characters stays whole and one of 31 becomes 27 plus "...". Sector and industry
    // together, 20 + 1 + 20 = 41 columns, are cut to 32 plus the dots, while an industry of 40
    // without a sector is left alone.
    const Case cases[] = {
        {"Acme Corp", "Technology", "Software", "polygon", "Acme Corp | Technology/Software | polygon"},
        {std::string(30, 'n'), twenty_a, twenty_b, std::nullopt,
         std::string(30, 'n') + " | " + twenty_a + "/" + std::string(11, 'b') + "... | --"},
        {std::string(31, 'n'), std::nullopt, twenty_b + twenty_b, "x",
         std::string(27, 'n') + "... | " + twenty_b + twenty_b + " | x"},  // a lone part is not cut
        {std::nullopt, "Energy", std::nullopt, std::string(72, 's'),
         "-- | Energy | " + std::string(68, 's') + "..."},  // 85 + 1 columns: cut to 82 and "..."
    };
    for (const auto& c : cases) {
        auto row = sample_row();
        row.company_name = c.name;
        row.sector = c.sector;
        row.industry = c.industry;
        row.data_source = c.source;
        std::string padded = c.info;
        // The min() keeps the unsigned subtraction from wrapping should an expected text be longer
        // than the 85 columns.
        padded.append(85 - std::min<std::size_t>(85, text::cells(c.info)), ' ');
        EXPECT_EQ(frame::second_line_text(row).bytes(), kDim + std::string(14, ' ') + padded + kReset);
    }
}

TEST(DisplayRender, VolumeRatioThreshold) {
    // 999.95 would round to 1000.0 and need one more column than 999.9, so from there on ">999" is
    // shown. The small ratios pin the rounding: 0.05 is stored slightly above its decimal value
    // and goes up to 0.1, while 0.25 is an exact tie and goes to the even digit, 0.2.
    const std::pair<double, std::string> cases[] = {
        {999.94, "999.9x)"}, {999.95, ">999x)"}, {1000.0, ">999x)"}, {0.05, "  0.1x)"}, {0.25, "  0.2x)"}};
    for (const auto& [ratio, expected] : cases) {
        auto row = sample_row();
        row.volume_ratio = ratio;
        const std::string text = visible(frame::row_text(row).bytes());
        EXPECT_NE(text.find(expected), std::string::npos) << ratio << ": " << text;
    }
}

// Each kind of value gives way differently: the symbol and country end in an ellipsis, the price
// loses its decimals, the move drops to one decimal, the volume is cut to 143.4K and the float's
// percentage to 13%. The row must still measure 99 columns.
TEST(DisplayRender, ValuesLongerThanTheirColumnsAreShortenedAndTheLineKeepsItsWidth) {
    auto row = sample_row("ABCDEFGH");
    row.volume_display = "143.447K";
    row.float_display = "12.4M(13.34%)";
    row.price = 123456.789;
    row.move_percent = -1234.567;
    row.country = "Germany";
    const std::string text = visible(frame::row_text(row).bytes());
    EXPECT_NE(text.find(" ABCDE…  $123457 -1234.6% 143.4K( 12.0x) Ge…  12.4M(13%) "), std::string::npos) << text;
    EXPECT_EQ(text::cells(text), 99u);
    // With both flags off the cut mark is "~", one column wide like the ellipsis, so the layout
    // does not shift.
    const std::string ascii = visible(frame::row_text(row, false, false).bytes());
    EXPECT_NE(ascii.find(" ABCDE~ "), std::string::npos) << ascii;
    EXPECT_EQ(text::cells(ascii), 99u);
}

TEST(DisplayRender, ClearBlanksTheRegionAndReturnsToItsTop) {
    CapturedDisplay d(settings(DisplayMode::standard));
    // Ten erased lines leave the cursor ten lines below where it began, so it has to go up a
    // second time to end at the top of the region.
    d.display.clear();
    std::string blanks;
    for (int i = 0; i < 10; ++i) blanks += "\x1b[K\n";
    ASSERT_EQ(d.out.size(), 1u);
    EXPECT_EQ(d.out[0], "\x1b[10A\r" + blanks + "\x1b[10A\r");
}

// The legend goes to the error stream in a single write. Output receives nothing but newlines, one
// for each line of the region (four fixed ones and two rows), so that the first frame's move up
// stays below the legend.
TEST(DisplayRender, HeaderWritesLegendToErrorAndRegionToOutput) {
    CapturedDisplay d(settings(DisplayMode::compact, 2));
    d.display.print_header();
    ASSERT_EQ(d.err.size(), 1u);
    EXPECT_EQ(d.err[0],
              "\x1b[1mAlert Monitor\x1b[0m\n"
              "\x1b[2mMonitoring: brenvalta.alerts.evaluated\x1b[0m\n"
              "\n"
              "\x1b[2mAlert Types:\x1b[0m\n"
              "  \x1b[92mH\x1b[0m HOD Break  \x1b[91mL\x1b[0m LOD Break  \x1b[94mV\x1b[0m Vol Accel  "
              "\x1b[95mT\x1b[0m Top Rev  \x1b[36mB\x1b[0m Bot Rev\n"
              "\n"
              "\x1b[2mQuality Tiers:\x1b[0m\n"
              "  \x1b[92mA\x1b[0m High  \x1b[93mB\x1b[0m Medium  \x1b[2mC\x1b[0m Low\n"
              "\n"
              "\x1b[2mColumns:\x1b[0m\n"
              "  RS = Reverse Split Date (if recent)\n"
              "  NEWS = Breaking News Keywords\n"
              "\n");
    EXPECT_EQ(d.out, std::vector<std::string>{std::string(6, '\n')});
}

TEST(DisplayRender, NarrowTerminalClipsEveryLineKeepingEscapes) {
    // 101 is one column short of the full 102, so at that width a row loses just its right border.
    for (std::size_t columns : {40u, 80u, 101u}) {
        CapturedDisplay wide(settings(DisplayMode::standard));
        CapturedDisplay narrow(settings(DisplayMode::standard), columns);
        auto row = sample_row("ÄBÇ");
        row.company_name = "Ünïcödé Cörp";
        row.has_breaking_news = false;
        wide.display.add_alert(row);
        narrow.display.add_alert(row);
        const auto full = frame_lines(wide.out.back());
        const auto cut = frame_lines(narrow.out.back());
        ASSERT_EQ(full.size(), cut.size());
        // The last line is left out because the bottom border is laid out anew for the pane and
        // not clipped.
        for (std::size_t i = 0; i + 1 < full.size(); ++i) {
            std::string expected;
            text::append_first_cells(expected, visible(full[i]), columns);
            EXPECT_EQ(visible(cut[i]), expected);
            // The colour state at the end of each line is unchanged.
            EXPECT_EQ(cut[i].size() - visible(cut[i]).size(), full[i].size() - visible(full[i]).size());
        }
        // The bottom border is drawn to the pane's width, the footer centred in it.
        const std::string footer = visible(cut.back());
        EXPECT_EQ(text::cells(footer), columns) << footer;
        // At 40 columns the 36 of the footer text and two corners leave two dashes, one on either
        // side, so the border still starts with a corner and a dash.
        EXPECT_EQ(footer.rfind("└─", 0), 0u) << footer;
        // "┘" is three bytes long in UTF-8.
        EXPECT_EQ(footer.substr(footer.size() - 3), "┘") << footer;
        EXPECT_NE(footer.find(" 14:30:05 - 1 alerts (standard) - q "), std::string::npos) << footer;
        // Lines are clipped, not wrapped, so the region is ten lines high at each of these widths.
        EXPECT_EQ(narrow.out.back().substr(0, 5), "\x1b[10A");
    }
    // A pane wide enough for every line gets the frame as drawn without a
    // known width.
    CapturedDisplay plain(settings(DisplayMode::compact));
    // 200 columns are more than the 102 needed, so nothing is clipped and the two frames must be
    // equal byte for byte.
    CapturedDisplay sized(settings(DisplayMode::compact), 200);
    auto row = sample_row("VERYLONGSYMBOL");
    plain.display.add_alert(row);
    sized.display.add_alert(row);
    EXPECT_EQ(sized.out.back(), plain.out.back());
}

TEST(DisplayRender, TheRegionNeverGrowsTallerThanThePane) {
    // 100 standard rows want 204 lines; a 12-line pane fits 4 rows.
    CapturedDisplay d(settings(DisplayMode::standard, 100), 0, 12);
    // The reserved space follows the pane, (12 - 4) / 2 = 4 rows, and not the 100 rows of the
    // setting.
    d.display.print_header();
    EXPECT_EQ(d.out.back(), std::string(12, '\n'));
    for (int i = 0; i < 10; ++i) d.display.add_alert(sample_row("S" + std::to_string(i)));
    const auto lines = frame_lines(d.out.back());
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(d.out.back().substr(0, 5), "\x1b[12A");
    EXPECT_NE(visible(lines[3]).find("S9"), std::string::npos);
    EXPECT_NE(visible(lines[9]).find("S6"), std::string::npos);
    EXPECT_NE(visible(lines[11]).find("10 alerts"), std::string::npos) << "the footer counts every buffered row";

    // The pane grows to 20 lines: the screen is cleared, the legend drawn
    // again and the new region reserved below it.
    d.rows = 20;
    // Dropping the earlier output lets the next check count just the writes caused by the change
    // of size.
    d.out.clear();
    d.display.render();
    // The redrawn legend goes to the error stream and is not among these three writes. Twenty
    // lines hold (20 - 4) / 2 = 8 rows, so the new region fills the pane exactly.
    ASSERT_EQ(d.out.size(), 3u);
    EXPECT_EQ(d.out[0], "\x1b[H\x1b[2J");
    EXPECT_EQ(d.out[1], std::string(20, '\n'));
    EXPECT_EQ(frame_lines(d.out[2]).size(), 20u);

    // Too low for even one row: the frame alone.
    d.rows = 5;
    d.display.render();
    EXPECT_EQ(frame_lines(d.out.back()).size(), 4u);
    // Clearing goes by the height last drawn, 4, not by the configured one. A longer move would
    // blank lines above the region.
    d.display.clear();
    EXPECT_EQ(d.out.back().substr(0, 4), "\x1b[4A");
}

TEST(DisplayRender, PausedAndReplayFooters) {
    struct Case {
        const char* name;
        bool pause;
        bool finished;
        std::string footer;
    };
    const Case cases[] = {
        {"paused", true, false, " 14:30:05 - PAUSED rows 2-4 of 5 - 0 new - space resumes "},
        {"replay finished", false, true, " 14:30:05 - 5 alerts (compact) - replay finished - q "},
        {"both", true, true, " 14:30:05 - PAUSED rows 2-4 of 5 - 0 new - replay finished - space resumes "},
    };
    for (const auto& c : cases) {
        CapturedDisplay d(settings(DisplayMode::compact));
        for (int i = 0; i < 5; ++i) d.display.add_alert(sample_row("S" + std::to_string(i)));
        // Going one row older while live also pauses, so the view starts at S3 instead of S4.
        if (c.pause) d.display.scroll(Scroll::older_row);
        if (c.finished) d.display.set_source_state(alert_monitor_core::sources::state::Finished{});
        const auto lines = frame_lines(d.out.back());
        // The footers are ASCII, so bytes equal columns. The first is 57 long and leaves 43
        // dashes, 21 on the left and the odd one on the right with 22.
        const std::size_t pad = 100 - c.footer.size();
        // A finished replay turns the border yellow, the text with it.
        const std::string border = c.finished ? "\x1b[93m" : kCyan;
        const std::string text = c.finished ? border : kDim;
        EXPECT_EQ(lines.back(), border + "└" + dashes(pad / 2) + text + c.footer + border + dashes(pad - pad / 2) +
                                    "┘" + kReset)
            << c.name;
        EXPECT_NE(visible(lines[3]).find(c.pause ? "S3" : "S4"), std::string::npos) << c.name;
    }
}

// The watchlist ignores case, so "ABC" marks the row "abc", which keeps its own spelling on the
// screen.
TEST(DisplayRender, AWatchedRowShowsItsSymbolReversedInTheSameColumns) {
    DisplaySettings s = settings(DisplayMode::compact);
    s.watchlist.symbols = {"ABC"};
    CapturedDisplay d(s);
    d.display.add_alert(sample_row("OTHER", types::QualityTier::A));
    d.display.add_alert(sample_row("abc", types::QualityTier::A));
    const auto lines = frame_lines(d.out.back());
    // The first reset ends both the reverse video and the colour, so the three blanks that pad the
    // symbol are not highlighted.
    EXPECT_NE(lines[3].find("\x1b[7m\x1b[92mabc\x1b[0m   \x1b[0m "), std::string::npos) << lines[3];
    EXPECT_EQ(lines[4], boxed(frame::row_text(sample_row("OTHER", types::QualityTier::A)).bytes()));
    EXPECT_EQ(visible(lines[3]), visible(boxed(frame::row_text(sample_row("abc", types::QualityTier::A)).bytes())));
}

TEST(DisplayRender, HelpTakesTheRowLinesOfTheBoxUntilClosed) {
    struct Case {
        DisplayMode mode;
        std::size_t lines;
        const char* first;  // the first help line, or "" when none fits
        std::size_t help_lines;
    };
    // The text depends on the space: six row lines take the title and the keys, three drop the
    // title, and the two lines of one standard row get a single condensed line with a filler below
    // it. With no rows there is no help to see, but the frame is still drawn.
    const Case cases[] = {
        {DisplayMode::standard, 3, "Keys (any key closes this help)", 6},
        {DisplayMode::compact, 6, "Keys (any key closes this help)", 6},
        {DisplayMode::compact, 3, "/ filter by symbol (AAPL NV*)", 3},
        {DisplayMode::standard, 1, "/ filter t tiers", 1},
        {DisplayMode::compact, 0, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lines << " lines, mode " << static_cast<int>(c.mode));
        CapturedDisplay d(settings(c.mode, c.lines));
        d.display.print_header();
        const auto legend = d.err;
        for (int i = 0; i < 5; ++i) d.display.add_alert(sample_row("S" + std::to_string(i)));
        // A copy, since the help adds frames to the output and closing it must reproduce this one
        // exactly.
        const std::string live = d.out.back();
        d.display.show_help();
        const auto lines = frame_lines(d.out.back());
        // The help may not change the height of the region. It gets the lines the rows would use,
        // and four fixed lines surround them.
        const std::size_t row_lines = c.lines * frame::lines_per_row(c.mode);
        ASSERT_EQ(lines.size(), row_lines + 4);
        for (std::size_t i = 3; i < 3 + row_lines; ++i) {
            const std::string text = visible(lines[i]);
            EXPECT_EQ(text::cells(text), 102u) << text;
            EXPECT_EQ(text.find("S4"), std::string::npos) << "no row under the help";
            if (i - 3 >= c.help_lines) EXPECT_EQ(lines[i], kFiller);
        }
        if (c.help_lines > 0) {
            // The position is in bytes: the border takes three and the blank one, so the help text
            // starts at 4.
            EXPECT_EQ(visible(lines[3]).find(c.first), std::string("│ ").size()) << visible(lines[3]);
        }
        EXPECT_EQ(lines.back(), frame_lines(live).back()) << "the live footer stays";
        EXPECT_EQ(d.err, legend) << "the legend is not touched";
        d.display.close_help();
        EXPECT_EQ(d.out.back(), live);
    }
}

TEST(DisplayRender, TheFilterPromptShowsItsCursorInReverseVideo) {
    CapturedDisplay d(settings(DisplayMode::compact));
    d.display.open_filter_prompt();
    for (const char32_t c : std::u32string_view(U"nv*")) {
        d.display.edit_filter_prompt({KeyEvent::Kind::character, c, false});
    }
    // Moves the cursor from behind the text onto the "*", the character expected in reverse video.
    d.display.edit_filter_prompt({KeyEvent::Kind::left, 0, false});
    const std::string footer = frame_lines(d.out.back()).back();
    // The reset that ends the reverse video also ends dim, so dim has to be set again for the rest
    // of the prompt.
    EXPECT_NE(footer.find(kDim + " filter: nv\x1b[7m*\x1b[0m" + kDim + "  - Enter applies, Esc cancels - 14:30:05 " + kCyan),
              std::string::npos)
        << footer;
    EXPECT_EQ(text::cells(visible(footer)), 102u);
}

TEST(DisplayRender, PeerTextsNeverReachTheTerminalAsControls) {
    CapturedDisplay d(settings(DisplayMode::standard, 2));
    // Control characters are placed in each text the feed can supply: escape and bell in the
    // symbol and name, a right-to-left override in the sector, and U+009B, a one-character form of
    // "escape [", in the country. That literal is split so that its "1" is not read as part of the
    // hex escape.
    auto row = sample_row("A\x1b]\x07", types::QualityTier::B);
    row.company_name = "Evil\x1b]52;c;Zm9v\x07 Corp";
    row.sector = "Tech\u202e";
    row.country = "\xc2\x9b" "1";
    d.display.add_alert(row);
    auto flagged = sample_row("NEWS");
    d.display.add_alert(flagged);
    d.display.update_news_context("NEWS", "Head\x1b[31mline\x7f", std::nullopt, {"\x1b[2J", "ok"}, 0.9f);
    const std::string& frame = d.out.back();
    // Only the program's own styles and line controls remain.
    std::string stripped = frame;
    // The sequences hidden in the row texts, such as "\x1b[31m" and "\x1b[2J", are not in this
    // list. They would survive the stripping and fail the checks below.
    for (const std::string own : {"\x1b[0m", "\x1b[2m", "\x1b[36m", "\x1b[92m", "\x1b[93m", "\x1b[91m",
                                  "\x1b[94m", "\x1b[95m", "\r\x1b[K", "\x1b[8A"}) {
        for (auto at = stripped.find(own); at != std::string::npos; at = stripped.find(own)) stripped.erase(at, own.size());
    }
    EXPECT_EQ(stripped.find('\x1b'), std::string::npos) << stripped;
    EXPECT_EQ(stripped.find('\x07'), std::string::npos);
    EXPECT_EQ(stripped.find('\x7f'), std::string::npos);
    EXPECT_EQ(stripped.find("\xc2\x9b"), std::string::npos);
    EXPECT_EQ(stripped.find("\u202e"), std::string::npos);
    // Each control shows as one character, so the box keeps its width.
    for (const auto& line : frame_lines(frame)) {
        if (!line.empty()) EXPECT_EQ(text::cells(visible(line)), 102u) << visible(line);
    }
    // Just the control character is replaced. The "[31m" after it remains as ordinary text.
    EXPECT_NE(visible(frame).find("Head\uFFFD[31mline\uFFFD"), std::string::npos);
}

}  // namespace
}  // namespace alert_monitor_tui
