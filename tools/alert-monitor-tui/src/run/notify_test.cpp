/*
 * Loads the settings, runs the notify command once on a made-up alert and prints how it ended. A
 * failure before the command has started is written to `out` as an error chain and gives status 1.
 * After that the outcome decides both the sentence printed and the status returned, so a command
 * that fails or times out is still reported as a run.
 */
#include "alert_monitor_tui/run/notify_test.hpp"

#include <csignal>
#include <ostream>

#include <fmt/format.h>

#include "alert_monitor_core/notify/notifier.hpp"
#include "alert_monitor_tui/screen/display.hpp"
#include "alert_monitor_tui/run/logging.hpp"
#include "alert_monitor_tui/run/startup.hpp"
#include "types/safe_text.hpp"

namespace alert_monitor_tui {

using alert_monitor_core::ErrorChain;
namespace notify = alert_monitor_core::notify;

alert_monitor_core::AlertRow sample_alert() {
    // The texts are filled in by hand beside the values they show (1'500'000 and "1.5M"), so a
    // change to one needs the other.
    alert_monitor_core::AlertRow row;
    row.timestamp = local_now();
    row.symbol = "TEST";
    row.alert_type = types::AlertType::hod_break;
    row.alert_type_code = "H";
    row.alert_type_display = "HOD Break";
    // The figures fit together: a move of 0.5 up to 12.5 starts at 12.0, and 0.5 / 12.0 is 4.17
    // percent.
    row.price = 12.5;
    row.move_amount = 0.5;
    row.move_percent = 4.17;
    row.volume = 1'500'000;
    row.volume_display = "1.5M";
    row.volume_ratio = 3.2;
    row.tier = types::QualityTier::A;
    row.tier_display = "A";
    row.details = "Sample alert";
    row.company_name = "Sample Company";
    row.news_headline = "This is a test of the alert-monitor notify command";
    row.recommendation = types::TradeRecommendation::TAKE;
    row.confidence_score = 0.8;
    return row;
}

boost::asio::awaitable<int> run_notify_test(const Args& args, const std::filesystem::path& log_path,
                                            std::ostream& out) {
    auto loaded = load_config(args);
    if (!loaded) {
        out << loaded.error().render();
        co_return 1;
    }
    start_logging(log_path);
    // A reference into `loaded`, which the coroutine's frame keeps alive across the co_await
    // below.
    const auto& config = loaded->config.notify;
    // Past this check `config.command` may be dereferenced, as the start failure's message does.
    if (!config.command) {
        out << ErrorChain("no `command` in the [notify] table of " + loaded->shown)
                   .context("Failed to run the notify command")
                   .render();
        co_return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);  // the command may end without reading its input
    auto outcome = co_await notify::run_once(config, sample_alert());
    if (!outcome) {
        out << ErrorChain(outcome.error().message())
                   .context("Failed to start the notify command " + types::quote_for_log(config.command->program()))
                   .render();
        co_return 1;
    }
    // `status` is an exit status or a signal number, depending on the kind.
    switch (outcome->kind) {
        case notify::ChildOutcome::Kind::exited:
            out << fmt::format("Notify command exited with status {}", outcome->status);
            break;
        case notify::ChildOutcome::Kind::signalled:
            out << fmt::format("Notify command ended by signal {}", outcome->status);
            break;
        case notify::ChildOutcome::Kind::timed_out:
            out << fmt::format("Notify command still running after {} ms; killed", config.timeout_ms);
            break;
    }
    if (outcome->output_bytes > 0) out << fmt::format("; what it wrote is in {}", log_path.string());
    out << '\n';
    co_return outcome->shell_status();
}

}  // namespace alert_monitor_tui
