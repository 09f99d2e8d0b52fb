#include "alert_monitor_core/rows/alert_row.hpp"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace alert_monitor_core;
using types::AlertType;
using types::Timestamp;

namespace {

constexpr std::int64_t kAlertSeconds = 1'767'623'400;  // 2026-01-05T14:30:00Z, 09:30 in New York
constexpr Timestamp kAlertTime{kAlertSeconds, 100'000'000};

// `nanos` before (negative: after) the alert time.
Timestamp before_alert(std::int64_t nanos) {
    const std::int64_t total = kAlertTime.seconds * 1'000'000'000 + kAlertTime.nanos - nanos;
    const std::int64_t seconds = total >= 0 ? total / 1'000'000'000 : (total - 999'999'999) / 1'000'000'000;
    return Timestamp{seconds, static_cast<std::uint32_t>(total - seconds * 1'000'000'000)};
}

constexpr std::int64_t kSecond = 1'000'000'000;

types::EnrichedAlert enriched_with(types::AlertDetails details, double price = 10.5) {
    types::EnrichedAlert e;
    e.quality_tier = types::QualityTier::B;
    e.alert.symbol = "ABCD";
    e.alert.timestamp = kAlertTime;
    e.alert.alert_type = AlertType::hod_break;
    e.alert.price = price;
    e.alert.volume = 2'500'000'000;
    e.alert.volume_ratio = 3.5;
    e.alert.session = types::TradingSession::regular;
    e.alert.details = std::move(details);
    return e;
}

types::HodBreak hod_break(std::uint32_t break_count, std::optional<Timestamp> first_break = std::nullopt) {
    types::HodBreak d;
    d.previous_hod = 10.0;
    d.percent_above_hod = 5.0;
    d.break_count = break_count;
    d.first_break_ts = first_break;
    return d;
}

// Rows hold local date-times: fix the zone so that the conversion shows.
class AlertRowConversion : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) saved_tz_ = tz;
        ::setenv("TZ", "America/New_York", 1);
        ::tzset();
    }
    void TearDown() override {
        if (saved_tz_) {
            ::setenv("TZ", saved_tz_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::optional<std::string> saved_tz_;
};

}  // namespace

TEST_F(AlertRowConversion, LabelsComeFromTheAlertTypeAlone) {
    struct Case {
        AlertType type;
        const char* code;
        const char* display;
    };
    const Case cases[] = {
        {AlertType::hod_break, "H", "HOD Break"},
        {AlertType::lod_break, "L", "LOD Break"},
        {AlertType::volume_acceleration, "V", "Volume Accel"},
        {AlertType::top_reversal, "T", "Top Reversal"},
        {AlertType::bottom_reversal, "B", "Bottom Reversal"},
    };
    for (const auto& c : cases) {
        // The details stay a HOD break: labels and figures are not reconciled.
        auto e = enriched_with(hod_break(1));
        e.alert.alert_type = c.type;
        const AlertRow row = AlertRow::from_enriched(e);
        EXPECT_EQ(row.alert_type, c.type);
        EXPECT_EQ(row.alert_type_code, c.code);
        EXPECT_EQ(row.alert_type_display, c.display);
        EXPECT_EQ(row.details, "Lvl: $10.00");
        EXPECT_EQ(row.move_amount, 0.5);
    }
}

TEST_F(AlertRowConversion, MoveFiguresAndDetailsTextByDetailsKind) {
    types::LodBreak lod;
    lod.previous_lod = 10.0;
    lod.percent_below_lod = 5.0;
    types::VolumeAcceleration accel;
    accel.acceleration_ratio = 2.5;
    accel.price_change_pct = 3.25;
    types::VolumeAcceleration accel_without_change;
    accel_without_change.acceleration_ratio = 2.25;
    types::TopReversal top;
    top.hod = 20.0;
    top.gain_from_recent_low_pct = 12.0;
    top.signals = {"rsi_divergence", "volume_climax"};
    types::BottomReversal bottom;
    bottom.lod = 10.0;
    bottom.decline_from_recent_high_pct = 8.0;
    bottom.signals = {"hammer"};
    types::BottomReversal bottom_without_signals = bottom;
    bottom_without_signals.signals.clear();
    types::HodBreak hod = hod_break(1);
    hod.previous_hod = 9.995;  // stored just below 9.995

    struct Case {
        const char* name;
        types::AlertDetails details;
        double price;
        double move_amount;
        double move_percent;
        const char* text;
        std::vector<std::string> signals;
    };
    const Case cases[] = {
        {"hod", hod, 10.5, 10.5 - 9.995, 5.0, "Lvl: $9.99", {}},
        {"lod", lod, 9.5, -0.5, -5.0, "Lvl: $10.00", {}},
        {"volume", accel, 10.5, 0.0, 3.25, "2.5x accel", {}},
        {"volume, no price change", accel_without_change, 10.5, 0.0, 0.0, "2.2x accel", {}},
        {"top", top, 19.0, -1.0, 12.0, "2 signals", top.signals},
        {"bottom", bottom, 10.5, -0.5, -8.0, "1 signals", bottom.signals},
        {"bottom, no signals", bottom_without_signals, 10.5, -0.5, -8.0, "0 signals", {}},
    };
    for (const auto& c : cases) {
        const AlertRow row = AlertRow::from_enriched(enriched_with(c.details, c.price));
        EXPECT_EQ(row.move_amount, c.move_amount) << c.name;
        if (c.move_amount == 0.0) {
            EXPECT_FALSE(std::signbit(row.move_amount)) << c.name;
        }
        EXPECT_EQ(row.move_percent, c.move_percent) << c.name;
        EXPECT_EQ(row.details, c.text) << c.name;
        EXPECT_EQ(row.reversal_signals, c.signals) << c.name;
        EXPECT_EQ(row.price, c.price) << c.name;
    }
}

TEST_F(AlertRowConversion, LodBreakAtItsLevelMovesByNegativeZero) {
    types::LodBreak lod;
    lod.previous_lod = 10.0;
    const AlertRow row = AlertRow::from_enriched(enriched_with(lod, 10.0));
    EXPECT_EQ(row.move_amount, 0.0);
    EXPECT_TRUE(std::signbit(row.move_amount));
}

TEST_F(AlertRowConversion, BreakFieldsBelongToHodBreaksOnly) {
    types::HodBreak hod = hod_break(3, before_alert(90 * kSecond));
    hod.acceleration_ratio = 1.8;
    auto e = enriched_with(hod);
    e.previous_close = 10.0;
    AlertRow row = AlertRow::from_enriched(e);
    EXPECT_EQ(row.break_count, 3u);
    EXPECT_EQ(row.acceleration_ratio, 1.8);
    EXPECT_EQ(row.break_velocity, 2.0);
    EXPECT_EQ(row.move_from_close, 5.0);

    // The same facts in other kinds leave all four empty.
    types::LodBreak lod;
    lod.break_count = 3;
    lod.first_break_ts = before_alert(90 * kSecond);
    types::VolumeAcceleration accel;
    accel.acceleration_ratio = 2.5;
    types::TopReversal top;
    top.hod_breaks = 3;
    types::BottomReversal bottom;
    bottom.lod_breaks = 3;
    for (const types::AlertDetails& details : {types::AlertDetails{lod}, types::AlertDetails{accel},
                                               types::AlertDetails{top}, types::AlertDetails{bottom}}) {
        e.alert.details = details;
        row = AlertRow::from_enriched(e);
        EXPECT_FALSE(row.break_count) << details.index();
        EXPECT_FALSE(row.acceleration_ratio) << details.index();
        EXPECT_FALSE(row.break_velocity) << details.index();
        EXPECT_FALSE(row.move_from_close) << details.index();
    }
}

TEST_F(AlertRowConversion, BreakVelocityCountsWholeSecondsSinceTheFirstBreak) {
    struct Case {
        const char* name;
        std::uint32_t break_count;
        std::optional<Timestamp> first_break;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"a single break", 1, before_alert(90 * kSecond), std::nullopt},
        {"90 s", 3, before_alert(90 * kSecond), 2.0},
        {"two breaks in a minute", 2, before_alert(60 * kSecond), 2.0},
        {"30.9 s truncated to 30", 3, before_alert(30 * kSecond + 900'000'000), 6.0},
        {"59.999999999 s truncated to 59", 3, before_alert(60 * kSecond - 1), 3.0 / (59 / 60.0)},
        {"1 s", 3, before_alert(kSecond), 180.0},
        {"same instant", 3, kAlertTime, std::nullopt},
        {"same second after truncation", 3, before_alert(999'999'999), std::nullopt},
        {"first break after the alert", 3, before_alert(-10 * kSecond), std::nullopt},
        {"first break just after the alert", 3, before_alert(-500'000'000), std::nullopt},
        {"no first break", 3, std::nullopt, std::nullopt},
        {"far past, no overflow", 3, Timestamp{std::numeric_limits<std::int64_t>::min(), 0}, std::nullopt},
    };
    for (const auto& c : cases) {
        const AlertRow row = AlertRow::from_enriched(enriched_with(hod_break(c.break_count, c.first_break)));
        EXPECT_EQ(row.break_velocity, c.expected) << c.name;
    }
}

TEST_F(AlertRowConversion, MoveFromCloseNeedsAPositiveClose) {
    struct Case {
        std::optional<double> previous_close;
        double price;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {10.0, 11.0, 10.0},
        {20.0, 15.0, -25.0},
        {0.0, 11.0, std::nullopt},
        {-5.0, 11.0, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), 11.0, std::nullopt},
        {std::nullopt, 11.0, std::nullopt},
    };
    for (const auto& c : cases) {
        auto e = enriched_with(hod_break(1), c.price);
        e.previous_close = c.previous_close;
        EXPECT_EQ(AlertRow::from_enriched(e).move_from_close, c.expected) << c.previous_close.value_or(-1);
    }
}

TEST_F(AlertRowConversion, TimesAreShownInTheLocalZone) {
    const Timestamp bar{kAlertSeconds - 60, 0};
    types::HodBreak hod = hod_break(1);
    hod.bar_timestamp = bar;
    types::LodBreak lod;
    lod.bar_timestamp = bar;
    types::VolumeAcceleration accel;
    accel.bar_timestamp = bar;
    for (const types::AlertDetails& details :
         {types::AlertDetails{hod}, types::AlertDetails{lod}, types::AlertDetails{accel}}) {
        const AlertRow row = AlertRow::from_enriched(enriched_with(details));
        ASSERT_TRUE(row.bar_timestamp) << details.index();
        EXPECT_EQ(row.bar_timestamp->instant, bar);
        EXPECT_EQ(row.bar_timestamp->utc_offset_seconds, -5 * 3600);
    }
    // Reversals carry no bar time; a HOD break without one stays empty.
    EXPECT_FALSE(AlertRow::from_enriched(enriched_with(types::TopReversal{})).bar_timestamp);
    EXPECT_FALSE(AlertRow::from_enriched(enriched_with(types::BottomReversal{})).bar_timestamp);
    EXPECT_FALSE(AlertRow::from_enriched(enriched_with(hod_break(1))).bar_timestamp);

    auto e = enriched_with(hod_break(1));
    e.reverse_split_date = Timestamp{kAlertSeconds - 86'400, 0};
    const AlertRow row = AlertRow::from_enriched(e);
    EXPECT_EQ(row.timestamp.instant, kAlertTime);
    EXPECT_EQ(row.timestamp.utc_offset_seconds, -5 * 3600);
    EXPECT_EQ(row.reverse_split_date, e.reverse_split_date);  // stays a UTC instant
}

TEST_F(AlertRowConversion, EnrichmentTextsAndCopies) {
    auto e = enriched_with(hod_break(1));
    e.quality_tier = types::QualityTier::A;
    e.float_shares = 12'345'678;
    e.short_percent = 4.56;
    e.market_cap = 1'234'567.0;
    e.country = "US";
    e.company_name = "Abcd Corp";
    e.sector = "Technology";
    e.industry = "Software";
    e.alert.data_source = "feed";
    e.news_sentiment = 0.75f;
    e.news_headline = "Abcd wins contract";
    e.subscription_type = "premium";
    e.has_breaking_news = true;
    e.breaking_news_keywords = std::vector<std::string>{"contract", "fda"};
    e.latest_news_ts = Timestamp{kAlertSeconds, 250'000'000};

    const AlertRow row = AlertRow::from_enriched(e);
    EXPECT_EQ(row.symbol, "ABCD");
    EXPECT_EQ(row.volume, 2'500'000'000);
    EXPECT_EQ(row.volume_display, "2500.0M");
    EXPECT_EQ(row.volume_ratio, 3.5);
    EXPECT_EQ(row.tier, types::QualityTier::A);
    EXPECT_EQ(row.tier_display, "A");
    EXPECT_EQ(row.float_display, "12.3M(4.56%)");
    EXPECT_EQ(row.float_shares, 12'345'678);
    EXPECT_EQ(row.short_percent, 4.56);
    EXPECT_EQ(row.market_cap_display, "$1.234567M");
    EXPECT_EQ(row.country, "US");
    EXPECT_EQ(row.company_name, "Abcd Corp");
    EXPECT_EQ(row.sector, "Technology");
    EXPECT_EQ(row.industry, "Software");
    EXPECT_EQ(row.data_source, "feed");
    EXPECT_EQ(row.news_sentiment, 0.75f);
    EXPECT_EQ(row.news_headline, "Abcd wins contract");
    EXPECT_EQ(row.subscription_type, "premium");
    EXPECT_TRUE(row.has_breaking_news);
    EXPECT_EQ(row.breaking_news_keywords, (std::vector<std::string>{"contract", "fda"}));
    EXPECT_EQ(row.latest_news_ts, "2026-01-05T14:30:00.250+00:00");
}

TEST_F(AlertRowConversion, AbsentEnrichmentLeavesFieldsEmpty) {
    auto e = enriched_with(hod_break(1));
    e.short_percent = 4.56;  // without float shares there is no float text
    const AlertRow row = AlertRow::from_enriched(e);
    EXPECT_FALSE(row.float_display);
    EXPECT_FALSE(row.float_shares);
    EXPECT_EQ(row.short_percent, 4.56);
    EXPECT_FALSE(row.market_cap_display);
    EXPECT_FALSE(row.has_breaking_news);
    EXPECT_TRUE(row.breaking_news_keywords.empty());
    EXPECT_FALSE(row.latest_news_ts);
    EXPECT_FALSE(row.country);
    EXPECT_FALSE(row.data_source);
    EXPECT_FALSE(row.news_sentiment);

    e.has_breaking_news = false;
    e.float_shares = 999;
    e.latest_news_ts = Timestamp{kAlertSeconds, 0};
    const AlertRow other = AlertRow::from_enriched(e);
    EXPECT_FALSE(other.has_breaking_news);
    EXPECT_EQ(other.float_display, "999(4.56%)");
    EXPECT_EQ(other.latest_news_ts, "2026-01-05T14:30:00+00:00");
}

TEST_F(AlertRowConversion, VerdictIsNeutralWithoutEvaluationAndCopiedWithIt) {
    types::EvaluatedAlert v;
    v.enriched = enriched_with(hod_break(1));
    v.recommendation = types::TradeRecommendation::TAKE;
    v.confidence_score = 0.87;
    v.total_points = 42;
    v.historical_win_rate = 0.61;
    v.sample_size = 120;
    v.reasoning = {"strong volume", "clean break"};
    v.evaluation_latency_us = 350;

    const AlertRow neutral = AlertRow::from_enriched(v.enriched);
    EXPECT_EQ(neutral.recommendation, types::TradeRecommendation::CAUTION);
    EXPECT_EQ(neutral.confidence_score, 0.0);
    EXPECT_FALSE(neutral.historical_win_rate);
    EXPECT_FALSE(neutral.sample_size);
    EXPECT_TRUE(neutral.reasoning.empty());

    const AlertRow row = AlertRow::from_evaluated(v);
    EXPECT_EQ(row.recommendation, types::TradeRecommendation::TAKE);
    EXPECT_EQ(row.confidence_score, 0.87);
    EXPECT_EQ(row.historical_win_rate, 0.61);
    EXPECT_EQ(row.sample_size, 120);
    EXPECT_EQ(row.reasoning, v.reasoning);
    // Everything else is the enrichment's row.
    EXPECT_EQ(row.details, neutral.details);
    EXPECT_EQ(row.timestamp, neutral.timestamp);
    EXPECT_EQ(row.volume_display, neutral.volume_display);

    v.recommendation = types::TradeRecommendation::PASS;
    v.historical_win_rate.reset();
    v.sample_size.reset();
    v.reasoning.clear();
    const AlertRow pass = AlertRow::from_evaluated(v);
    EXPECT_EQ(pass.recommendation, types::TradeRecommendation::PASS);
    EXPECT_FALSE(pass.historical_win_rate);
    EXPECT_FALSE(pass.sample_size);
    EXPECT_TRUE(pass.reasoning.empty());
}

namespace {

// The row keeps bounded texts, but what it shows is taken from the whole alert:
// the signal count counts every signal.
TEST_F(AlertRowConversion, KeptTextsAreBoundedButTheSignalCountIsWhole) {
    types::TopReversal top;
    top.signals.assign(40, std::string(5000, 's'));
    types::EvaluatedAlert evaluated;
    evaluated.enriched = enriched_with(top);
    evaluated.enriched.company_name = std::string(3000, 'c');
    evaluated.enriched.breaking_news_keywords = std::vector<std::string>(100, "kw");
    evaluated.reasoning.assign(50, std::string(2000, 'r'));

    const AlertRow row = AlertRow::from_evaluated(evaluated);
    EXPECT_EQ(row.details, "40 signals");
    EXPECT_EQ(row.symbol, "ABCD");
    EXPECT_EQ(row.company_name, std::string(1024, 'c'));
    EXPECT_EQ(row.reversal_signals, std::vector<std::string>(16, std::string(1024, 's')));
    EXPECT_EQ(row.breaking_news_keywords, std::vector<std::string>(16, "kw"));
    EXPECT_EQ(row.reasoning, std::vector<std::string>(16, std::string(1024, 'r')));
}

}  // namespace
