#pragma once
// The monitor as a job of the shell. Suspending like any job (Ctrl+Z,
// SIGTSTP) and coming back (fg, SIGCONT): raw mode turns Ctrl+Z into an
// ordinary key, so the program stops itself: the table is blanked (a frozen
// table would pass for a quiet market), the terminal settings go back to the
// shell's, and the process stops, but only where a shell with job control can
// continue it. Once continued, raw mode comes back and the legend and the
// table are drawn anew where the shell left the cursor.
// A job continued in the background (bg, kill -STOP/-CONT) could still write
// over the shell's prompt: nothing is drawn until it is the terminal's
// foreground job again.

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "alert_monitor_tui/screen/display.hpp"
#include "alert_monitor_tui/run/event_loop.hpp"
#include "alert_monitor_tui/input/raw_mode.hpp"
#include "alert_monitor_tui/screen/terminal_writer.hpp"

namespace alert_monitor_tui {

// SIGTSTP sent from outside (kill -TSTP) asks the loop to suspend
// (input::SuspendRequested), every time it comes.
boost::asio::awaitable<void> listen_for_suspend(std::shared_ptr<LoopInbox> inbox);

// Blocks two signals in the calling thread, and so in every thread it starts
// later (call it before the first thread starts):
// - SIGCONT, which is then left pending for stop_as_a_job() to find, where a
//   handler could run late on any thread that leaves it unblocked (the
//   resolver's, for one). The job is continued all the same; nothing else
//   waits for SIGCONT.
// - SIGTTIN: a read of the terminal from the background then fails with EIO
//   where the kernel would stop the process, and a shell that believes the
//   job running does not continue it on fg. The key reader takes that
//   failure for "in the background".
// Notify children start with no signal blocked.
void hold_job_signals() noexcept;

// Stops the process group the way the terminal's Ctrl+Z would: SIGTSTP with
// its default action. The kernel discards that for an orphaned process group
// (started by a script without job control, an ssh command, a service),
// where nobody could continue it; SIGSTOP would stop it for good. True when
// the process stopped and has been continued.
bool stop_as_a_job() noexcept;

// The terminal shared with the shell. Runs on the loop, which owns the display.
class ForegroundJob {
public:
    ForegroundJob(int tty, RawMode& raw_mode, TerminalDisplay& display, TerminalWriter& writer)
        : tty_(tty), raw_mode_(raw_mode), display_(display), writer_(writer) {}

    // Whether the display may write now; false from the moment another
    // process group holds the terminal (raw mode is then the shell's).
    bool may_draw();

    // On each tick and resize, before the redraw: back in the foreground,
    // raw mode returns and the legend is printed again (the frame follows).
    void return_if_foreground();

    // Ctrl+Z or SIGTSTP: blanks the region, waits (a little) for the
    // terminal to take it, restores the terminal and stops; returns once
    // continued, with raw mode and the legend back (the next frame fills
    // the region). Where nothing can continue the job it does not stop: the
    // region is drawn again at once and the footer says why for a moment.
    void suspend();

private:
    void leave();

    int tty_;
    RawMode& raw_mode_;
    TerminalDisplay& display_;
    TerminalWriter& writer_;
    bool away_ = false;
};

}  // namespace alert_monitor_tui
