// The footer's segments: which show, in what order, cut to the box.

#include "footer.hpp"

#include <gtest/gtest.h>

#include "support/display_fixture.hpp"

namespace alert_monitor_tui::frame {
namespace {

using alert_monitor_core::DisplayMode;

FooterStatus base() {
    FooterStatus s;
    s.now = types::LocalDateTime{{testing::kBaseSeconds + 5, 0}, 0};
    s.mode = DisplayMode::standard;
    s.buffered = 151;
    s.shown = 151;
    return s;
}

TEST(Footer, SegmentsInTheirFixedOrder) {
    struct Case {
        const char* name;
        std::function<void(FooterStatus&)> set;
        std::string text;
    };
    const FooterStatus::Paused paused{0, 3, 4};
    const Case cases[] = {
        {"plain", [](FooterStatus&) {}, " 14:30:05 - 151 alerts (standard) - q "},
        {"plain after a replay", [](FooterStatus& s) { s.replay_finished = true; },
         " 14:30:05 - 151 alerts (standard) - replay finished - q "},
        {"paused", [&](FooterStatus& s) { s.paused = paused; },
         " PAUSED rows 1-3 of 151 - 4 new - space resumes "},
        {"muted", [](FooterStatus& s) { s.muted = true; }, " MUTED - 151 alerts (standard) - q "},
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
         " FILTER AAPL,NV* - TIER A - WATCHLIST - MUTED - 12 of 151 alerts (standard) - q "},
        {"tiers alone",
         [](FooterStatus& s) {
             s.tiers = "A+B";
             s.shown = 40;
             s.mode = DisplayMode::compact;
         },
         " TIER A+B - 40 of 151 alerts (compact) - q "},
        {"paused in a view, after a replay",
         [&](FooterStatus& s) {
             s.paused = FooterStatus::Paused{3, 2, 1};
             s.filter = "AAPL";
             s.shown = 5;
             s.muted = true;
             s.replay_finished = true;
         },
         " PAUSED rows 4-5 of 5 - 1 new - FILTER AAPL - MUTED - replay finished - space resumes "},
        {"paused with nothing shown",
         [](FooterStatus& s) {
             s.paused = FooterStatus::Paused{0, 0, 0};
             s.shown = 0;
             s.watchlist_only = true;
         },
         " PAUSED rows 0-0 of 0 - 0 new - WATCHLIST - space resumes "},
        {"the prompt takes the place of the rest",
         [&](FooterStatus& s) {
             s.paused = paused;
             s.muted = true;
             s.prompt = FooterStatus::Prompt{"aapl nv*", 8};
         },
         " filter: aapl nv*  - Enter applies, Esc cancels "},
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
    status.prompt = FooterStatus::Prompt{"", 0};
    build_footer(footer, status);
    EXPECT_EQ(footer.text, " filter:   - Enter applies, Esc cancels ");
    EXPECT_EQ(footer.cursor, 9u);  // the blank after "filter: "
    status.prompt = FooterStatus::Prompt{"AAPL", 1};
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
    EXPECT_EQ(footer.text.size(), kFooterColumns);
    EXPECT_EQ(footer.text.substr(0, 8), " FILTER ");

    // A prompt at the full 64 characters still shows its cursor.
    status.prompt = FooterStatus::Prompt{filter.substr(0, 64), 64};
    build_footer(footer, status);
    ASSERT_TRUE(footer.cursor);
    EXPECT_LT(*footer.cursor, kFooterColumns);
}

}  // namespace
}  // namespace alert_monitor_tui::frame
