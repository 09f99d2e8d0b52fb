/*
 * Flattens an enriched or evaluated alert into an AlertRow whose figures and display texts are
 * ready to show. from_evaluated builds on from_enriched, which has apply_details fill the fields
 * that depend on the kind of alert and copies the common ones itself. Texts are bounded after they
 * are set, so a step that sets one later has to bound it again. Optional figures that cannot be
 * computed stay empty.
 */
#include "alert_monitor_core/rows/alert_row.hpp"

#include <array>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "alert_monitor_core/rows/formatter.hpp"
#include "types/stored_text.hpp"

namespace alert_monitor_core {
namespace {

// Holds views, not copies: the texts must outlive the table, as the string literals in kLabels do.
struct AlertTypeLabel {
    std::string_view code;
    std::string_view display;
};

// Indexed by AlertType.
constexpr std::array<AlertTypeLabel, 5> kLabels{{
    {"H", "HOD Break"},
    {"L", "LOD Break"},
    {"V", "Volume Accel"},
    {"T", "Top Reversal"},
    {"B", "Bottom Reversal"},
}};

// An absent time stays absent; it does not become some default date.
std::optional<types::LocalDateTime> local_or_empty(const std::optional<types::Timestamp>& t) {
    if (!t) return std::nullopt;
    return types::to_local(*t);
}

std::string level_text(double level) { return "Lvl: $" + format_fixed(level, 2); }
std::string signals_text(const std::vector<std::string>& signals) { return fmt::format("{} signals", signals.size()); }

// Whole seconds from `from` to `to`, truncated toward zero; empty when the
// difference does not fit in 64 bits.
std::optional<std::int64_t> whole_seconds_between(types::Timestamp from, types::Timestamp to) {
    std::int64_t seconds = 0;
    // Signed overflow would be undefined, so the builtin reports it and the result is dropped.
    if (__builtin_sub_overflow(to.seconds, from.seconds, &seconds)) return std::nullopt;
    const std::int64_t nanos = static_cast<std::int64_t>(to.nanos) - static_cast<std::int64_t>(from.nanos);
    // The nanoseconds can shift the result by one. From 10.9 s to 12.1 s the seconds differ by 2
    // and the nanoseconds by -800000000, so 2 becomes 1 (the true gap is 1.2). The other way
    // round, -2 and +800000000 give -1. With equal seconds the result is already 0. This relies on
    // both nanosecond parts lying within one second.
    if (seconds > 0 && nanos < 0) --seconds;
    if (seconds < 0 && nanos > 0) ++seconds;
    return seconds;
}

// Breaks per minute since the first break; only meaningful from the second break on.
std::optional<double> break_velocity(const types::HodBreak& hod, types::Timestamp alert_time) {
    // A single break spans no time, and without the first break's time there is nothing to measure
    // from.
    if (hod.break_count < 2 || !hod.first_break_ts) return std::nullopt;
    const auto seconds = whole_seconds_between(*hod.first_break_ts, alert_time);
    if (!seconds) return std::nullopt;
    const double minutes = static_cast<double>(*seconds) / 60.0;
    // Also the case when the alert comes less than a second after the first break, since the
    // seconds are whole, or before it. This keeps the division below from a zero or negative span.
    if (minutes <= 0) return std::nullopt;
    // All breaks count, the first included: 3 breaks in 90 seconds are 3 / 1.5 = 2.0 per minute.
    return static_cast<double>(hod.break_count) / minutes;
}

std::optional<double> move_from_close(double price, std::optional<double> previous_close) {
    // Written as !(x > 0) so that NaN is refused together with zero and negative closes.
    if (!previous_close || !(*previous_close > 0)) return std::nullopt;
    // A price of 11 after a close of 10 gives 10.0, a percentage and not a fraction.
    return (price - *previous_close) / *previous_close * 100.0;
}

// The figures that depend on the kind of the details: the move, the details
// text, the reversal signals and the break-related fields of a HOD break.
void apply_details(AlertRow& row, const types::EnrichedAlert& enriched) {
    const types::Alert& alert = enriched.alert;
    const double price = alert.price;
    // Each branch sets the move and the details text. Fields that a kind does not set, such as
    // break_count outside a HOD break, keep the defaults of the new row.
    std::visit(
        [&](const auto& d) {
            using Kind = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<Kind, types::HodBreak>) {
                row.move_amount = price - d.previous_hod;
                row.move_percent = d.percent_above_hod;
                row.details = level_text(d.previous_hod);
                row.break_count = d.break_count;
                row.acceleration_ratio = d.acceleration_ratio;
                row.break_velocity = break_velocity(d, alert.timestamp);
                row.move_from_close = move_from_close(price, enriched.previous_close);
                row.bar_timestamp = local_or_empty(d.bar_timestamp);
            } else if constexpr (std::is_same_v<Kind, types::LodBreak>) {
                // A previous low of 5.00 and a price of 4.90 give -0.10. When both are equal, a
                // plain price - previous_lod would give +0.0, so the outer minus matters.
                row.move_amount = -(d.previous_lod - price);  // -0.0 at the level, as published
                // Negated so that a positive distance below the low shows as a fall, with the same
                // sign as the amount.
                row.move_percent = -d.percent_below_lod;
                row.details = level_text(d.previous_lod);
                row.bar_timestamp = local_or_empty(d.bar_timestamp);
            } else if constexpr (std::is_same_v<Kind, types::VolumeAcceleration>) {
                // This kind has no price level to measure from, so the amount is zero; an unknown
                // price change also shows as 0.0 percent.
                row.move_amount = 0.0;
                row.move_percent = d.price_change_pct.value_or(0.0);
                row.details = format_fixed(d.acceleration_ratio, 1) + "x accel";
                row.bar_timestamp = local_or_empty(d.bar_timestamp);
            } else if constexpr (std::is_same_v<Kind, types::TopReversal>) {
                row.move_amount = price - d.hod;
                row.move_percent = d.gain_from_recent_low_pct;
                row.details = signals_text(d.signals);
                row.reversal_signals = d.signals;
            } else {
                // Makes the compiler refuse a new kind of details that has no branch of its own.
                static_assert(std::is_same_v<Kind, types::BottomReversal>);
                row.move_amount = d.lod - price;
                row.move_percent = -d.decline_from_recent_high_pct;
                row.details = signals_text(d.signals);
                row.reversal_signals = d.signals;
            }
        },
        alert.details);
}

}  // namespace

AlertRow AlertRow::from_enriched(const types::EnrichedAlert& enriched) {
    const types::Alert& alert = enriched.alert;
    // The enum value is the index, with no range check. A new AlertType needs its entry in kLabels
    // at the matching position, and reordering either one alone would mislabel rows.
    const AlertTypeLabel& label = kLabels[static_cast<std::size_t>(alert.alert_type)];

    AlertRow row;
    row.timestamp = types::to_local(alert.timestamp);
    apply_details(row, enriched);

    row.symbol = alert.symbol;
    row.alert_type = alert.alert_type;
    row.alert_type_code = label.code;
    row.alert_type_display = label.display;
    row.price = alert.price;
    row.volume = alert.volume;
    row.volume_display = format_volume(alert.volume);
    row.volume_ratio = alert.volume_ratio;
    row.tier = enriched.quality_tier;
    row.tier_display = types::to_string(enriched.quality_tier);
    row.country = enriched.country;
    // The text needs the share count; a short percentage alone makes no float_display, though it
    // is still copied to its own field below.
    if (enriched.float_shares) row.float_display = format_float_shares(*enriched.float_shares, enriched.short_percent);
    row.float_shares = enriched.float_shares;
    row.short_percent = enriched.short_percent;
    row.reverse_split_date = enriched.reverse_split_date;
    if (enriched.market_cap) row.market_cap_display = format_market_cap(*enriched.market_cap);
    row.company_name = enriched.company_name;
    row.sector = enriched.sector;
    row.industry = enriched.industry;
    row.data_source = alert.data_source;

    // The row does not tell "unknown" from "none": a missing list becomes an empty one and a
    // missing flag becomes false.
    row.breaking_news_keywords = enriched.breaking_news_keywords.value_or(std::vector<std::string>{});
    row.has_breaking_news = enriched.has_breaking_news.value_or(false);
    row.news_sentiment = enriched.news_sentiment;
    // Kept as UTC text, unlike the alert's own time, which is converted to the local zone.
    if (enriched.latest_news_ts) row.latest_news_ts = types::to_rfc3339_utc(*enriched.latest_news_ts);
    row.news_headline = enriched.news_headline;
    row.subscription_type = enriched.subscription_type;

    // The evaluation fields keep their defaults, a neutral verdict: CAUTION,
    // confidence 0.0, no win rate, no sample size, no reasoning.
    row.bound_texts();
    return row;
}

AlertRow AlertRow::from_evaluated(const types::EvaluatedAlert& evaluated) {
    // Starts from the neutral verdict that from_enriched leaves and overwrites all five evaluation
    // fields.
    AlertRow row = from_enriched(evaluated.enriched);
    row.recommendation = evaluated.recommendation;
    row.confidence_score = evaluated.confidence_score;
    row.historical_win_rate = evaluated.historical_win_rate;
    row.sample_size = evaluated.sample_size;
    row.reasoning = evaluated.reasoning;
    // bound_texts ran inside from_enriched, before this reasoning was assigned, so the new list is
    // bounded separately.
    types::bound_stored_text(row.reasoning);
    return row;
}

void AlertRow::bound_texts() {
    // The three loops name their fields by hand. A text field added to AlertRow has to be added to
    // the list of its type as well, or it is stored at whatever length it came with.
    for (std::string* text : {&symbol, &alert_type_code, &alert_type_display, &volume_display, &tier_display, &details})
        types::bound_stored_text(*text);
    for (std::optional<std::string>* text : {&country, &float_display, &market_cap_display, &company_name, &sector,
                                             &industry, &data_source, &latest_news_ts, &news_headline,
                                             &subscription_type})
        types::bound_stored_text(*text);
    for (std::vector<std::string>* list : {&reasoning, &reversal_signals, &breaking_news_keywords})
        types::bound_stored_text(*list);
}

}  // namespace alert_monitor_core
