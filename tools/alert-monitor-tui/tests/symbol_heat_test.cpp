// The per-symbol statistics over a scripted timeline: windows roll as the
// clock moves, the cap evicts the least recent symbol, tiers are counted
// apart, and the hottest come first.

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alert_monitor_tui/screen/sparkline.hpp"
#include "alert_monitor_tui/state/alert_rate.hpp"
#include "alert_monitor_tui/state/feed_clock.hpp"
#include "alert_monitor_tui/state/symbol_heat.hpp"
#include "support/display_fixture.hpp"

namespace alert_monitor_tui {
namespace {

using types::QualityTier;
using testing::sample_row;

constexpr std::int64_t kT0 = testing::kBaseSeconds * 1000;
constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr TierSet kAllTiers{true, true, true};

std::vector<std::string> symbols(const std::vector<HeatLine>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) out.emplace_back(line.symbol);
    return out;
}

std::vector<HeatLine> hottest(const SymbolHeat& heat, std::int64_t now, TierSet tiers = kAllTiers) {
    return heat.hottest(now, tiers, {});
}

TEST(SymbolHeat, WindowsRollWithTheClock) {
    SymbolHeat heat;
    heat.add(sample_row("AAPL", QualityTier::A), kT0);
    heat.add(sample_row("AAPL", QualityTier::B), kT0 + 2 * kMinute);
    heat.add(sample_row("AAPL", QualityTier::C), kT0 + 10 * kMinute);

    const struct {
        std::int64_t now;
        std::uint32_t m1, m5, m15;
        std::array<std::uint32_t, 3> tiers;
    } steps[] = {
        {kT0 + 10 * kMinute + kSecond, 1, 1, 3, {1, 1, 1}},
        {kT0 + 13 * kMinute, 0, 1, 3, {1, 1, 1}},
        {kT0 + 16 * kMinute, 0, 0, 2, {0, 1, 1}},  // the first alert has left the 15 minutes
        {kT0 + 18 * kMinute, 0, 0, 1, {0, 0, 1}},
    };
    for (const auto& s : steps) {
        const auto lines = hottest(heat, s.now);
        ASSERT_EQ(lines.size(), 1u) << s.now;
        EXPECT_EQ(lines[0].last_1m, s.m1) << (s.now - kT0) / kSecond;
        EXPECT_EQ(lines[0].last_5m, s.m5) << (s.now - kT0) / kSecond;
        EXPECT_EQ(lines[0].last_15m, s.m15) << (s.now - kT0) / kSecond;
        EXPECT_EQ(lines[0].by_tier, s.tiers) << (s.now - kT0) / kSecond;
    }
    EXPECT_TRUE(hottest(heat, kT0 + 26 * kMinute).empty()) << "nothing in the last 15 minutes: no line";

    // Per minute, oldest first: the alerts of minutes 0, 2 and 10 seen from minute 14.
    const auto seen = hottest(heat, kT0 + 14 * kMinute + 5 * kSecond);
    ASSERT_EQ(seen.size(), 1u);
    std::array<std::uint32_t, kHeatMinutes> expected{};
    expected[kHeatMinutes - 1 - 14] = 1;
    expected[kHeatMinutes - 1 - 12] = 1;
    expected[kHeatMinutes - 1 - 4] = 1;
    EXPECT_EQ(seen[0].per_minute, expected);
}

TEST(SymbolHeat, TheLeastRecentSymbolMakesRoomAtTheCap) {
    SymbolHeat heat(3);
    heat.add(sample_row("AAA"), kT0);
    heat.add(sample_row("BBB"), kT0 + kSecond);
    heat.add(sample_row("CCC"), kT0 + 2 * kSecond);
    heat.add(sample_row("AAA"), kT0 + 3 * kSecond);  // AAA is recent again
    heat.add(sample_row("DDD"), kT0 + 4 * kSecond);
    EXPECT_EQ(heat.size(), 3u);
    auto shown = symbols(hottest(heat, kT0 + 5 * kSecond));
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"AAA", "CCC", "DDD"}));

    // A symbol that comes back after eviction starts from nothing.
    heat.add(sample_row("BBB"), kT0 + 6 * kSecond);
    for (const auto& line : hottest(heat, kT0 + 7 * kSecond)) {
        if (line.symbol == "BBB") EXPECT_EQ(line.last_15m, 1u);
        EXPECT_NE(line.symbol, "CCC") << "CCC was the least recent";
    }

    // The newcomer takes the evicted symbol's entry: the counts left there
    // from earlier minutes are not its own, however far it runs on.
    SymbolHeat one(1);
    one.add(sample_row("OLD"), kT0);
    one.add(sample_row("OLD"), kT0 + kMinute);
    one.add(sample_row("NEW"), kT0 + 5 * kMinute);
    for (const std::int64_t now : {kT0 + 5 * kMinute, kT0 + 6 * kMinute, kT0 + 14 * kMinute}) {
        const auto lines = hottest(one, now);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].symbol, "NEW");
        EXPECT_EQ(lines[0].last_15m, 1u) << (now - kT0) / kMinute;
    }
    one.add(sample_row("NEW"), kT0 + 7 * kMinute);
    EXPECT_EQ(hottest(one, kT0 + 8 * kMinute)[0].last_15m, 2u);

    // A peer's endless symbols are kept by their first bytes.
    SymbolHeat bounded;
    bounded.add(sample_row(std::string(1000, 'X') + "1"), kT0);
    bounded.add(sample_row(std::string(1000, 'X') + "2"), kT0);
    ASSERT_EQ(bounded.size(), 1u);
    EXPECT_EQ(hottest(bounded, kT0)[0].symbol.size(), kMaxHeatSymbolBytes);
}

TEST(SymbolHeat, TiersAreCountedApart) {
    SymbolHeat heat;
    auto row = sample_row("MIX", QualityTier::A);
    row.price = 10;
    heat.add(row, kT0);
    row.tier = QualityTier::C;
    row.price = 11;
    row.alert_type = types::AlertType::lod_break;
    row.alert_type_code = "L";
    heat.add(row, kT0 + kSecond);
    heat.add(sample_row("LOW", QualityTier::C), kT0 + 2 * kSecond);

    const auto all = hottest(heat, kT0 + 3 * kSecond);
    ASSERT_EQ(symbols(all), (std::vector<std::string>{"MIX", "LOW"}));
    EXPECT_EQ(all[0].by_tier, (std::array<std::uint32_t, 3>{1, 0, 1}));
    EXPECT_EQ(all[0].last.price, 11) << "the newest alert";
    EXPECT_EQ(all[0].last.code, 'L');

    const auto a_only = hottest(heat, kT0 + 3 * kSecond, TierSet{true, false, false});
    ASSERT_EQ(symbols(a_only), (std::vector<std::string>{"MIX"})) << "a symbol with no alert of a shown tier is left out";
    EXPECT_EQ(a_only[0].last_15m, 1u);
    EXPECT_EQ(a_only[0].by_tier, (std::array<std::uint32_t, 3>{1, 0, 0}));
    EXPECT_EQ(a_only[0].last.price, 10) << "the newest alert of the tiers shown";
    EXPECT_EQ(a_only[0].last.code, 'H');
}

TEST(SymbolHeat, HottestByFiveMinutesThenNewestAndNarrowedBySymbol) {
    SymbolHeat heat;
    // OLD: 3 alerts 8 minutes ago (not in the 5 minutes); BUSY: 2 in the
    // last 5; LATE and EARLY: one each, LATE the newer.
    for (int i = 0; i < 3; ++i) heat.add(sample_row("OLD"), kT0 + i * kSecond);
    heat.add(sample_row("BUSY"), kT0 + 5 * kMinute);
    heat.add(sample_row("EARLY"), kT0 + 6 * kMinute);
    heat.add(sample_row("BUSY"), kT0 + 7 * kMinute);
    heat.add(sample_row("LATE"), kT0 + 8 * kMinute);
    const std::int64_t now = kT0 + 8 * kMinute + kSecond;
    EXPECT_EQ(symbols(hottest(heat, now)), (std::vector<std::string>{"BUSY", "LATE", "EARLY", "OLD"}));
    const auto picked = heat.hottest(now, kAllTiers, [](std::string_view s) { return s.find('L') != s.npos; });
    EXPECT_EQ(symbols(picked), (std::vector<std::string>{"LATE", "EARLY", "OLD"}));
}

TEST(AlertRate, PerMinuteOverTheLastHour) {
    AlertRate rate;
    for (int i = 0; i < 5; ++i) rate.add(kT0);
    rate.add(kT0 + 30 * kMinute);
    const auto cells = rate.per_minute(kT0 + 30 * kMinute + kSecond, 30);
    ASSERT_EQ(cells.size(), 30u);
    EXPECT_EQ(cells.back(), 1u);
    EXPECT_EQ(std::accumulate(cells.begin(), cells.end(), 0u), 1u) << "the first five are 30 minutes back";
    EXPECT_EQ(rate_picture(rate, kT0 + 30 * kMinute + kSecond, 3, true), "▁▁█ 1/min now, peak 1");
    rate.add(kT0 + 70 * kMinute);  // the first five are then past the hour
    EXPECT_EQ(rate_picture(rate, kT0 + 70 * kMinute, 60, false).substr(60), " 1/min now, peak 1");
}

TEST(FeedClock, LiveIsTheWallClockAndAReplayRunsOnItsRecordingScaled) {
    const types::Timestamp wall{testing::kBaseSeconds, 0};
    FeedClock live;
    EXPECT_EQ(live.arrived(wall, std::nullopt), kT0);
    EXPECT_EQ(live.now({testing::kBaseSeconds + 2, 500'000'000}), kT0 + 2500);

    FeedClock replay;
    replay.replaying(10);
    const types::Timestamp recorded{1000, 0};
    EXPECT_EQ(replay.arrived(wall, recorded), 1'000'000);
    EXPECT_EQ(replay.now({testing::kBaseSeconds + 3, 0}), 1'030'000) << "3 s of wall time at speed 10";
    EXPECT_EQ(replay.now(wall), 1'000'000);

    FeedClock no_waits;
    no_waits.replaying(0);
    no_waits.arrived(wall, recorded);
    EXPECT_EQ(no_waits.now({testing::kBaseSeconds + 60, 0}), 1'000'000) << "stands at the last alert played";
}

}  // namespace
}  // namespace alert_monitor_tui
