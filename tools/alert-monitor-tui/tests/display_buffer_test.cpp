// Admission, bell, bound and news marking of the display buffer.

#include <limits>

#include <gtest/gtest.h>

#include "support/display_fixture.hpp"

namespace alert_monitor_tui {
namespace {

using testing::CapturedDisplay;
using testing::sample_row;
using types::QualityTier;

std::vector<std::string> symbols(const TerminalDisplay& d) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < d.alerts().size(); ++i) out.push_back(d.alerts()[i].row->symbol);
    return out;
}

std::size_t bells(const CapturedDisplay& d) { return std::count(d.out.begin(), d.out.end(), "\x07"); }
std::size_t frames(const CapturedDisplay& d) { return d.out.size() - bells(d); }

TEST(DisplayBuffer, AdmissionAndBell) {
    struct Case {
        QualityTier min_tier;
        QualityTier tier;
        bool audio;
        bool admitted;
        bool rings;
    };
    const Case cases[] = {
        {QualityTier::A, QualityTier::A, true, true, true},   {QualityTier::A, QualityTier::B, true, false, false},
        {QualityTier::A, QualityTier::C, true, false, false}, {QualityTier::B, QualityTier::A, true, true, true},
        {QualityTier::B, QualityTier::B, true, true, false},  {QualityTier::B, QualityTier::C, true, false, false},
        {QualityTier::C, QualityTier::C, true, true, false},  {QualityTier::C, QualityTier::A, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "min " << types::to_string(c.min_tier) << " row "
                                          << types::to_string(c.tier) << " audio " << c.audio);
        DisplaySettings s;
        s.min_tier = c.min_tier;
        s.audio_alerts = c.audio;
        CapturedDisplay d(s);
        d.display.add_alert(sample_row("X", c.tier));
        EXPECT_EQ(d.display.alerts().size(), c.admitted ? 1u : 0u);
        EXPECT_EQ(d.admitted.size(), c.admitted ? 1u : 0u);
        EXPECT_EQ(frames(d), c.admitted ? 1u : 0u);
        EXPECT_EQ(bells(d), c.rings ? 1u : 0u);
        if (c.rings) {
            EXPECT_EQ(d.out.front(), "\x07");  // the bell comes before the redraw
        }
    }
}

TEST(DisplayBuffer, WatchedRowsRingAtAnyTierUnlessMuted) {
    struct Case {
        const char* name;
        const char* symbol;
        QualityTier tier;
        bool watchlist_bell;
        bool audio;
        bool muted;
        bool rings;
    };
    const Case cases[] = {
        {"watched tier C", "aapl", QualityTier::C, true, true, false, true},
        {"watched, its bell off", "AAPL", QualityTier::C, false, true, false, false},
        {"watched tier A, its bell off", "AAPL", QualityTier::A, false, true, false, true},
        {"watched, audio off", "AAPL", QualityTier::B, true, false, false, false},
        {"watched, muted", "AAPL", QualityTier::B, true, true, true, false},
        {"tier A, muted", "MSFT", QualityTier::A, true, true, true, false},
        {"not watched", "MSFT", QualityTier::B, true, true, false, false},
    };
    for (const auto& c : cases) {
        DisplaySettings s;
        s.watchlist.symbols = {"AAPL"};
        s.watchlist_bell = c.watchlist_bell;
        s.audio_alerts = c.audio;
        CapturedDisplay d(s);
        if (c.muted) d.display.toggle_mute();
        d.display.add_alert(sample_row(c.symbol, c.tier));
        EXPECT_EQ(bells(d), c.rings ? 1u : 0u) << c.name;
        EXPECT_EQ(d.display.alerts().size(), 1u) << c.name << ": muted or not, the row is admitted";
    }
}

TEST(DisplayBuffer, KeepsTheNewestRowsUpToTheBound) {
    DisplaySettings s;
    s.max_alerts = 3;
    CapturedDisplay d(s);
    for (const char* symbol : {"R1", "R2", "R3", "R4", "R5"}) d.display.add_alert(sample_row(symbol));
    EXPECT_EQ(symbols(d.display), (std::vector<std::string>{"R5", "R4", "R3"}));
    EXPECT_EQ(frames(d), 5u);
}

TEST(DisplayBuffer, ZeroBoundKeepsNothingButStillRingsAndRedraws) {
    DisplaySettings s;
    s.max_alerts = 0;
    CapturedDisplay d(s);
    d.display.add_alert(sample_row("A1", QualityTier::A));
    d.now.instant.seconds += 1;  // out of the first bell's gap
    d.display.add_alert(sample_row("A2", QualityTier::A));
    EXPECT_TRUE(d.display.alerts().empty());
    EXPECT_EQ(d.admitted, (std::vector<std::string>{"A1", "A2"}));
    EXPECT_EQ(bells(d), 2u);
    EXPECT_EQ(frames(d), 2u);
}

TEST(DisplayBuffer, HugeBoundReservesLittleAndGrowsInOrder) {
    DisplaySettings s;
    s.max_alerts = std::numeric_limits<std::size_t>::max();
    s.display_lines = 0;
    CapturedDisplay d(s);
    EXPECT_LE(d.display.alerts().capacity(), AlertBuffer::kMaxUpFront);
    const std::size_t n = AlertBuffer::kMaxUpFront * 2 + 3;
    for (std::size_t i = 0; i < n; ++i) d.display.add_alert(sample_row(std::to_string(i)));
    ASSERT_EQ(d.display.alerts().size(), n);
    EXPECT_EQ(d.display.alerts()[0].row->symbol, std::to_string(n - 1));
    EXPECT_EQ(d.display.alerts()[n - 1].row->symbol, "0");
}

TEST(DisplayBuffer, BoundAtTheReservationNeverGrows) {
    DisplaySettings s;
    s.max_alerts = 5;
    s.display_lines = 0;
    CapturedDisplay d(s);
    const auto capacity = d.display.alerts().capacity();
    for (int i = 0; i < 50; ++i) d.display.add_alert(sample_row(std::to_string(i)));
    EXPECT_EQ(d.display.alerts().capacity(), capacity);
    EXPECT_EQ(symbols(d.display), (std::vector<std::string>{"49", "48", "47", "46", "45"}));
}

TEST(DisplayBuffer, NewsMarksEveryMatchingRow) {
    CapturedDisplay d(DisplaySettings{});
    auto old = sample_row("ABC");
    old.news_sentiment = 0.9f;
    old.latest_news_ts = "2026-01-05T14:00:00+00:00";
    old.breaking_news_keywords = {"old"};
    d.display.add_alert(old);
    d.display.add_alert(sample_row("XYZ"));
    d.display.add_alert(sample_row("ABC"));
    const auto before = frames(d);

    d.display.update_news_context("ABC", "Acme wins", std::nullopt, {"FDA", "win"}, std::nullopt);
    EXPECT_EQ(frames(d), before + 1);
    for (std::size_t i : {0u, 2u}) {
        const auto& row = *d.display.alerts()[i].row;
        EXPECT_TRUE(row.has_breaking_news);
        EXPECT_EQ(row.news_headline, "Acme wins");
        EXPECT_EQ(row.latest_news_ts, std::nullopt);  // no published time clears an earlier one
        EXPECT_EQ(row.breaking_news_keywords, (std::vector<std::string>{"FDA", "win"}));
    }
    EXPECT_EQ(d.display.alerts()[2].row->news_sentiment, 0.9f);  // absent sentiment keeps the old one
    EXPECT_EQ(d.display.alerts()[0].row->news_sentiment, std::nullopt);
    EXPECT_FALSE(d.display.alerts()[1].row->has_breaking_news);

    d.display.update_news_context("ABC", "Later", "2026-01-05T15:00:00+00:00", {}, -0.8f);
    EXPECT_EQ(d.display.alerts()[2].row->news_sentiment, -0.8f);
    EXPECT_EQ(d.display.alerts()[2].row->latest_news_ts, "2026-01-05T15:00:00+00:00");
    EXPECT_TRUE(d.display.alerts()[2].row->breaking_news_keywords.empty());
}

TEST(DisplayBuffer, NewsWithoutAnExactMatchChangesNothing) {
    CapturedDisplay d(DisplaySettings{});
    d.display.add_alert(sample_row("ABC"));
    const auto before = d.out.size();
    for (const char* symbol : {"abc", "ABC ", "ZZZ"}) {
        d.display.update_news_context(symbol, "h", std::nullopt, {"k"}, 0.1f);
    }
    EXPECT_EQ(d.out.size(), before);
    EXPECT_FALSE(d.display.alerts()[0].row->has_breaking_news);
}

}  // namespace
}  // namespace alert_monitor_tui
