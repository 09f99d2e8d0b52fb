#pragma once
// Evaluated alerts as published on the evaluated-alerts exchange: the raw event
// (Alert), the enrichment facts (EnrichedAlert) and the verdict (EvaluatedAlert),
// all three flattened into one JSON object.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/alert_details.hpp"
#include "types/core.hpp"
#include "types/json_error.hpp"
#include "types/result.hpp"
#include "types/timestamp.hpp"

namespace types {

struct Alert {
    std::string symbol;
    Timestamp timestamp;
    AlertType alert_type = AlertType::hod_break;
    double price = 0;
    std::int64_t volume = 0;
    double volume_ratio = 0;
    TradingSession session = TradingSession::unknown;
    AlertDetails details;
    std::optional<std::string> data_source;
};

struct EnrichedAlert {
    Alert alert;
    QualityTier quality_tier = QualityTier::C;
    std::optional<std::string> company_name;
    std::optional<std::string> industry;
    std::optional<std::string> sector;
    std::optional<std::int64_t> avg_volume;
    std::optional<double> gap_percent;
    std::optional<double> previous_close;
    std::optional<double> session_open;
    std::optional<double> short_percent;
    std::optional<double> market_cap;
    std::optional<std::string> country;
    std::optional<std::int64_t> float_shares;
    std::optional<double> true_hod;
    std::optional<std::string> watchlist_source;
    std::optional<Timestamp> reverse_split_date;
    std::optional<bool> is_etf;
    std::optional<double> shortable_indicator;
    std::optional<std::int64_t> shortable_shares;
    std::optional<double> dollar_volume;
    std::optional<bool> has_breaking_news;
    std::optional<std::vector<std::string>> breaking_news_keywords;
    std::optional<float> news_sentiment;
    std::optional<Timestamp> latest_news_ts;
    std::optional<std::string> news_headline;
    std::optional<bool> is_contract_news;
    std::optional<std::string> subscription_type;
};

struct EvaluatedAlert {
    EnrichedAlert enriched;
    TradeRecommendation recommendation = TradeRecommendation::CAUTION;
    double confidence_score = 0;
    std::int32_t total_points = 0;
    std::optional<double> historical_win_rate;
    std::optional<std::int32_t> sample_size;
    std::vector<std::string> reasoning;
    std::uint64_t evaluation_latency_us = 0;

    // The raw message body; anything that is not one well-formed evaluated
    // alert (not UTF-8, empty, malformed, wrong types) fails as a whole.
    static Result<EvaluatedAlert, JsonError> from_json_bytes(std::string_view bytes);
};

}  // namespace types
