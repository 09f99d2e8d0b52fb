#include "alert_monitor_core/alert_row_json.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace alert_monitor_core {
namespace {

AlertRow full_row() {
    AlertRow row;
    row.timestamp = types::to_local(types::Timestamp{1'767'623'400, 123'456'000});
    row.bar_timestamp = types::to_local(types::Timestamp{1'767'623'340, 0});
    row.symbol = "AC\"ME";
    row.alert_type = types::AlertType::volume_acceleration;
    row.alert_type_code = "\xE2\x96\xB2";  // one character, three bytes
    row.alert_type_display = "Vol Accel";
    row.price = 0.1;
    row.move_amount = -0.25;
    row.move_percent = 1e-7;
    row.volume = 9'007'199'254'740'993;
    row.volume_display = "9.0T";
    row.volume_ratio = 3.2;
    row.tier = types::QualityTier::B;
    row.tier_display = "B";
    row.details = "line one\nline two\t\x1b[31m\\";
    row.country = "US";
    row.float_display = "12.3M";
    row.float_shares = 12'300'000;
    row.short_percent = 4.56;
    row.reverse_split_date = types::Timestamp{1'700'000'000, 0};
    row.market_cap_display = "$1.2B";
    row.company_name = "Acme \xE2\x80\x94 Corp";
    row.sector = "Tech";
    row.industry = "Software";
    row.data_source = "feed";
    row.recommendation = types::TradeRecommendation::PASS;
    row.confidence_score = 0.85;
    row.historical_win_rate = 0.6;
    row.sample_size = -3;
    row.reasoning = {"a", "b\"c"};
    row.reversal_signals = {};
    row.breaking_news_keywords = {"fda"};
    row.has_breaking_news = true;
    row.news_sentiment = 0.5F;
    row.latest_news_ts = "2026-01-05T14:29:00Z";
    row.news_headline = "Acme wins";
    row.subscription_type = "pro";
    row.break_count = 4'000'000'000U;
    row.acceleration_ratio = 1.5;
    row.break_velocity = 2.25;
    row.move_from_close = -1.0;
    return row;
}

TEST(AlertRowJson, WrittenRowsReadBackTheSame) {
    AlertRow bare;  // every optional field absent
    bare.alert_type_code = "H";
    for (const AlertRow& row : {full_row(), bare}) {
        const std::string json = alert_row_to_json(row);
        EXPECT_EQ(json.find('\n'), std::string::npos) << json;
        auto back = alert_row_from_json(json);
        ASSERT_TRUE(back) << back.error().to_string() << "\n" << json;
        EXPECT_EQ(alert_row_to_json(*back), json);
        EXPECT_EQ(back->symbol, row.symbol);
        EXPECT_EQ(back->details, row.details);
        EXPECT_EQ(back->timestamp.instant, row.timestamp.instant);
        EXPECT_EQ(back->volume, row.volume);
        EXPECT_EQ(back->price, row.price);
        EXPECT_EQ(back->news_sentiment, row.news_sentiment);
        EXPECT_EQ(back->reverse_split_date, row.reverse_split_date);
    }
}

TEST(AlertRowJson, NumbersJsonCannotSpellAreNull) {
    AlertRow row = full_row();
    row.short_percent = std::numeric_limits<double>::infinity();
    row.move_from_close = std::nan("");
    const std::string json = alert_row_to_json(row);
    EXPECT_NE(json.find(R"("short_percent":null)"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("move_from_close":null)"), std::string::npos) << json;
    EXPECT_TRUE(alert_row_from_json(json));
}

}  // namespace
}  // namespace alert_monitor_core
