#pragma once
// One display-ready alert: every label, code and number text the screen shows
// is computed once, when the row is built.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "types/alerts.hpp"
#include "types/core.hpp"
#include "types/timestamp.hpp"

namespace alert_monitor_core {

struct AlertRow {
    types::LocalDateTime timestamp;
    std::optional<types::LocalDateTime> bar_timestamp;
    std::string symbol;
    types::AlertType alert_type = types::AlertType::hod_break;
    std::string alert_type_code;  // exactly one character (a UTF-8 sequence)
    std::string alert_type_display;
    double price = 0;
    double move_amount = 0;
    double move_percent = 0;
    std::int64_t volume = 0;
    std::string volume_display;
    double volume_ratio = 0;
    types::QualityTier tier = types::QualityTier::C;
    std::string tier_display;
    std::string details;
    std::optional<std::string> country;
    std::optional<std::string> float_display;
    std::optional<std::int64_t> float_shares;
    std::optional<double> short_percent;
    std::optional<types::Timestamp> reverse_split_date;
    std::optional<std::string> market_cap_display;
    std::optional<std::string> company_name;
    std::optional<std::string> sector;
    std::optional<std::string> industry;
    std::optional<std::string> data_source;
    types::TradeRecommendation recommendation = types::TradeRecommendation::CAUTION;
    double confidence_score = 0;
    std::optional<double> historical_win_rate;
    std::optional<std::int32_t> sample_size;
    std::vector<std::string> reasoning;
    std::vector<std::string> reversal_signals;
    std::vector<std::string> breaking_news_keywords;
    bool has_breaking_news = false;
    std::optional<float> news_sentiment;
    std::optional<std::string> latest_news_ts;
    std::optional<std::string> news_headline;
    std::optional<std::string> subscription_type;
    std::optional<std::uint32_t> break_count;
    std::optional<double> acceleration_ratio;
    std::optional<double> break_velocity;
    std::optional<double> move_from_close;

    static AlertRow from_evaluated(const types::EvaluatedAlert& evaluated);
    static AlertRow from_enriched(const types::EnrichedAlert& enriched);

    // Cuts every text and list to the bounds of types/stored_text.hpp; rows
    // built or read here come out bounded already.
    void bound_texts();
};

}  // namespace alert_monitor_core
