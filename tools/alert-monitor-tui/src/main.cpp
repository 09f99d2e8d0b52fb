// alert-monitor: real-time terminal display of trading alerts.

#include <iostream>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "alert_monitor_core/sources/open_source.hpp"
#include "alert_monitor_tui/args.hpp"
#include "alert_monitor_tui/logging.hpp"
#include "alert_monitor_tui/main_loop.hpp"
#include "alert_monitor_tui/runtime.hpp"
#include "alert_monitor_tui/startup.hpp"

namespace tui = alert_monitor_tui;

namespace {

boost::asio::awaitable<int> run(int argc, char** argv) {
    auto parsed = tui::parse_args(argc, argv, std::cout, std::cerr);
    if (const auto* exit = std::get_if<tui::EarlyExit>(&parsed)) co_return exit->status;
    const auto& args = std::get<tui::Args>(parsed);

    auto plan = tui::start_up(args, tui::kLogPath, std::cerr);
    if (!plan) {
        std::cerr << plan.error().render();
        co_return 1;
    }
    auto source = alert_monitor_core::sources::open_source(plan->source);
    if (!source) {
        std::cerr << source.error().render();
        co_return 1;
    }
    auto stopped = co_await tui::run_main_loop(plan->config, std::move(source).value());
    if (!stopped) {
        std::cerr << stopped.error().render();
        co_return 1;
    }
    co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return tui::run_on_runtime([&] { return run(argc, argv); });
}
