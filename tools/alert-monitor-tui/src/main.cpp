// alert-monitor: real-time terminal display of trading alerts.

#include <iostream>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "alert_monitor_tui/args.hpp"
#include "alert_monitor_tui/logging.hpp"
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
    // The main loop takes over from here.
    co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return tui::run_on_runtime([&] { return run(argc, argv); });
}
