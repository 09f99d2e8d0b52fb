// The two small texts of time and heat: an age in at most five cells, and
// counts as bars scaled to the largest.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alert_monitor_tui/screen/age_text.hpp"
#include "alert_monitor_tui/screen/sparkline.hpp"

namespace alert_monitor_tui {
namespace {

// The rows sit on both sides of each change of form: 59 and 60, 3599 and 3600, 359999 and 360000
// (100 hours). In between, 192 is 3 * 60 + 12.
TEST(AgeText, Table) {
    const struct {
        std::int64_t seconds;
        const char* text;
    } cases[] = {
        {-5, "0s"},        {0, "0s"},         {4, "4s"},         {59, "59s"},        {60, "1m00s"},
        {192, "3m12s"},    {3599, "59m59s"},  {3600, "1h00m"},   {3900, "1h05m"},    {359999, "99h59m"},
        {360000, ">99h"},  {INT64_MAX, ">99h"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(age_text(c.seconds), c.text) << c.seconds;
        EXPECT_LE(age_text(c.seconds).size(), 8u) << "the time column has 8 cells";
    }
}

// The expected bars fit rounding up: 1 of 1000 still rises above the bar for zero. In the last
// row, half the largest gives 3.5 of 7 steps, so 4, and just under 2 of the 4 ASCII steps, so 2.
// Multiplying such counts needs more than 32 bits.
TEST(Sparkline, ScalingTable) {
    const struct {
        const char* name;
        std::vector<std::uint32_t> counts;
        const char* unicode;
        const char* ascii;
    } cases[] = {
        {"nothing", {}, "", ""},
        {"all zero", {0, 0, 0}, "▁▁▁", "___"},
        {"one spike", {0, 0, 9, 0}, "▁▁█▁", "__#_"},
        {"flat", {3, 3, 3}, "███", "###"},
        {"a single alert beside a flood is not none", {1, 1000}, "▂█", ".#"},
        {"steps", {0, 1, 2, 3, 4, 5, 6, 7}, "▁▂▃▄▅▆▇█", "_.--==##"},
        {"counts near the 32-bit limit", {UINT32_MAX, UINT32_MAX / 2}, "█▅", "#-"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sparkline(c.counts, true), c.unicode) << c.name;
        EXPECT_EQ(sparkline(c.counts, false), c.ascii) << c.name;
    }
}

}  // namespace
}  // namespace alert_monitor_tui
