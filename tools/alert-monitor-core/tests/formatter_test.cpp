#include "alert_monitor_core/rows/formatter.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

using namespace alert_monitor_core;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

double random_double(std::mt19937_64& rng) {
    // Every bit pattern of a finite double is equally likely: all magnitudes,
    // subnormals and both signs.
    for (;;) {
        const std::uint64_t bits = rng();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value)) return value;
    }
}

}  // namespace

TEST(FormatFixed, RoundsTheExactBinaryValueWithTiesToEven) {
    struct Case {
        double value;
        int decimals;
        const char* expected;
    };
    const Case cases[] = {
        {1.25, 1, "1.2"},     // exact tie, even digit kept
        {1.75, 1, "1.8"},     // exact tie, rounded up to the even digit
        {0.125, 2, "0.12"},
        {1.35, 1, "1.4"},     // stored as 1.35000000000000008882
        {2.675, 2, "2.67"},   // stored as 2.67499999999999982236
        {999.95, 1, "1000.0"},
        {12.0, 2, "12.00"},
        {-1.005, 2, "-1.00"},
        {-0.0, 1, "-0.0"},
        {-0.04, 1, "-0.0"},
        {1e21, 1, "1000000000000000000000.0"},
        {1e-7, 2, "0.00"},
        {kNaN, 2, "NaN"},
        {kInf, 1, "inf"},
        {-kInf, 1, "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_fixed(c.value, c.decimals), c.expected) << c.value << " to " << c.decimals;
    }
}

TEST(FormatFixed, AgreesWithTheCLibrarysExactConversion) {
    // glibc's printf converts the exact binary value and rounds half to even;
    // the tests run in the "C" locale, so its decimal point is a dot.
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> moderate(-1e7, 1e7);
    for (int i = 0; i < 20'000; ++i) {
        const double value = i % 2 ? moderate(rng) : random_double(rng);
        const int decimals = i % 4;
        char expected[400];
        std::snprintf(expected, sizeof expected, "%.*f", decimals, value);
        ASSERT_EQ(format_fixed(value, decimals), expected) << value;
    }
    // Quarter-steps are exact ties at one decimal.
    for (int q = -4000; q <= 4000; ++q) {
        const double value = q / 4.0;
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.1f", value);
        ASSERT_EQ(format_fixed(value, 1), expected) << value;
    }
}

TEST(FormatPlain, ShortestRoundTripDigitsWithoutExponent) {
    struct Case {
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {1e21, "1000000000000000000000"},
        {1e23, "100000000000000000000000"},  // not its exact value 99999999999999991611392
        {123456789012345680000.0, "123456789012345680000"},
        {-0.0, "-0"},
        {0.0, "0"},
        {0.1, "0.1"},
        {1e-7, "0.0000001"},
        {123.456, "123.456"},
        {2.0, "2"},
        {1.5, "1.5"},
        {-2500.0, "-2500"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.234567, "1.234567"},
        {9007199254740993.0, "9007199254740992"},
        {kNaN, "NaN"},
        {-kNaN, "NaN"},
        {kInf, "inf"},
        {-kInf, "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_plain(c.value), c.expected) << c.value;
    }
}

TEST(FormatPlain, ExtremesAreWrittenInFull) {
    const std::string max = format_plain(std::numeric_limits<double>::max());
    EXPECT_EQ(max, "17976931348623157" + std::string(292, '0'));
    const std::string tiny = format_plain(std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(tiny, "0." + std::string(323, '0') + "5");
}

TEST(FormatPlain, EveryFiniteDoubleReadsBackExactly) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20'000; ++i) {
        const double value = random_double(rng);
        const std::string text = format_plain(value);
        ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
        ASSERT_EQ(std::signbit(std::strtod(text.c_str(), nullptr)), std::signbit(value)) << text;
        // Shortest means at most 17 significant digits; the rest are zeros.
        const auto first = text.find_first_of("123456789");
        const auto last = text.find_last_of("123456789");
        std::size_t significant = last - first + 1;
        if (text.find('.') > first && text.find('.') < last) --significant;
        ASSERT_LE(significant, 17u) << text;
    }
}

TEST(CountTexts, FormatFloatSteps) {
    struct Case {
        std::int64_t value;
        const char* expected;
    };
    const Case cases[] = {
        {999, "999"},
        {1000, "1K"},
        {1500, "1.5K"},
        {12345, "12.345K"},
        {999999, "999.999K"},
        {1000000, "1.0M"},
        {12345678, "12.3M"},
        {999999999, "1000.0M"},  // the rounding carries past the step
        {1000000000, "1.0B"},
        {1250000000, "1.2B"},    // 1.25 is an exact tie: even digit
        {1350000000, "1.4B"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036.9B"},
        {0, "0"},
        {-5, "-5"},
        {-5000000, "-5000000"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_float(c.value), c.expected) << c.value;
}

TEST(CountTexts, VolumeHasNoBillionsStep) {
    struct Case {
        std::int64_t value;
        const char* expected;
    };
    const Case cases[] = {
        {2500000000, "2500.0M"}, {999, "999"}, {1000, "1K"}, {1001, "1.001K"},
        {1000000, "1.0M"},       {-42, "-42"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_volume(c.value), c.expected) << c.value;
}

TEST(CountTexts, MarketCapRoundsOnlyTheBillions) {
    struct Case {
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {999.5, "$999.5"},
        {1000, "$1K"},
        {1234567, "$1.234567M"},
        {999999.5, "$999.9995K"},
        {5000000000, "$5.0B"},
        {1250000000, "$1.2B"},
        {0, "$0"},
        {-2500, "$-2500"},
        {kNaN, "$NaN"},  // fails every threshold
    };
    for (const auto& c : cases) EXPECT_EQ(format_market_cap(c.value), c.expected) << c.value;
}

TEST(CountTexts, FloatSharesWithShortInterest) {
    EXPECT_EQ(format_float_shares(12345678, 4.56), "12.3M(4.56%)");
    EXPECT_EQ(format_float_shares(12345678, std::nullopt), "12.3M");
    EXPECT_EQ(format_float_shares(500, 0.1), "500(0.1%)");
    EXPECT_EQ(format_float_shares(2000000000, 20.0), "2.0B(20%)");
}
