// parse_rfc3339: the accepted grammar and the instant each text names.

#include <gtest/gtest.h>

#include "types/timestamp.hpp"

namespace {

using types::Timestamp;

TEST(ParseRfc3339, OffsetsAndFractionsGiveTheUtcInstant) {
    struct Case {
        const char* text;
        Timestamp expected;
    };
    // The offset is subtracted to reach UTC: 14:30 at +01:00 is 13:30Z, 3600 below 1767623400. The
    // widest offset, 23:59, is 86340 seconds, which carries the first and last four-digit years
    // past their ends. Before 1970 the fraction still counts forward, so 23:59:59.25 is -1 plus
    // 250'000'000 nanos. Second 60 gives the same instant as the following midnight.
    const Case cases[] = {
        {"1970-01-01T00:00:00Z", {0, 0}},
        {"2026-01-05T14:30:00Z", {1767623400, 0}},
        {"2026-01-05T14:30:00z", {1767623400, 0}},
        {"2026-01-05t14:30:00+00:00", {1767623400, 0}},
        {"2026-01-05 14:30:00-00:00", {1767623400, 0}},
        {"2026-01-05T09:30:00-05:00", {1767623400, 0}},
        {"2026-01-06T00:00:00+09:30", {1767623400, 0}},
        {"2026-01-05T14:30:00.5Z", {1767623400, 500'000'000}},
        {"2026-01-05T14:30:00.000000001Z", {1767623400, 1}},
        {"2026-01-05T14:30:00.123456789+01:00", {1767619800, 123'456'789}},
        {"2024-02-29T23:59:59Z", {1709251199, 0}},
        {"1969-12-31T23:59:59.25Z", {-1, 250'000'000}},
        {"0000-01-01T00:00:00+23:59", {-62167305540, 0}},  // before year 0 in UTC
        {"9999-12-31T23:59:59-23:59", {253402387139, 0}},  // after year 9999 in UTC
        {"2016-12-31T23:59:60Z", {1483228800, 0}},         // leap second
    };
    for (const auto& c : cases) {
        auto parsed = types::parse_rfc3339(c.text);
        // A failure ends the test here, so the result is not dereferenced without a value; error()
        // is evaluated only for the failure message.
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

TEST(ParseRfc3339, MalformedTextsAreRejected) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Many rows sit just beyond an accepted form: ten fraction digits against nine, second 61
    // against 60, offset 24:00 against 23:59, 29 February in 2023 against 2024. Text that stops
    // inside the offset (+01) is premature, whereas a missing colon (+0100) is an invalid
    // character.
    const Case cases[] = {
        {"", "premature end of input"},
        {"2026-01-05", "no time after the date (THH:MM:SS)"},
        {"2026-01-05T14:30:00", "no UTC offset after the time (Z or +HH:MM)"},
        {"2026-01-05T14:30Z", "input contains invalid characters"},
        {"2026-01-05T14:30:00.Z", "input contains invalid characters"},
        {"2026-01-05T14:30:00.1234567891Z", "input contains invalid characters"},
        {"2026-01-05T14:30:00+0100", "input contains invalid characters"},
        {"2026-01-05T14:30:00+01", "premature end of input"},
        {"2026-01-05T14:30:00Z ", "trailing input"},
        {"2026-1-05T14:30:00Z", "input contains invalid characters"},
        {"+2026-01-05T14:30:00Z", "input contains invalid characters"},
        {"2026-13-05T14:30:00Z", "input is out of range"},
        {"2023-02-29T00:00:00Z", "input is out of range"},
        {"2026-01-00T00:00:00Z", "input is out of range"},
        {"2026-01-05T24:00:00Z", "input is out of range"},
        {"2026-01-05T14:60:00Z", "input is out of range"},
        {"2026-01-05T14:30:61Z", "input is out of range"},
        {"2026-01-05T14:30:00+24:00", "input is out of range"},
    };
    for (const auto& c : cases) {
        auto parsed = types::parse_rfc3339(c.text);
        ASSERT_FALSE(parsed) << c.text;
        // The message is compared as well as the failure, so rewording an error in the parser
        // means updating this table.
        EXPECT_EQ(parsed.error(), c.error) << c.text;
    }
}

}  // namespace
