// alert-monitor: real-time terminal display of trading alerts.

#include <iostream>
#include <variant>

#include <boost/asio/awaitable.hpp>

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

    auto plan = tui::start_up(std::get<tui::Args>(parsed), tui::kLogPath, std::cerr);
    if (!plan) {
        std::cerr << plan.error().render();
        co_return 1;
    }
    if (plan->mode != tui::SourceMode::websocket) {
        std::cerr << alert_monitor_core::ErrorChain(
                         "Broker mode is not available in this build; give a WebSocket URL (--websocket-url)")
                         .render();
        co_return 1;
    }
    auto stopped = co_await tui::run_main_loop(plan->config, tui::websocket_source(*plan->websocket_url));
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
