#pragma once
// A prepared source run on the loop's strand, feeding the loop's inbox, as
// both the table and line mode run it.

#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include "alert_monitor_core/shutdown_signal.hpp"
#include "alert_monitor_core/roads/source.hpp"
#include "alert_monitor_tui/run/event_loop.hpp"

namespace alert_monitor_tui {

// Waits while the inbox is full; false once the loop has gone. Keeps the
// inbox alive for as long as the send waits.
boost::asio::awaitable<bool> send_input(std::shared_ptr<LoopInbox> inbox, LoopInput input);

class RunningSource {
public:
    // Starts `task` on `strand` (the loop's: an alert reaches the loop
    // without waking another thread); its end reaches the loop as
    // input::SourceEnded, sent from `runtime`.
    static RunningSource start(boost::asio::any_io_executor strand, boost::asio::any_io_executor runtime,
                               const alert_monitor_core::sources::SourceTask& task, std::shared_ptr<LoopInbox> inbox,
                               alert_monitor_core::ShutdownReceiver shutdown);

    // Waits for the task's end, at most kSourceStopLimit (logged when it did not stop).
    boost::asio::awaitable<void> stopped();

private:
    using Done = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;
    explicit RunningSource(std::shared_ptr<Done> done) : done_(std::move(done)) {}
    std::shared_ptr<Done> done_;
};

}  // namespace alert_monitor_tui
