#pragma once
// The heart of the program: one inbox of inputs (source events, keys, redraw
// ticks, resizes, the shutdown request, the end of the source), taken first
// come, first served and handled on the display. It touches nothing else, so
// it is tested by feeding the inbox and reading the frames the display hands
// to its writer.

#include <functional>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "alert_monitor_core/roads/source.hpp"
#include "runtime/inbox.hpp"
#include "alert_monitor_tui/screen/display.hpp"
#include "alert_monitor_tui/input/key_decoder.hpp"

namespace alert_monitor_tui {

namespace input {
struct Tick {};              // the redraw timer
struct Resize {};            // the terminal changed size
struct ShutdownRequested {};  // SIGINT, SIGTERM or SIGHUP
struct SourceEnded {};       // the alert source's task has finished
struct SuspendRequested {};  // SIGTSTP
struct ReloadRequested {};   // SIGUSR1
}  // namespace input

using LoopInput = std::variant<alert_monitor_core::sources::SourceEvent, KeyEvent, input::Tick, input::Resize,
                               input::ShutdownRequested, input::SourceEnded, input::SuspendRequested,
                               input::ReloadRequested>;
using LoopInbox = runtime::Inbox<LoopInput>;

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
// program runs again; r and SIGUSR1 call `reload`, which reads the settings
// again. Ticks, resizes and SIGCONT call `before_redraw` first (a job back in
// the foreground takes its terminal again there).
boost::asio::awaitable<LoopEnd> run_loop(LoopInbox& inbox, TerminalDisplay& display,
                                         std::function<void()> suspend = {}, std::function<void()> reload = {},
                                         std::function<void()> before_redraw = {});

// r or R, unless the filter prompt or the help has the keys.
bool reloads(const KeyEvent& key, const TerminalDisplay& display) noexcept;

// Whether `key` stops the monitor: Ctrl+C always; q, Q and Escape unless the
// filter prompt or the help is up (they close those instead); Escape not in
// the heat view (it returns to the table).
bool quits(const KeyEvent& key, const TerminalDisplay& display) noexcept;

// What a key that does not stop the monitor does: while the help is up any
// key closes it, while the filter prompt is open it edits the prompt;
// otherwise Space pauses or resumes, the arrows and paging keys scroll
// (pausing first), End returns to live, '/' opens the filter prompt, t cycles
// the tiers shown, w the watchlist view, m mutes, i shows or hides the information line, '?' shows the help,
// a shows or hides the ages, h (or Escape) the heat view, where the arrows and
// paging keys move through the symbols.
void handle_key(const KeyEvent& key, TerminalDisplay& display);

// What one event of the source does to the display.
void handle_event(alert_monitor_core::sources::SourceEvent event, TerminalDisplay& display);

}  // namespace alert_monitor_tui
