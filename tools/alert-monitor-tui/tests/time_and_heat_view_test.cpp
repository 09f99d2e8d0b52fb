// The age column, faded rows and the heat view as the display draws them:
// within the box and the pane, narrowed by the views, on the replay's clock.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alert_monitor_tui/run/event_loop.hpp"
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
using types::QualityTier;

KeyEvent key(char32_t c) { return KeyEvent{.kind = KeyEvent::Kind::character, .character = c}; }
KeyEvent key(KeyEvent::Kind kind) { return KeyEvent{.kind = kind}; }

// The last frame as lines without their escapes, so that text and positions can be compared
// whatever the colours. Index 2 holds the table's column headings.
std::vector<std::string> screen(const CapturedDisplay& d) {
    std::vector<std::string> out;
    for (const auto& line : frame_lines(d.out.back())) out.push_back(visible(line));
    return out;
}

// Every line of the last frame fits `columns` cells (the layout's 102 when 0).
void expect_fits(const CapturedDisplay& d, std::size_t columns) {
    // Width is counted in cells because the box lines and the CJK symbols take several bytes each.
    for (const auto& line : screen(d)) EXPECT_LE(text::cells(line), columns == 0 ? 102u : columns) << line;
}

// The first line of the region that contains `text`, or "".
std::string line_with(const CapturedDisplay& d, std::string_view text) {
    // The first match wins, so a text that may also occur elsewhere needs more context, as in "│
    // ABC" for a row of the heat view.
    for (const auto& line : screen(d)) {
        if (line.find(text) != std::string::npos) return line;
    }
    return "";
}

TEST(AgeColumn, TakesTheBarTimeColumnAndTicks) {
    CapturedDisplay d(settings(DisplayMode::standard));
    d.display.add_alert(sample_row("ABC"));
    // Row and heading are kept from before the key press: the second press must bring both back
    // unchanged.
    const std::string bar_time_row = line_with(d, "ABC");
    const std::string heading = screen(d)[2];

    handle_key(key(U'a'), d.display);
    ASSERT_TRUE(d.display.age_shown());
    const std::string age_heading = screen(d)[2];
    EXPECT_EQ(age_heading.find("BARTIME"), std::string::npos);
    // Right-aligned in the same 8 cells, everything else in place.
    EXPECT_EQ(age_heading.find("     AGE NEWS"), heading.find(" BARTIME NEWS"));
    EXPECT_EQ(text::cells(age_heading), text::cells(heading));
    // Both texts are 8 characters wide, so equal positions mean that the age fills exactly the
    // cells of the missing bar time.
    EXPECT_EQ(line_with(d, "ABC").find("      0s"), bar_time_row.find("--------")) << line_with(d, "ABC");

    // The test moves the clock by hand, and the age changes only with the next render. 192 s is 3
    // * 60 + 12, shown as 3m12s.
    d.now.instant.seconds += 192;
    d.display.render();  // the redraw timer
    EXPECT_NE(line_with(d, "ABC").find("B    3m12s "), std::string::npos) << line_with(d, "ABC");
    expect_fits(d, 0);

    handle_key(key(U'a'), d.display);
    EXPECT_EQ(line_with(d, "ABC"), bar_time_row);
    EXPECT_EQ(screen(d)[2], heading);
}

TEST(AgeColumn, OldRowsFadeButTheirTierLetter) {
    auto s = settings(DisplayMode::compact);
    s.fade_after_secs = 10;
    s.show_age = true;
    CapturedDisplay d(s);
    d.display.add_alert(sample_row("ABC", QualityTier::A));
    const auto row_bytes = [&d] { return frame_lines(d.out.back())[3]; };
    const std::string green = "\x1b[92m";
    // Fresh: the type code and the symbol and the tier letter in colour.
    const std::string fresh = row_bytes();
    EXPECT_EQ(visible(fresh).find("0s") != std::string::npos, true);
    std::size_t greens = 0;
    for (auto at = fresh.find(green); at != std::string::npos; at = fresh.find(green, at + 1)) ++greens;
    EXPECT_EQ(greens, 3u) << fresh;

    // The age now equals the limit of 10 s exactly, so fading begins at the limit and not a second
    // later.
    d.now.instant.seconds += 10;
    d.display.render();
    const std::string faded = row_bytes();
    // The expected text is the fresh row with only its 8-cell age replaced, so fading may change
    // colours but no character.
    EXPECT_EQ(visible(faded), visible(fresh).replace(visible(fresh).find("      0s"), 8, "     10s"));
    const auto letter = faded.find(green);
    ASSERT_NE(letter, std::string::npos);
    EXPECT_EQ(faded.substr(letter + green.size(), 1), "A") << "the tier letter keeps its colour";
    EXPECT_EQ(faded.find(green, letter + 1), std::string::npos) << faded;
    // The four bytes before the colour are the reset that ends the dim; without it the letter
    // would be coloured and dimmed at once.
    EXPECT_EQ(faded.substr(letter - 4, 4), "\x1b[0m") << "no dim under the tier letter";
}

TEST(HeatView, ShowsTheHotSymbolsWithinThePaneAndFollowsTheViews) {
    // 0 sets no pane width and uses the full layout, as 102 does. The narrower panes are checked
    // only for height and fit, since their columns may be cut.
    for (const std::size_t columns : {0u, 102u, 80u, 40u}) {
        SCOPED_TRACE(columns);
        CapturedDisplay d(settings(DisplayMode::standard, 4), columns);
        // Wide characters and extreme numbers in one row try to push the columns out of the box.
        // The symbol is 18 cells wide and is later expected cut to four characters.
        auto wide = sample_row("日本語日本語日本語", QualityTier::C);
        wide.price = 1e300;
        wide.move_percent = -1e300;
        d.display.add_alert(wide);
        for (int i = 0; i < 3; ++i) d.display.add_alert(sample_row("AAPL", QualityTier::A));
        d.display.add_alert(sample_row("MSFT", QualityTier::B));
        d.display.add_alert(sample_row("MSFT", QualityTier::B));
        d.display.add_alert(sample_row("NVDA", QualityTier::B));

        handle_key(key(U'h'), d.display);
        ASSERT_TRUE(d.display.heat_shown());
        auto lines = screen(d);
        // Four table rows make 4 * 2 + 4 = 12 lines, in the heat view as well. The assertion also
        // guards the line indexes used below.
        ASSERT_EQ(lines.size(), 4u * 2 + 4) << "the region keeps its height";
        expect_fits(d, columns);
        if (columns != 0 && columns < 102) continue;
        EXPECT_EQ(lines[1].rfind("┌─ HEAT ─", 0), 0u) << lines[1];
        EXPECT_NE(lines[2].find("Last hour "), std::string::npos) << lines[2];
        // 1 + 3 + 2 + 1 alerts make 7. The clock has not moved, so all fall in the current minute,
        // which is also the peak.
        EXPECT_NE(lines[2].find("7/min now, peak 7"), std::string::npos) << lines[2];
        EXPECT_NE(lines[3].find("SYMBOL     1M   5M  15M    A   B   C  T    MOVE%      PRICE     LAST  PER MINUTE"),
                  std::string::npos)
            << lines[3];
        // All three alerts are new and of tier A, so the three windows agree, the other tiers show
        // 0 and only the newest bar, on the right, is raised.
        EXPECT_EQ(lines[4], "│ AAPL        3    3    3    3   0   0  H   +3.46%     $12.50       0s  ▁▁▁▁▁▁▁▁▁▁▁▁▁▁█"
                            "              │");
        EXPECT_NE(lines[5].find("│ MSFT        2    2    2    0   2   0"), std::string::npos) << lines[5];
        // Rows go by number of alerts; NVDA and the wide symbol have one each, and NVDA came
        // later.
        EXPECT_NE(lines[6].find("│ NVDA        1"), std::string::npos) << "the newer of two with one alert";
        EXPECT_NE(lines[7].find("│ 日本語日 "), std::string::npos) << lines[7];

        // The tier view: B and C leave it, with their counts.
        handle_key(key(U't'), d.display);
        handle_key(key(U't'), d.display);
        ASSERT_EQ(d.display.view().tiers_text(), "A");
        EXPECT_NE(screen(d)[4].find("│ AAPL "), std::string::npos);
        EXPECT_NE(screen(d)[5].find(std::string(99, ' ')), std::string::npos) << "nothing else: " << screen(d)[5];
        // A third press shows all tiers again. Otherwise the view would still hide MSFT, which is
        // tier B, from the filter check that follows.
        handle_key(key(U't'), d.display);

        // The filter: the symbols it names.
        handle_key(key(U'/'), d.display);
        // The filter is typed key by key and takes effect with enter; lower case finds MSFT all
        // the same.
        for (const char32_t c : std::u32string(U"msft")) handle_key(key(c), d.display);
        handle_key(key(KeyEvent::Kind::enter), d.display);
        lines = screen(d);
        EXPECT_NE(lines[4].find("│ MSFT "), std::string::npos) << lines[4];
        EXPECT_EQ(lines[5].find("NVDA"), std::string::npos) << lines[5];

        // Escape returns to the table rather than quitting.
        EXPECT_FALSE(quits(key(KeyEvent::Kind::escape), d.display));
        handle_key(key(KeyEvent::Kind::escape), d.display);
        EXPECT_FALSE(d.display.heat_shown());
        EXPECT_EQ(screen(d)[1].rfind("┌─ ALERTS ─", 0), 0u);
        EXPECT_TRUE(quits(key(KeyEvent::Kind::escape), d.display));
    }
}

TEST(HeatView, ScrollsThroughTheSymbolsAndSaysWhenThereAreNone) {
    CapturedDisplay d(settings(DisplayMode::compact));
    handle_key(key(U'h'), d.display);
    EXPECT_NE(screen(d)[4].find("No alerts in the last 15 minutes"), std::string::npos) << screen(d)[4];

    // S0 has the most alerts, S9 the fewest.
    for (int s = 0; s < 10; ++s) {
        // S0 gets 10 alerts, S1 gets 9, down to 1 for S9. No two counts are equal, so the order
        // does not depend on arrival.
        for (int n = 0; n < 10 - s; ++n) d.display.add_alert(sample_row("S" + std::to_string(s)));
    }
    // The prefix is measured in bytes because the box character takes more than one; the symbol
    // after it is two bytes.
    const auto first_symbol = [&d] { return screen(d)[4].substr(std::string("│ ").size(), 2); };
    EXPECT_EQ(first_symbol(), "S0");  // below the titles, two symbols in three lines
    handle_key(key(KeyEvent::Kind::down), d.display);
    EXPECT_EQ(first_symbol(), "S1");
    // A page is two symbols here, so the view goes from S1 to S3.
    handle_key(key(KeyEvent::Kind::page_down), d.display);
    EXPECT_EQ(first_symbol(), "S3");
    // Home leads to the far end of the list and end back to its top. With ten symbols and two to a
    // page, the last page starts at S8.
    handle_key(key(KeyEvent::Kind::home), d.display);
    EXPECT_EQ(first_symbol(), "S8") << "the last page";
    handle_key(key(KeyEvent::Kind::down), d.display);
    EXPECT_EQ(first_symbol(), "S8") << "never past the last page";
    handle_key(key(KeyEvent::Kind::end), d.display);
    EXPECT_EQ(first_symbol(), "S0");
    EXPECT_FALSE(d.display.paused()) << "the table is not paused by the heat view's keys";

    // Fifteen minutes after the last alert, nothing is hot any more.
    d.now.instant.seconds += 15 * 60 + 1;
    // The clock is now 901 s past the last alerts, one second outside the 15-minute window, so the
    // rows give way to the message.
    d.display.render();
    EXPECT_NE(screen(d)[4].find("No alerts in the last 15 minutes"), std::string::npos) << screen(d)[4];
}

TEST(HeatView, AReplayRunsOnTheRecordingsClock) {
    CapturedDisplay d(settings(DisplayMode::standard));
    d.display.show_source("replay", alert_monitor_core::sources::state::Playing{10});
    handle_key(key(U'a'), d.display);
    // Recorded a day before the wall clock.
    const types::Timestamp recorded{testing::kBaseSeconds - 86'400, 0};
    // The alert carries its recorded time. Measured by the wall clock it would be a day old, so an
    // age of 0s shows that the replay's clock is used.
    d.display.add_alert(sample_row("ABC"), recorded);
    EXPECT_NE(line_with(d, "ABC").find("      0s "), std::string::npos) << line_with(d, "ABC");
    d.now.instant.seconds += 3;
    d.display.render();
    EXPECT_NE(line_with(d, "ABC").find("     30s "), std::string::npos) << "3 s at speed 10: " << line_with(d, "ABC");

    handle_key(key(U'h'), d.display);
    // At 30 s the alert still counts in the 1, 5 and 15-minute windows. By the wall clock it would
    // lie outside all of them.
    EXPECT_NE(line_with(d, "│ ABC").find(" 1    1    1 "), std::string::npos) << line_with(d, "│ ABC");
    EXPECT_NE(line_with(d, "│ ABC").find("     30s  "), std::string::npos) << line_with(d, "│ ABC");
}

}  // namespace
}  // namespace alert_monitor_tui
