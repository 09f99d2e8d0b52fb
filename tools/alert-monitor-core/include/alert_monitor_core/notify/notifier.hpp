#pragma once
// The notify command run for the alerts the trader chose: the one thing the
// main loop calls for every row the display admits. Children are started
// and waited for on the loop's executor, at most kMaxRunning at once and
// max_per_minute a minute; what they write goes to the log.
// Log target: alert_monitor_core::notify.

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>
#include <system_error>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "alert_monitor_core/rows/alert_row.hpp"
#include "alert_monitor_core/notify/child_process.hpp"
#include "alert_monitor_core/notify/notify_config.hpp"
#include "types/result.hpp"

namespace alert_monitor_core::notify {

inline constexpr std::size_t kMaxRunning = 4;
// Runs that wait for a free slot; beyond them an alert only counts toward
// the minute's summary.
inline constexpr std::size_t kMaxWaiting = 64;
// What running children get at shutdown between SIGTERM and SIGKILL.
inline constexpr auto kStopGrace = std::chrono::milliseconds(300);

// What the child reads on its standard input: the row as one line of JSON.
std::string input_line(const AlertRow& row);

class Notifier {
public:
    // Runs nothing when config.command is absent. `executor` is the loop's;
    // `minute` is shorter only in tests.
    Notifier(boost::asio::any_io_executor executor, NotifyConfig config, WatchedSymbol watched = {},
             std::chrono::steady_clock::duration minute = std::chrono::minutes(1));
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // For every row the display admits; never waits.
    void admitted(const AlertRow& row);

    // Settings read again: later alerts follow them; runs already started or
    // waiting keep the command they were given.
    void reconfigure(NotifyConfig config);

    // Nothing more starts; running children get SIGTERM.
    void terminate();
    // Waits until the children have ended or `deadline` has passed, then
    // kills those left.
    boost::asio::awaitable<void> wait_stopped(std::chrono::steady_clock::time_point deadline);

    // Children running now (tests).
    std::size_t running() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Runs the command once for `row`, logging the outcome like every run.
// Error: the command could not be started (the operating system's reason).
boost::asio::awaitable<types::Result<ChildOutcome, std::error_code>> run_once(const NotifyConfig& config,
                                                                             const AlertRow& row);

}  // namespace alert_monitor_core::notify
