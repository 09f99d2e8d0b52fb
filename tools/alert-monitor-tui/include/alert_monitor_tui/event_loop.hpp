#pragma once
// The heart of the program: one inbox of inputs (alert events, keys, redraw
// ticks, resizes, the shutdown request, the end of the source), taken first
// come, first served and handled on the display. It touches nothing else, so
// it is tested by feeding the inbox and reading the frames the display hands
// to its writer.

#include <functional>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "alert_monitor_core/alert_event.hpp"
#include "brenvalta_common/inbox.hpp"
#include "alert_monitor_tui/display.hpp"
#include "alert_monitor_tui/key_decoder.hpp"

namespace alert_monitor_tui {

namespace input {
struct Tick {};              // the redraw timer
struct Resize {};            // the terminal changed size
struct ShutdownRequested {};  // SIGINT, SIGTERM or SIGHUP
struct SourceEnded {};       // the alert source's task has finished
struct SuspendRequested {};  // SIGTSTP
}  // namespace input

using LoopInput = std::variant<alert_monitor_core::AlertEvent, KeyEvent, input::Tick, input::Resize,
                               input::ShutdownRequested, input::SourceEnded, input::SuspendRequested>;
using LoopInbox = brenvalta_common::Inbox<LoopInput>;

// Inputs the loop's inbox holds. A source whose send would overflow it waits:
// on the WebSocket road TCP flow control then slows the server, on the broker
// road the acknowledgement waits and the prefetch limit stops deliveries. The
// monitor itself never drops what it received.
inline constexpr std::size_t kInboxCapacity = 4096;

// Inputs handled together, at most, before the loop draws and looks again.
inline constexpr std::size_t kBatchLimit = 256;

enum class LoopEnd { quit_key, source_ended, shutdown_signal };

// Runs until a quit key, the shutdown request or the end of the source (or
// the inbox is closed, which counts as the end of the source). Inputs that
// are already waiting when the loop looks are handled together and drawn as
// one frame, the newest state; one that arrives alone gets its own frame.
// Ctrl+Z and SIGTSTP call `suspend` (suspend.hpp), which returns once the
// program runs again.
boost::asio::awaitable<LoopEnd> run_loop(LoopInbox& inbox, TerminalDisplay& display,
                                         std::function<void()> suspend = {});

// What a key other than a quit key does: Space pauses or resumes, the
// arrows and paging keys scroll (pausing first), End returns to live.
void handle_key(const KeyEvent& key, TerminalDisplay& display);

// What one alert event does to the display.
void handle_event(alert_monitor_core::AlertEvent event, TerminalDisplay& display);

}  // namespace alert_monitor_tui
