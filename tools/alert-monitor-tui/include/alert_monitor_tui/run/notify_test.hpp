#pragma once
// --notify-test: the configured notify command run once for a sample alert,
// so that a trader can see it reach them before a real alert does.

#include <filesystem>
#include <iosfwd>

#include <boost/asio/awaitable.hpp>

#include "alert_monitor_core/rows/alert_row.hpp"
#include "alert_monitor_tui/run/args.hpp"

namespace alert_monitor_tui {

// A tier-A alert that says it is a test.
alert_monitor_core::AlertRow sample_alert();

// Loads the configuration, logs to `log_path`, runs the command and reports
// on `out`. The command's status (128 + the signal when a signal ended it);
// 1 when there is no command or it cannot be started.
boost::asio::awaitable<int> run_notify_test(const Args& args, const std::filesystem::path& log_path,
                                            std::ostream& out);

}  // namespace alert_monitor_tui
