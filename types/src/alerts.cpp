/*
 * Builds an EvaluatedAlert from a JSON text whose nested records are flattened into a single
 * object. read_evaluated takes one key at a time, find_member maps it to a level and an index, and
 * the read_member overload for that level converts the value straight into its field. Evaluation
 * faults stop the walk at once, whereas faults of the other two levels wait in a DeferredLevel
 * until the object is closed. The checks after the loop then settle which fault is reported.
 */
#include "types/alerts.hpp"

#include <array>

#include "types/json_read.hpp"

namespace types {
namespace {

// The three flattened levels share one JSON object. Each key belongs to one level.
enum class Level : std::uint8_t { evaluation, enrichment, alert };

constexpr std::array<std::string_view, 7> kEvaluationNames{
    "recommendation", "confidence_score", "total_points",         "historical_win_rate",
    "sample_size",    "reasoning",        "evaluation_latency_us"};
// recommendation, confidence_score, reasoning and evaluation_latency_us are required;
// total_points, historical_win_rate and sample_size may be absent.
constexpr std::array<int, 4> kEvaluationRequired{0, 1, 5, 6};

// There is no list of required indices for this table: read_evaluated tests index 0, quality_tier,
// by hand, so that name has to stay first. The positions must also match the cases of the
// EnrichedAlert overload.
constexpr std::array<std::string_view, 26> kEnrichmentNames{
    "quality_tier",     "company_name",           "industry",       "sector",
    "avg_volume",       "gap_percent",            "previous_close", "session_open",
    "short_percent",    "market_cap",             "country",        "float_shares",
    "true_hod",         "watchlist_source",       "reverse_split_date", "is_etf",
    "shortable_indicator", "shortable_shares",    "dollar_volume",  "has_breaking_news",
    "breaking_news_keywords", "news_sentiment",   "latest_news_ts", "news_headline",
    "is_contract_news", "subscription_type"};

constexpr std::array<std::string_view, 9> kAlertNames{"symbol", "timestamp", "alert_type", "price",      "volume",
                                                      "volume_ratio", "session", "details", "data_source"};
constexpr std::array<int, 8> kAlertRequired{0, 1, 2, 3, 4, 5, 6, 7};

struct KeyRef {
    Level level;
    int index;
};

// Finds the level and the position of a key, leaving ref untouched when no table has it. The three
// tables share no name, so the search order does not affect the result; a name added to two of
// them would go to the first one searched.
bool find_member(std::string_view key, KeyRef& ref) {
    if (int i = json::find_key(kAlertNames, key); i >= 0) {
        ref = {Level::alert, i};
        return true;
    }
    if (int i = json::find_key(kEnrichmentNames, key); i >= 0) {
        ref = {Level::enrichment, i};
        return true;
    }
    if (int i = json::find_key(kEvaluationNames, key); i >= 0) {
        ref = {Level::evaluation, i};
        return true;
    }
    return false;
}

bool read_member(json::Reader& r, EvaluatedAlert& v, int i) {
    using json::read;
    switch (i) {
        case 0: return read(r, v.recommendation);
        case 1: return read(r, v.confidence_score);
        case 2: return read(r, v.total_points);
        case 3: return read(r, v.historical_win_rate);
        case 4: return read(r, v.sample_size);
        case 5: return read(r, v.reasoning);
        default: return read(r, v.evaluation_latency_us);
    }
}

bool read_member(json::Reader& r, EnrichedAlert& e, int i) {
    using json::read;
    switch (i) {
        case 0: return read(r, e.quality_tier);
        case 1: return read(r, e.company_name);
        case 2: return read(r, e.industry);
        case 3: return read(r, e.sector);
        case 4: return read(r, e.avg_volume);
        case 5: return read(r, e.gap_percent);
        case 6: return read(r, e.previous_close);
        case 7: return read(r, e.session_open);
        case 8: return read(r, e.short_percent);
        case 9: return read(r, e.market_cap);
        case 10: return read(r, e.country);
        case 11: return read(r, e.float_shares);
        case 12: return read(r, e.true_hod);
        case 13: return read(r, e.watchlist_source);
        case 14: return read(r, e.reverse_split_date);
        case 15: return read(r, e.is_etf);
        case 16: return read(r, e.shortable_indicator);
        case 17: return read(r, e.shortable_shares);
        case 18: return read(r, e.dollar_volume);
        case 19: return read(r, e.has_breaking_news);
        case 20: return read(r, e.breaking_news_keywords);
        case 21: return read(r, e.news_sentiment);
        case 22: return read(r, e.latest_news_ts);
        case 23: return read(r, e.news_headline);
        case 24: return read(r, e.is_contract_news);
        default: return read(r, e.subscription_type);
    }
}

bool read_member(json::Reader& r, Alert& a, int i) {
    using json::read;
    switch (i) {
        case 0: return read(r, a.symbol);
        case 1: return read(r, a.timestamp);
        case 2: return read(r, a.alert_type);
        case 3: return read(r, a.price);
        case 4: return read(r, a.volume);
        case 5: return read(r, a.volume_ratio);
        case 6: return read(r, a.session);
        case 7: return read(r, a.details);
        default: return read(r, a.data_source);
    }
}

// The enrichment and alert levels are converted in the same single walk, but
// their faults only count once every fault of the evaluation level (and every
// syntax fault) is known, as if they were read from a second walk over the
// members the evaluation level left over. So a level's first fault is kept
// aside and the faulty value is skipped (still checked for syntax).
struct DeferredLevel {
    json::SeenKeys seen;
    bool failed = false;
    std::string fault;

    template <class Record>
    bool read(json::Reader& r, Record& record, int index, std::string_view name) {
        // After a first fault the level converts nothing more, but its values still have to be
        // walked so that the reader reaches the next key.
        if (failed) return r.skip_value();
        if (seen.test(index)) {
            failed = true;
            fault = "duplicate field `" + std::string(name) + "`";
            return r.skip_value();
        }
        seen.set(index);
        const json::Reader::Mark start = r.mark();
        if (read_member(r, record, index)) return true;
        // A syntax fault ends the whole parse, because the text after it cannot be walked
        // reliably. The reader keeps that error as it is.
        if (r.error_is_syntax()) return false;
        failed = true;
        // Takes the message over and clears the reader, which would otherwise hold on to this
        // first error. Rewinding to the start of the value is needed since a failed read may have
        // stopped in the middle of it. A quality_tier of "D", for instance, leaves the fault
        // "unknown variant `D`, expected one of `A`, `B`, `C`", and the walk goes on behind the
        // value.
        fault = r.error_message();
        r.clear_error();
        r.reset(start);
        return r.skip_value();
    }
};

bool read_evaluated(json::Reader& r, EvaluatedAlert& out) {
    json::Kind kind;
    if (!r.peek(kind)) return false;
    if (kind != json::Kind::object) return r.fail_invalid_type("struct EvaluatedAlert");
    if (!r.begin_object()) return false;

    json::SeenKeys evaluation_seen;
    DeferredLevel enrichment;
    DeferredLevel alert;
    std::string_view key;
    bool done = false;
    for (std::size_t i = 0;; ++i) {
        if (!r.next_key(i, key, done)) return false;
        if (done) break;
        KeyRef ref{};
        if (!find_member(key, ref)) {
            // Unknown keys are ignored, repeated ones included, though their values must still be
            // valid JSON.
            if (!r.skip_value()) return false;
            continue;
        }
        bool ok = true;
        switch (ref.level) {
            case Level::evaluation:
                if (evaluation_seen.test(ref.index)) {
                    return json::fail_duplicate(r, kEvaluationNames[static_cast<std::size_t>(ref.index)]);
                }
                evaluation_seen.set(ref.index);
                ok = read_member(r, out, ref.index);
                break;
            case Level::enrichment:
                ok = enrichment.read(r, out.enriched, ref.index, kEnrichmentNames[static_cast<std::size_t>(ref.index)]);
                break;
            case Level::alert:
                ok = alert.read(r, out.enriched.alert, ref.index, kAlertNames[static_cast<std::size_t>(ref.index)]);
                break;
        }
        if (!ok) return false;
    }

    // Past the closing brace: every later fault is reported there.
    if (!json::check_required(r, evaluation_seen, kEvaluationNames, kEvaluationRequired)) return false;
    // The order of these checks is the order of precedence: an otherwise complete object with a
    // bad price and no quality_tier is reported as missing `quality_tier`.
    if (enrichment.failed) return r.fail(std::move(enrichment.fault));
    if (!enrichment.seen.test(0)) return r.fail("missing field `quality_tier`");
    if (alert.failed) return r.fail(std::move(alert.fault));
    return json::check_required(r, alert.seen, kAlertNames, kAlertRequired);
}

}  // namespace

Result<EvaluatedAlert, JsonError> EvaluatedAlert::from_json_bytes(std::string_view bytes) {
    json::Reader r(bytes);
    EvaluatedAlert out;
    // finish() runs after a successful read and refuses text behind the object. A partly filled
    // out is dropped on failure, and error() turns the stored position into line and column.
    if (!read_evaluated(r, out) || !r.finish()) return unexpected(r.error());
    return out;
}

}  // namespace types
