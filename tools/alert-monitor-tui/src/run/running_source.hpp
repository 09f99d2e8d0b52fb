#pragma once
// The source as both the table and line mode run it: prepared and started on
// the loop's executor, feeding the loop's inbox, stopped with the shutdown
// signal that SIGINT, SIGTERM and SIGHUP raise as well.

#include <chrono>
#include <memory>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include "alert_monitor_core/error_chain.hpp"
#include "alert_monitor_core/shutdown_signal.hpp"
#include "alert_monitor_core/roads/source.hpp"
#include "alert_monitor_tui/run/event_loop.hpp"
#include "types/result.hpp"

namespace alert_monitor_tui {

// How long a stop waits for the source task before leaving without it: with
// the terminal's last flush well under the second every way out may take.
inline constexpr auto kSourceStopLimit = std::chrono::milliseconds(300);

// Lives on `loop`, the loop's executor, with the source's task and the
// signal listeners; it runs one handler at a time (the runtime's one thread).
class RunningSource {
public:
    explicit RunningSource(boost::asio::any_io_executor loop);

    const std::shared_ptr<LoopInbox>& inbox() const noexcept { return inbox_; }
    const alert_monitor_core::ShutdownReceiver& shutdown() const noexcept { return shutdown_; }

    // Listens for SIGINT, SIGTERM and SIGHUP, prepares `source` and starts
    // its task (an alert reaches the loop without waking another thread);
    // its end reaches the loop as input::SourceEnded.
    // Errors: the source's, when it could not be prepared.
    boost::asio::awaitable<types::Result<void, alert_monitor_core::ErrorChain>> start(
        alert_monitor_core::sources::Source& source);

    // Closes the inbox (every producer's wait ends there), raises the
    // shutdown signal and waits for the task's end, at most kSourceStopLimit
    // (logged when it did not stop).
    boost::asio::awaitable<void> stop();

private:
    using ShutdownPair = std::pair<alert_monitor_core::ShutdownSender, alert_monitor_core::ShutdownReceiver>;
    RunningSource(boost::asio::any_io_executor loop, ShutdownPair shutdown);

    using Done = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;
    boost::asio::any_io_executor loop_;
    std::shared_ptr<LoopInbox> inbox_;
    alert_monitor_core::ShutdownSender shutdown_sender_;
    alert_monitor_core::ShutdownReceiver shutdown_;
    std::shared_ptr<Done> done_;  // once started
};

// A closed terminal or pipe shows as a failed write, never as a signal that kills.
void ignore_broken_pipes() noexcept;

}  // namespace alert_monitor_tui
