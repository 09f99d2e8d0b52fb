// The footer's segments: which show, in what order, cut to the box.

#include "screen/footer.hpp"

#include <gtest/gtest.h>

#include "support/display_fixture.hpp"

namespace alert_monitor_tui::frame {
namespace {

using alert_monitor_core::DisplayMode;

// A plain status that each test changes only where it matters, so a difference in the footer text
// comes from the fields the case sets.
FooterStatus base() {
    FooterStatus s;
    // Five seconds past the fixture's base time with a zero offset, which the footer prints as
    // 14:30:05.
    s.now = types::LocalDateTime{{testing::kBaseSeconds + 5, 0}, 0};
    s.mode = DisplayMode::standard;
    s.buffered = 151;
    // Equal to buffered, which gives the short form "151 alerts". When the two differ, as with 12
    // shown, the text becomes "12 of 151 alerts".
    s.shown = 151;
    return s;
}

TEST(Footer, SegmentsInTheirFixedOrder) {
    struct Case {
        const char* name;
        // Applied to a fresh base() for each case. It is a std::function because some of the
        // lambdas capture the paused value below, which therefore has to be declared before the
        // table.
        std::function<void(FooterStatus&)> set;
        std::string text;
    };
    // The fields are the first row counted from 0, the number of rows in sight and the number of
    // new alerts: {0, 3, 4} reads "rows 1-3" and "4 new".
    const FooterStatus::Paused paused{0, 3, 4};
    const Case cases[] = {
        {"plain", [](FooterStatus&) {}, " 14:30:05 - 151 alerts (standard) - q "},
        {"plain after a replay", [](FooterStatus& s) { s.feed.replay_finished = true; },
         " 14:30:05 - 151 alerts (standard) - replay finished - q "},
        {"paused", [&](FooterStatus& s) { s.paused = paused; },
         " 14:30:05 - PAUSED rows 1-3 of 151 - 4 new - space resumes "},
        {"muted", [](FooterStatus& s) { s.muted = true; }, " 14:30:05 - MUTED - 151 alerts (standard) - q "},
        {"a notice", [](FooterStatus& s) { s.notice = "NO JOB CONTROL: Ctrl+Z cannot suspend"; },
         " NO JOB CONTROL: Ctrl+Z cannot suspend - 14:30:05 - 151 alerts (standard) - q "},
        {"every view and muted",
         [](FooterStatus& s) {
             s.filter = "AAPL,NV*";
             s.tiers = "A";
             s.watchlist_only = true;
             s.muted = true;
             s.shown = 12;
         },
         " 14:30:05 - FILTER AAPL,NV* - TIER A - WATCHLIST - MUTED - 12 of 151 alerts (standard) - q "},
        {"tiers alone",
         [](FooterStatus& s) {
             s.tiers = "A+B";
             s.shown = 40;
             s.mode = DisplayMode::compact;
         },
         " 14:30:05 - TIER A+B - 40 of 151 alerts (compact) - q "},
        {"paused in a view, after a replay",
         [&](FooterStatus& s) {
             // Row 3 counted from 0 with two rows in sight reads "rows 4-5". The total after "of"
             // is the shown count, 5, not the 151 buffered, and the segment with the alert count
             // and mode is left out.
             s.paused = FooterStatus::Paused{3, 2, 1};
             s.filter = "AAPL";
             s.shown = 5;
             s.muted = true;
             s.feed.replay_finished = true;
         },
         " 14:30:05 - PAUSED rows 4-5 of 5 - 1 new - FILTER AAPL - MUTED - replay finished - space resumes "},
        {"paused with nothing shown",
         [](FooterStatus& s) {
             // With no rows in sight both ends of the range are 0, where adding one to the first
             // row would have read "1-0".
             s.paused = FooterStatus::Paused{0, 0, 0};
             s.shown = 0;
             s.watchlist_only = true;
         },
         " 14:30:05 - PAUSED rows 0-0 of 0 - 0 new - WATCHLIST - space resumes "},
        {"the prompt takes the place of the rest",
         [&](FooterStatus& s) {
             // Paused and muted are set here to show that neither appears while the prompt is
             // open; only the prompt, its key help and the clock remain.
             s.paused = paused;
             s.muted = true;
             // Cursor 8 is just past the eight typed characters, so the text holds an extra blank
             // there for the cursor to stand on.
             s.prompt = FooterStatus::Prompt{"aapl nv*", 8, {}};
         },
         " filter: aapl nv*  - Enter applies, Esc cancels - 14:30:05 "},
        {"a refused key is said",
         [](FooterStatus& s) { s.prompt = FooterStatus::Prompt{"AMD", 3, "refused: 128 characters at most"}; },
         " filter: AMD  - refused: 128 characters at most - Enter applies, Esc cancels - 14:30:05 "},
        {"a refusal is named",
         [](FooterStatus& s) {
             // A feed condition goes ahead of the clock, and the refusal text stands between the
             // time down and the retry.
             s.feed = FeedCondition{.kind = FeedCondition::Kind::disconnected,
                                    .target = {},
                                    .seconds_down = 22,
                                    .retry_in_seconds = 3,
                                    .refusal = "HTTP 401",
                                    .reconnected = false,
                                    .unreadable = 0,
                                    .messages = 0,
                                    .unreadable_only = false};
         },
         " DISCONNECTED 0:22 - HTTP 401 - retry in 3 s - 14:30:05 - 151 alerts (standard) - q "},
        {"unreadable messages come first",
         [](FooterStatus& s) {
             s.feed.unreadable = 12;
             s.feed.messages = 12;
             s.muted = true;
         },
         " UNREADABLE 12 of last 12 - 14:30:05 - MUTED - 151 alerts (standard) - q "},
        {"silent",
         [](FooterStatus& s) {
             s.feed.kind = FeedCondition::Kind::silent;
             // 75 seconds print as minutes and seconds, 1:15.
             s.feed.seconds_down = 75;
         },
         " SILENT 1:15 - 14:30:05 - 151 alerts (standard) - q "},
        {"a new connection not yet proven",
         [](FooterStatus& s) {
             s.feed.kind = FeedCondition::Kind::disconnected;
             // 3725 is 3600 + 2 * 60 + 5, so an hours part appears and the minutes are padded:
             // 1:02:05.
             s.feed.seconds_down = 3725;
             // The kind stays disconnected, so the time down is still shown, followed by the wait
             // for data.
             s.feed.reconnected = true;
         },
         " DISCONNECTED 1:02:05 - reconnected, waiting for data - 14:30:05 - 151 alerts (standard) - q "},
    };
    for (const auto& c : cases) {
        FooterStatus status = base();
        c.set(status);
        Footer footer;
        build_footer(footer, status);
        EXPECT_EQ(footer.text, c.text) << c.name;
    }
}

TEST(Footer, ThePromptCursorIsACellOfTheText) {
    FooterStatus status = base();
    Footer footer;
    status.prompt = FooterStatus::Prompt{"", 0, {}};
    build_footer(footer, status);
    EXPECT_EQ(footer.text, " filter:   - Enter applies, Esc cancels - 14:30:05 ");
    // One leading blank and the eight characters of "filter: " fill cells 0 to 8, so an empty
    // prompt has its cursor in cell 9. Each typed character before the cursor moves it one cell
    // on.
    EXPECT_EQ(footer.cursor, 9u);  // the blank after "filter: "
    status.prompt = FooterStatus::Prompt{"AAPL", 1, {}};
    // The same Footer is filled a second time, so the build must replace the earlier text and
    // cursor, not add to them.
    build_footer(footer, status);
    EXPECT_EQ(footer.cursor, 10u);  // on the second character
    EXPECT_EQ(footer.text[*footer.cursor], 'A');
}

TEST(Footer, IsCutToTheBox) {
    FooterStatus status = base();
    const std::string filter = "ABCDEFGHIJKL,ABCDEFGHIJK*,MNOPQRSTUVW*,XYZ,ABC,DEF,GHI,JKL,MNO,PQR,STU,VWX";
    status.filter = filter;
    status.tiers = "A+B";
    status.muted = true;
    Footer footer;
    build_footer(footer, status);
    // The length is exactly the box width, not merely within it, and the check below shows that
    // the left end is what survives the cut.
    EXPECT_EQ(footer.text.size(), kFooterColumns);
    EXPECT_EQ(footer.text.substr(0, 19), " 14:30:05 - FILTER ");
}

TEST(Footer, WhatIsTypedAndTheCursorStayInSightInAnyWidth) {
    FooterStatus status = base();
    status.feed.kind = FeedCondition::Kind::connecting;
    status.feed.target = "alerts.example.com:443";
    // These 90 characters are longer than the 60, 30 and 20 column widths below, so there only a
    // part of them can be in sight and it has to contain the cursor.
    const std::string typed = "AAPL,AMD,AMAT,NVDA,MSFT,GOOG,META,TSLA,INTC,ORCL,CSCO,ADBE,QCOM,TXN,AVGO,MU,LRCX,KLAC,ASML";
    for (const std::size_t width : {100u, 60u, 30u, 20u}) {
        // The start, a place inside the line and the end, which is the blank after the last
        // character.
        for (const std::size_t cursor : {std::size_t{0}, std::size_t{40}, typed.size()}) {
            SCOPED_TRACE(std::to_string(width) + " columns, cursor at " + std::to_string(cursor));
            status.prompt = FooterStatus::Prompt{typed, cursor, {}};
            Footer footer;
            build_footer(footer, status, width);
            EXPECT_LE(footer.text.size(), width);
            // These two stop the test at a missing or out of range cursor, because the lines below
            // dereference it and index the text with it.
            ASSERT_TRUE(footer.cursor) << footer.text;
            ASSERT_LT(*footer.cursor, footer.text.size());
            // The cell under the cursor is the typed character there (a blank past the end).
            const char under = cursor < typed.size() ? typed[cursor] : ' ';
            EXPECT_EQ(footer.text[*footer.cursor], under) << footer.text;
            EXPECT_NE(footer.text.find("filter: "), std::string::npos) << footer.text;
        }
    }
    // Where everything fits, nothing is left out.
    status.prompt = FooterStatus::Prompt{"AMD", 3, {}};
    Footer footer;
    // The whole text takes 93 cells, so at 100 columns the feed condition, the key help and the
    // clock all stay beside the prompt.
    build_footer(footer, status, 100);
    EXPECT_EQ(footer.text, " CONNECTING to alerts.example.com:443 - filter: AMD  - Enter applies, Esc cancels - 14:30:05 ");
}

}  // namespace
}  // namespace alert_monitor_tui::frame
