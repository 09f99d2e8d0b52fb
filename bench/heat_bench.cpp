// What time and heat cost, each beside its baseline in the same run:
// - an alert through the display (admission, statistics, one frame) against
//   the statistics alone: the statistics' share of the cost of an alert;
// - a frame of the heat view against a frame of the table, the same region,
//   as drawn between changes and as computed again;
// - resident memory of statistics for 5,000 symbols.
// Frames go to /dev/null so no terminal speed is measured.

#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "alert_monitor_tui/state/alert_rate.hpp"
#include "alert_monitor_tui/screen/display.hpp"
#include "alert_monitor_tui/state/feed_clock.hpp"
#include "alert_monitor_tui/state/symbol_heat.hpp"
#include "null_display.hpp"

namespace {

constexpr std::int64_t kStart = 1767623400;

alert_monitor_core::AlertRow row_for(int i, int symbols) {
    alert_monitor_core::AlertRow row;
    row.timestamp = {{kStart, 0}, 0};
    row.symbol = "S" + std::to_string(i % symbols);
    row.alert_type = types::AlertType::hod_break;
    row.alert_type_code = "H";
    row.price = 12.34 + i % 100;
    row.move_percent = 4.56;
    row.volume_display = "1.5M";
    row.volume_ratio = 3.25;
    row.tier = static_cast<types::QualityTier>(i % 3);
    row.tier_display = std::string(types::to_string(row.tier));
    row.company_name = "Acme Widgets";
    row.data_source = "polygon";
    return row;
}

struct Fixture : bench::NullDisplay {
    explicit Fixture(std::size_t lines) : NullDisplay(lines, {{kStart, 0}, 0}) {}

    // `alerts` over the last `seconds`, spread evenly over `symbols`.
    void fill(int alerts, int symbols, int seconds) {
        for (int i = 0; i < alerts; ++i) {
            now.instant.seconds = kStart + static_cast<std::int64_t>(i) * seconds / alerts;
            display->add_alert(std::make_unique<alert_monitor_core::AlertRow>(row_for(i, symbols)));
        }
    }
};

// An alert as the loop handles one on its own: admitted, counted, drawn.
void BM_AlertThroughTheDisplay(benchmark::State& state) {
    Fixture f(20);
    int i = 0;
    for (auto _ : state) {
        f.now.instant.nanos = static_cast<std::uint32_t>(i % 1000) * 1'000'000;
        f.display->add_alert(std::make_unique<alert_monitor_core::AlertRow>(row_for(i++, 500)));
    }
}

// The statistics' part of the same: the clock, the rate and the symbol's heat,
// over as many symbols as the argument (past the heat's cap of 5,000, every
// alert makes room: a flood of new symbols).
void BM_StatisticsAlone(benchmark::State& state) {
    alert_monitor_tui::FeedClock clock;
    alert_monitor_tui::AlertRate rate;
    alert_monitor_tui::SymbolHeat heat;
    int i = 0;
    for (auto _ : state) {
        const auto row = row_for(i, static_cast<int>(state.range(0)));
        const std::int64_t at = clock.arrived({kStart, static_cast<std::uint32_t>(i++ % 1000) * 1'000'000}, std::nullopt);
        rate.add(at);
        heat.add(row, at);
        benchmark::DoNotOptimize(heat);
    }
}

// Building the row alone, so its cost can be taken out of the line above.
void BM_RowAlone(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(row_for(i++, 500));
}

// A frame of 20 standard rows (40 lines), table or heat view, with
// state.range(0) symbols seen in the last 15 minutes. The heat view is
// computed again when a second has passed (or an alert came): `tick` makes
// every frame such a one.
void frame_bench(benchmark::State& state, bool heat, bool tick) {
    Fixture f(20);
    const int symbols = static_cast<int>(state.range(0));
    f.fill(std::max(symbols * 3, 1000), symbols, 600);
    if (heat) f.display->toggle_heat();
    std::int64_t step = 1;
    for (auto _ : state) {
        if (tick) {
            f.now.instant.seconds += step;
            step = -step;
        }
        f.display->render();
    }
}
void BM_FrameTable(benchmark::State& state) { frame_bench(state, false, true); }
void BM_FrameHeat(benchmark::State& state) { frame_bench(state, true, false); }
void BM_FrameHeatEverySecond(benchmark::State& state) { frame_bench(state, true, true); }

long resident_kb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(256, '\n');
    }
    return 0;
}

// The resident memory that statistics for 5,000 symbols take.
void BM_MemoryOf5000Symbols(benchmark::State& state) {
    for (auto _ : state) {
        const long before = resident_kb();
        alert_monitor_tui::SymbolHeat heat;
        for (int i = 0; i < 5000; ++i) heat.add(row_for(i, 5000), kStart * 1000 + i);
        state.counters["rss_MB"] = static_cast<double>(resident_kb() - before) / 1024;
        benchmark::DoNotOptimize(heat);
    }
}

BENCHMARK(BM_AlertThroughTheDisplay);
BENCHMARK(BM_StatisticsAlone)->Arg(500)->Arg(50000);
BENCHMARK(BM_RowAlone);
BENCHMARK(BM_FrameTable)->Arg(50)->Arg(500)->Arg(5000);
BENCHMARK(BM_FrameHeat)->Arg(50)->Arg(500)->Arg(5000);
BENCHMARK(BM_FrameHeatEverySecond)->Arg(50)->Arg(500)->Arg(5000);
BENCHMARK(BM_MemoryOf5000Symbols)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
