// Cost of drawing one frame of the alert table, against the bare cost of
// handing the same bytes to the kernel with one write(2). Both write to
// /dev/null so no terminal speed is measured.

#include <unistd.h>

#include <memory>

#include <benchmark/benchmark.h>

#include "alert_monitor_tui/screen/display.hpp"
#include "null_display.hpp"
#include "screen/display_frame.hpp"

namespace {

// The display clock, the row times and the hand-built footer share this fixed start, so what is
// drawn does not depend on when the benchmark runs.
const types::LocalDateTime kNow{{1767623400, 0}, 0};

// Rows differ by index in symbol, price and time, and even ones also carry news: 3 rows have it on
// rows 0 and 2, 50 rows on 25 of them.
alert_monitor_core::AlertRow full_row(int i) {
    alert_monitor_core::AlertRow row;
    row.timestamp = {{1767623400 - i, 0}, -5 * 3600};
    row.bar_timestamp = row.timestamp;
    row.symbol = "SYM" + std::to_string(i % 1000);
    row.alert_type = types::AlertType::volume_acceleration;
    row.alert_type_code = "V";
    row.price = 12.345 + i;
    row.move_percent = 4.56;
    row.volume_display = "1.5M";
    row.volume_ratio = 3.25;
    row.tier = types::QualityTier::A;
    row.tier_display = "A";
    row.country = "US";
    row.float_display = "12.3M(4.5%)";
    row.company_name = "Acme Widgets International Holdings";
    row.sector = "Technology";
    row.industry = "Software - Infrastructure";
    row.data_source = "polygon";
    if (i % 2 == 0) {
        row.has_breaking_news = true;
        row.breaking_news_keywords = {"contract", "fda"};
        row.news_headline = "Acme wins a very large government contract for widgets, shares jump in early trading";
        row.news_sentiment = 0.8f;
    }
    return row;
}

// `lines` full rows on the screen.
struct Fixture : bench::NullDisplay {
    // One row per display line is added before timing starts, so the benchmarks measure a filled
    // table and not its growth.
    explicit Fixture(std::size_t lines) : NullDisplay(lines, kNow) {
        for (std::size_t i = 0; i < lines; ++i) {
            display->add_alert(std::make_unique<alert_monitor_core::AlertRow>(full_row(static_cast<int>(i))));
        }
    }
};

void BM_Render(benchmark::State& state) {
    Fixture f(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) f.display->render();
    // kIsRate divides the iteration count by the measured time: 2000 iterations in half a second
    // read as 4000 frames/s.
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_BareWrite(benchmark::State& state) {
    Fixture f(static_cast<std::size_t>(state.range(0)));
    namespace frame = alert_monitor_tui::frame;
    // The pointers gathered below lead into the display's own alerts, so f must stay alive and
    // take no further alert until the frame is rendered.
    const auto& alerts = f.display->alerts();
    std::vector<const alert_monitor_tui::RowLines*> drawn;
    for (std::size_t i = 0; i < alerts.size(); ++i) drawn.push_back(&*alerts[i].lines);
    frame::FooterStatus footer;
    footer.now = kNow;
    footer.mode = f.settings.display_mode;
    footer.buffered = footer.shown = alerts.size();
    // The frame is rendered once, ahead of the loop; the iterations then repeat the write alone.
    const std::string bytes = frame::render(drawn, {f.settings.display_lines, 0, f.settings.display_mode, footer});
    for (auto _ : state) benchmark::DoNotOptimize(::write(f.null_fd, bytes.data(), bytes.size()));
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

// 3 and 50 reach the functions as state.range(0), the number of rows.
BENCHMARK(BM_Render)->Arg(3)->Arg(50);
BENCHMARK(BM_BareWrite)->Arg(3)->Arg(50);

}  // namespace

BENCHMARK_MAIN();
