#include "alert_monitor_core/notify/rate_limiter.hpp"

#include <gtest/gtest.h>

namespace alert_monitor_core::notify {
namespace {

using namespace std::chrono_literals;
using Clock = RateLimiter::Clock;

const Clock::time_point t0 = Clock::time_point{} + 1000h;

TEST(RateLimiter, ABurstRunsTheLimitAndOneSummaryWhenTheMinuteEnds) {
    RateLimiter limiter(6);
    int ran = 0;
    for (int i = 0; i < 50; ++i) ran += limiter.admit(t0 + i * 100ms) ? 1 : 0;
    EXPECT_EQ(ran, 6);
    ASSERT_EQ(limiter.summary_due(), t0 + 1min);
    EXPECT_EQ(limiter.take_summary(t0 + 59s), 0u);
    EXPECT_EQ(limiter.take_summary(t0 + 60s), 44u);
    EXPECT_EQ(limiter.take_summary(t0 + 61s), 0u) << "a summary is taken once";
    EXPECT_FALSE(limiter.summary_due());
    // The next minute starts with the next alert and has the whole limit.
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(limiter.admit(t0 + 90s + i * 1ms));
    EXPECT_FALSE(limiter.admit(t0 + 91s));
    EXPECT_EQ(limiter.summary_due(), t0 + 90s + 1min);
}

TEST(RateLimiter, AMinuteWithinTheLimitHasNoSummary) {
    RateLimiter limiter(6);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(limiter.admit(t0 + i * 1s));
    EXPECT_FALSE(limiter.summary_due());
    EXPECT_EQ(limiter.take_summary(t0 + 5min), 0u);
}

TEST(RateLimiter, HeldBackCountsEvenWithinTheLimit) {
    RateLimiter limiter(6);
    EXPECT_TRUE(limiter.admit(t0));
    limiter.hold_back(t0 + 1s);
    EXPECT_EQ(limiter.summary_due(), t0 + 1min);
    EXPECT_EQ(limiter.take_summary(t0 + 1min), 1u);
}

TEST(RateLimiter, ASummaryNotTakenInTimeIsKeptForTheNextLook) {
    RateLimiter limiter(1);
    EXPECT_TRUE(limiter.admit(t0));
    EXPECT_FALSE(limiter.admit(t0 + 1s));
    // The next alert comes after the minute, before anyone took the summary.
    EXPECT_TRUE(limiter.admit(t0 + 2min));
    EXPECT_FALSE(limiter.admit(t0 + 2min + 1s));
    EXPECT_EQ(limiter.take_summary(t0 + 2min + 2s), 1u);
    EXPECT_EQ(limiter.take_summary(t0 + 3min), 1u);
}

}  // namespace
}  // namespace alert_monitor_core::notify
