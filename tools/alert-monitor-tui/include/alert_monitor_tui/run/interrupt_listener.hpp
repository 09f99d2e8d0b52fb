#pragma once
// SIGINT, SIGTERM and SIGHUP: the ways to stop the program from outside.

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "alert_monitor_core/shutdown_signal.hpp"
#include "alert_monitor_tui/run/event_loop.hpp"

namespace alert_monitor_tui {

// The first of the three signals raises the shutdown signal and tells the
// loop (input::ShutdownRequested). The set stays registered afterwards, so
// later signals are swallowed instead of killing the process halfway through
// its shutdown. A failed registration is logged ("Failed to listen for
// Ctrl+C: ...") and leaves the signal alone.
boost::asio::awaitable<void> listen_for_interrupt(alert_monitor_core::ShutdownSender shutdown,
                                                  std::shared_ptr<LoopInbox> inbox);

}  // namespace alert_monitor_tui
