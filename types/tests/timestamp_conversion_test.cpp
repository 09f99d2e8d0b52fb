/*
 * Checks the conversions from a seconds-plus-nanos timestamp to calendar fields, to RFC 3339 text
 * in UTC, and to a local value that pairs the instant with a UTC offset. Tables of hand-picked
 * instants cover leap days, signed and wide years, the ends of the 64-bit range and zone changes,
 * while a randomised test compares results with gmtime_r. The local tests change TZ, which belongs
 * to the whole process, so they share a fixture that restores it after each test.
 */
#include "types/timestamp.hpp"

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace types;

namespace {

// The year gets no padding, so year 0 reads "0-01-01", unlike the four-digit form that
// to_rfc3339_utc gives. Nanos fill nine digits, so 250'000'000 becomes .250000000.
std::string civil_text(const CivilTime& c) {
    return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}.{:09}", c.year, c.month, c.day, c.hour, c.minute, c.second,
                       c.nanos);
}

constexpr std::int64_t k2026_01_05_1430 = 1'767'623'400;  // 2026-01-05T14:30:00Z
constexpr std::int64_t kYear0 = -62'167'219'200;          // 0000-01-01T00:00:00Z
constexpr std::int64_t kYear10000 = 253'402'300'800;      // 10000-01-01T00:00:00Z

}  // namespace

TEST(CivilTime, CalendarFieldsAtAnOffset) {
    struct Case {
        std::int64_t seconds;
        std::uint32_t nanos;
        std::int32_t offset;
        const char* expected;
    };
    // Nanos count forward from the second even before 1970: -1 with 999'999'999 is one nanosecond
    // before the epoch. The offset is added to reach the wall clock, so kYear0 with offset -1
    // lands on the last second of year -1. In the last two rows a plain 64-bit sum of seconds and
    // offset would overflow, yet the expected date still moves by exactly one day.
    const Case cases[] = {
        {0, 0, 0, "1970-01-01T00:00:00.000000000"},
        {-1, 999'999'999, 0, "1969-12-31T23:59:59.999999999"},
        {k2026_01_05_1430, 250'000'000, 0, "2026-01-05T14:30:00.250000000"},
        {0, 0, -3600, "1969-12-31T23:00:00.000000000"},
        {0, 0, 5 * 3600 + 1800, "1970-01-01T05:30:00.000000000"},
        {951'782'400, 0, 0, "2000-02-29T00:00:00.000000000"},    // 400-year leap day
        {-2'203'891'200, 0, 0, "1900-03-01T00:00:00.000000000"},  // 1900 has no Feb 29
        {1'709'164'800, 0, 0, "2024-02-29T00:00:00.000000000"},
        {kYear0, 0, 0, "0-01-01T00:00:00.000000000"},
        {kYear0, 0, -1, "-1-12-31T23:59:59.000000000"},
        {kYear10000 - 1, 0, 0, "9999-12-31T23:59:59.000000000"},
        {kYear10000 - 3600, 0, 3600, "10000-01-01T00:00:00.000000000"},
        // The ends of the 64-bit range, with offsets that push past them.
        {std::numeric_limits<std::int64_t>::max(), 0, 0, "292277026596-12-04T15:30:07.000000000"},
        {std::numeric_limits<std::int64_t>::min(), 0, 0, "-292277022657-01-27T08:29:52.000000000"},
        {std::numeric_limits<std::int64_t>::max(), 0, 86'400, "292277026596-12-05T15:30:07.000000000"},
        {std::numeric_limits<std::int64_t>::min(), 0, -86'400, "-292277022657-01-26T08:29:52.000000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(civil_text(civil_time(Timestamp{c.seconds, c.nanos}, c.offset)), c.expected)
            << c.seconds << " at offset " << c.offset;
    }
}

TEST(CivilTime, AgreesWithTheCLibraryOverTenThousandYears) {
    // The fixed seed makes repeated runs of one build draw the same pairs.
    std::mt19937_64 rng(20261215);
    // 400 * 366 is 146'400 days, slightly more than the 146'097 of a full Gregorian cycle, so the
    // years before 0 get a whole cycle too.
    std::uniform_int_distribution<std::int64_t> seconds(kYear0 - 400LL * 366 * 86'400, kYear10000 + 86'400);
    std::uniform_int_distribution<std::int32_t> offset(-86'399, 86'399);
    for (int i = 0; i < 20'000; ++i) {
        const std::int64_t s = seconds(rng);
        const std::int32_t off = offset(rng);
        const std::time_t shifted = static_cast<std::time_t>(s + off);
        std::tm tm{};
        // A failed call leaves no converted date in tm, so the test stops before comparing fields.
        ASSERT_NE(::gmtime_r(&shifted, &tm), nullptr);
        const CivilTime c = civil_time(Timestamp{s, 0}, off);
        // tm_year counts from 1900 and tm_mon from 0, hence the added 1900 here and 1 below.
        ASSERT_EQ(c.year, tm.tm_year + 1900LL) << s << " " << off;
        ASSERT_EQ(c.month, static_cast<unsigned>(tm.tm_mon + 1)) << s << " " << off;
        ASSERT_EQ(c.day, static_cast<unsigned>(tm.tm_mday)) << s << " " << off;
        ASSERT_EQ(c.hour, static_cast<unsigned>(tm.tm_hour)) << s << " " << off;
        ASSERT_EQ(c.minute, static_cast<unsigned>(tm.tm_min)) << s << " " << off;
        ASSERT_EQ(c.second, static_cast<unsigned>(tm.tm_sec)) << s << " " << off;
    }
}

TEST(Rfc3339Writer, FractionOnlyWhenNonZeroInThreeSixOrNineDigits) {
    struct Case {
        std::int64_t seconds;
        std::uint32_t nanos;
        const char* expected;
    };
    // The fraction takes the shortest of three, six or nine digits that loses nothing: 250'000
    // nanos needs six (.000250), 100 nanos needs nine (.000000100).
    const Case cases[] = {
        {k2026_01_05_1430, 0, "2026-01-05T14:30:00+00:00"},
        {k2026_01_05_1430, 250'000'000, "2026-01-05T14:30:00.250+00:00"},
        {k2026_01_05_1430, 1'000'000, "2026-01-05T14:30:00.001+00:00"},
        {k2026_01_05_1430, 250'000, "2026-01-05T14:30:00.000250+00:00"},
        {k2026_01_05_1430, 1'000, "2026-01-05T14:30:00.000001+00:00"},
        {k2026_01_05_1430, 123'456'789, "2026-01-05T14:30:00.123456789+00:00"},
        {k2026_01_05_1430, 100, "2026-01-05T14:30:00.000000100+00:00"},
        {k2026_01_05_1430, 999'999'999, "2026-01-05T14:30:00.999999999+00:00"},
        {-1, 500'000'000, "1969-12-31T23:59:59.500+00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_rfc3339_utc(Timestamp{c.seconds, c.nanos}), c.expected);
    }
}

TEST(Rfc3339Writer, YearsOutsideFourDigitsKeepTheirSign) {
    // 0000-01-01T00:30:00+01:00 is 23:30 on the last day of year -1 in UTC;
    // 9999-12-31T23:30:00-01:00 is already in year 10000.
    EXPECT_EQ(to_rfc3339_utc(Timestamp{kYear0 + 1800 - 3600, 0}), "-0001-12-31T23:30:00+00:00");
    EXPECT_EQ(to_rfc3339_utc(Timestamp{kYear10000 - 1800 + 3600, 0}), "+10000-01-01T00:30:00+00:00");
    EXPECT_EQ(to_rfc3339_utc(Timestamp{kYear0, 0}), "0000-01-01T00:00:00+00:00");
    EXPECT_EQ(to_rfc3339_utc(Timestamp{kYear10000 - 1, 0}), "9999-12-31T23:59:59+00:00");
    // This is 365 days before kYear0, as year -1 is not a leap year. The minus sign comes on top
    // of the four padded digits.
    EXPECT_EQ(to_rfc3339_utc(Timestamp{-62'198'755'200, 0}), "-0001-01-01T00:00:00+00:00");
}

// Sets TZ for one test and puts the previous value back afterwards.
class LocalZone : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied because a later setenv may invalidate the pointer from getenv. If TZ
        // was unset, saved_ stays empty and TearDown removes the variable.
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
    }
    // GoogleTest runs this even after a failed ASSERT, so the test's zone does not leak into later
    // ones.
    void TearDown() override {
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    // Call this before converting. The explicit tzset matters because POSIX does not require
    // localtime_r to reread TZ.
    static void use_zone(const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }

private:
    std::optional<std::string> saved_;
};

TEST_F(LocalZone, OffsetFollowsTheZoneRulesAtThatInstantAndKeepsTheInstant) {
    struct Case {
        const char* zone;
        std::int64_t seconds;
        std::int32_t offset;
    };
    // Each New York change is probed on both sides: one second before the March instant the offset
    // is still -18000, at the instant it is -14400. The zone names need a time zone database on
    // the host.
    const Case cases[] = {
        {"UTC", k2026_01_05_1430, 0},
        {"America/New_York", k2026_01_05_1430, -5 * 3600},
        {"America/New_York", 1'782'916'200, -4 * 3600},  // 2026-07-01T14:30:00Z
        // Spring forward at 2026-03-08T07:00:00Z, fall back at 2026-11-01T06:00:00Z.
        {"America/New_York", 1'772'953'200 - 1, -5 * 3600},
        {"America/New_York", 1'772'953'200, -4 * 3600},
        {"America/New_York", 1'793'512'800 - 1, -4 * 3600},
        {"America/New_York", 1'793'512'800, -5 * 3600},
        {"Asia/Kolkata", k2026_01_05_1430, 5 * 3600 + 1800},
        // Before the zone's first rule: local mean time, not a whole hour.
        {"America/New_York", -2'717'668'800, -(4 * 3600 + 56 * 60 + 2)},  // 1883-11-18T12:00:00Z
    };
    for (const auto& c : cases) {
        use_zone(c.zone);
        // The fraction is non-zero because zero nanos would look the same whether kept or dropped.
        const Timestamp t{c.seconds, 123'000'000};
        const LocalDateTime local = to_local(t);
        EXPECT_EQ(local.instant, t) << c.zone << " " << c.seconds;
        EXPECT_EQ(local.utc_offset_seconds, c.offset) << c.zone << " " << c.seconds;
    }
}

TEST_F(LocalZone, CalendarFieldsOfALocalValueAreTheWallClock) {
    use_zone("America/New_York");
    const LocalDateTime local = to_local(Timestamp{k2026_01_05_1430, 0});
    EXPECT_EQ(civil_text(civil_time(local)), "2026-01-05T09:30:00.000000000");
}

TEST_F(LocalZone, InstantsTheCLibraryCannotPlaceAreShownInUtc) {
    // With a zone that is not at UTC, an offset of 0 shows the fallback rather than the zone's own
    // rule. The years at these extremes do not fit the int tm_year.
    use_zone("America/New_York");
    for (const std::int64_t s : {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}) {
        const LocalDateTime local = to_local(Timestamp{s, 0});
        EXPECT_EQ(local.instant.seconds, s);
        EXPECT_EQ(local.utc_offset_seconds, 0);
    }
}
