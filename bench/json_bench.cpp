// Reading one evaluated alert and building its row, against a general DOM
// reader (nlohmann::json) parsing the same bytes in the same process.
// The docs/s counters of the two are the figures to compare.

#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "alert_monitor_core/rows/alert_row.hpp"
#include "types/alerts.hpp"

namespace {

// A realistic evaluated alert: every enrichment key, hod_break details, news.
const std::string kDocument = R"json({"symbol":"ABCD","timestamp":"2026-01-05T14:30:00.123Z","alert_type":"hod_break","price":12.34,"volume":1523400,"volume_ratio":3.75,"session":"regular","details":{"type":"hod_break","previous_hod":12.1,"percent_above_hod":1.98,"break_count":3,"bar_timestamp":"2026-01-05T14:30:00Z","first_break_ts":"2026-01-05T14:21:30-05:00","acceleration_ratio":2.4},"data_source":"polygon","quality_tier":"A","company_name":"Abcd Therapeutics Inc.","industry":"Biotechnology","sector":"Healthcare","avg_volume":850000,"gap_percent":4.5,"previous_close":11.2,"session_open":11.7,"short_percent":4.56,"market_cap":1250000000.0,"country":"US","float_shares":12345678,"true_hod":12.4,"watchlist_source":"gappers","reverse_split_date":null,"is_etf":false,"shortable_indicator":1.5,"shortable_shares":250000,"dollar_volume":18798756.0,"has_breaking_news":true,"breaking_news_keywords":["fda","approval","phase 3"],"news_sentiment":0.72,"latest_news_ts":"2026-01-05T14:28:10.250+00:00","news_headline":"Abcd Therapeutics receives FDA approval for its lead candidate","is_contract_news":false,"subscription_type":"premium","recommendation":"TAKE","confidence_score":0.82,"total_points":7,"historical_win_rate":0.61,"sample_size":148,"reasoning":["Tier A alert with breaking news","Volume ratio 3.75x above average","Third HOD break within 9 minutes","Positive news sentiment (0.72)"],"evaluation_latency_us":1840})json";

void count_docs(benchmark::State& state) {
    state.counters["docs/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDocument.size()));
}

void BM_EvaluatedAlertParseAndRow(benchmark::State& state) {
    for (auto _ : state) {
        auto parsed = types::EvaluatedAlert::from_json_bytes(kDocument);
        if (!parsed) {
            state.SkipWithError(parsed.error().to_string().c_str());
            break;
        }
        auto row = alert_monitor_core::AlertRow::from_evaluated(*parsed);
        benchmark::DoNotOptimize(row);
    }
    count_docs(state);
}
BENCHMARK(BM_EvaluatedAlertParseAndRow);

void BM_EvaluatedAlertParse(benchmark::State& state) {
    for (auto _ : state) {
        auto parsed = types::EvaluatedAlert::from_json_bytes(kDocument);
        benchmark::DoNotOptimize(parsed);
    }
    count_docs(state);
}
BENCHMARK(BM_EvaluatedAlertParse);

void BM_NlohmannDomParse(benchmark::State& state) {
    for (auto _ : state) {
        auto json = nlohmann::json::parse(kDocument);
        benchmark::DoNotOptimize(json);
    }
    count_docs(state);
}
BENCHMARK(BM_NlohmannDomParse);

}  // namespace

BENCHMARK_MAIN();
