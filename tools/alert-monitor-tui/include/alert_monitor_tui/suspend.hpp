#pragma once
// Suspending the monitor like any job (Ctrl+Z, SIGTSTP) and bringing it back
// (fg, SIGCONT). Raw mode turns Ctrl+Z into an ordinary key, so the program
// stops itself: the table is blanked (a frozen table would pass for a quiet
// market), the terminal settings go back to the shell's, and the process
// stops. Once continued, raw mode comes back and the legend and the table are
// drawn anew where the shell left the cursor.

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "alert_monitor_tui/display.hpp"
#include "alert_monitor_tui/event_loop.hpp"
#include "alert_monitor_tui/key_decoder.hpp"
#include "alert_monitor_tui/raw_mode.hpp"
#include "alert_monitor_tui/terminal_writer.hpp"

namespace alert_monitor_tui {

// Ctrl+Z.
bool is_suspend_key(const KeyEvent& key) noexcept;

// SIGTSTP sent from outside (kill -TSTP) asks the loop to suspend
// (input::SuspendRequested), every time it comes.
boost::asio::awaitable<void> listen_for_suspend(std::shared_ptr<LoopInbox> inbox);

// Blanks the region, waits (a little) for the terminal to take it, restores
// the terminal and stops the process; returns once it is continued, with raw
// mode on again and the legend and the region printed anew (the next frame
// fills it). Runs on the loop, which owns the display.
void suspend_until_continued(RawMode& raw_mode, TerminalDisplay& display, TerminalWriter& writer);

}  // namespace alert_monitor_tui
