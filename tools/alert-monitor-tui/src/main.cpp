// alert-monitor: real-time terminal display of trading alerts.

#include <cstdlib>
#include <iostream>
#include <variant>

#include <unistd.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "alert_monitor_core/roads/open_source.hpp"
#include "alert_monitor_tui/run/args.hpp"
#include "alert_monitor_tui/run/line_mode.hpp"
#include "alert_monitor_tui/run/logging.hpp"
#include "alert_monitor_tui/run/main_loop.hpp"
#include "alert_monitor_tui/run/notify_test.hpp"
#include "alert_monitor_tui/screen/output_choice.hpp"
#include "alert_monitor_tui/run/runtime.hpp"
#include "alert_monitor_tui/run/settings_reload.hpp"
#include "alert_monitor_tui/run/startup.hpp"
#include "alert_monitor_tui/run/suspend.hpp"
#include "alert_monitor_tui/screen/terminal_look.hpp"

namespace tui = alert_monitor_tui;

namespace {

// Goes from arguments to exit status: a step that fails prints its error and returns 1 before the
// next one starts. The arguments and the plan live in this coroutine's frame, so references to
// them hold until the awaited mode ends.
boost::asio::awaitable<int> run(int argc, char** argv) {
    auto parsed = tui::parse_args(argc, argv, std::cout, std::cerr);
    // Parsing alone can settle the run; it then brings the exit status with it.
    if (const auto* exit = std::get_if<tui::EarlyExit>(&parsed)) co_return exit->status;
    const auto& args = std::get<tui::Args>(parsed);
    // The test replaces the normal run: no start_up, no choice of output, no source.
    if (args.notify_test) co_return co_await tui::run_notify_test(args, args.log_file, std::cerr);

    auto plan = tui::start_up(args, args.log_file, std::cerr);
    if (!plan) {
        std::cerr << plan.error().render();
        co_return 1;
    }
    // Detached, so nothing here waits for it or learns how it ended.
    boost::asio::co_spawn(co_await boost::asio::this_coro::executor, tui::keep_writing_log_counts(),
                          boost::asio::detached);
    // Settled before the source is opened, so an unusable output ends the run with no source to
    // close. TERM may be unset, which makes the last argument null.
    const auto output = tui::choose_output(args.output, ::isatty(STDOUT_FILENO) == 1, ::isatty(STDIN_FILENO) == 1,
                                           std::getenv("TERM"));
    if (!output) {
        std::cerr << output.error().render();
        co_return 1;
    }
    auto opened = alert_monitor_core::sources::open_source(plan->source);
    if (!opened) {
        std::cerr << opened.error().render();
        co_return 1;
    }
    auto source = std::move(opened).value();
    // A value in `lines` selects line mode, and its absence the main loop. Only the loop gets a
    // config loader, and both give a result that the one check below can handle.
    auto stopped = output->lines ? co_await tui::run_line_mode(plan->config, std::move(source), *output->lines,
                                                               tui::locale_is_utf8())
                                 : co_await tui::run_main_loop(plan->config, std::move(source),
                                                               tui::config_loader(args, plan->config_path));
    if (!stopped) {
        std::cerr << stopped.error().render();
        co_return 1;
    }
    co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
    tui::hold_job_signals();  // before any thread starts: they inherit it
    tui::run_on_runtime([&] { return run(argc, argv); }, [] { tui::write_log_counts(true); });
}
