#include "alert_monitor_tui/run/suspend.hpp"

#include <csignal>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <termios.h>
#include <unistd.h>

#include "runtime/log.hpp"

namespace alert_monitor_tui {

namespace asio = boost::asio;

namespace {

constexpr const char* kNoJobControl = "NO JOB CONTROL: Ctrl+Z cannot suspend";

auto logger() { return runtime::log::get("alert_monitor_tui"); }

volatile std::sig_atomic_t continued = 0;

extern "C" void note_continued(int) { continued = 1; }

// Each SIGNAL that comes sends `input` to the loop.
template <class Input>
asio::awaitable<void> forward_signal(int number, std::shared_ptr<LoopInbox> inbox) {
    asio::signal_set signals(co_await asio::this_coro::executor);
    boost::system::error_code ec;
    signals.add(number, ec);
    if (ec) co_return;
    for (;;) {
        auto [wait_ec, got] = co_await signals.async_wait(asio::as_tuple(asio::use_awaitable));
        if (wait_ec || !co_await inbox->send(Input{})) co_return;
    }
}

}  // namespace

asio::awaitable<void> listen_for_suspend(std::shared_ptr<LoopInbox> inbox) {
    // Without the listener SIGTSTP keeps its default: it stops without restoring.
    return forward_signal<input::SuspendRequested>(SIGTSTP, std::move(inbox));
}

asio::awaitable<void> listen_for_continue(std::shared_ptr<LoopInbox> inbox) {
    return forward_signal<input::Continued>(SIGCONT, std::move(inbox));
}

bool stop_as_a_job() noexcept {
    // The program's own handlers (the listeners above) step aside meanwhile;
    // a SIGCONT handler of our own tells whether the stop happened. The
    // calling thread is the main one, which the kernel prefers for a signal
    // sent to the process, so the handler has run when kill() returns.
    struct sigaction by_default {};
    struct sigaction noting {};
    by_default.sa_handler = SIG_DFL;
    noting.sa_handler = note_continued;
    ::sigemptyset(&by_default.sa_mask);
    ::sigemptyset(&noting.sa_mask);
    struct sigaction old_stop {};
    struct sigaction old_continue {};
    continued = 0;
    ::sigaction(SIGCONT, &noting, &old_continue);
    ::sigaction(SIGTSTP, &by_default, &old_stop);
    sigset_t stop_only, old_mask;
    ::sigemptyset(&stop_only);
    ::sigaddset(&stop_only, SIGTSTP);
    ::sigaddset(&stop_only, SIGCONT);
    ::pthread_sigmask(SIG_UNBLOCK, &stop_only, &old_mask);
    ::kill(0, SIGTSTP);
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::sigaction(SIGTSTP, &old_stop, nullptr);
    ::sigaction(SIGCONT, &old_continue, nullptr);
    return continued != 0;
}

bool in_foreground(int fd) noexcept {
    const pid_t holder = ::tcgetpgrp(fd);
    return holder < 0 || holder == ::getpgrp();
}

bool ForegroundJob::may_draw() {
    if (away_) return false;
    if (!in_foreground(tty_)) leave();
    return !away_;
}

void ForegroundJob::leave() {
    away_ = true;
    // The shell that took the terminal put its own settings back; setting
    // it from the background would stop the process (SIGTTOU).
    raw_mode_.release();
    logger()->info("In the background: nothing is drawn until the job is in the foreground again");
}

void ForegroundJob::return_if_foreground() {
    if (!away_ || !in_foreground(tty_)) return;
    away_ = false;
    logger()->info("In the foreground again");
    // The legend's lines end in "\n" alone: written before raw mode, the
    // terminal still returns them to the first column.
    display_.print_header();
    writer_.flush(kScreenFlushLimit);
    if (!raw_mode_.enable_again()) logger()->warn("Raw mode could not be entered again");
}

void ForegroundJob::suspend() {
    if (!may_draw()) return;  // the shell has the terminal already
    display_.clear();
    writer_.flush(kScreenFlushLimit);
    raw_mode_.restore();
    logger()->info("Suspended");
    if (!stop_as_a_job()) {
        logger()->warn("Not suspended: no job control (nothing could continue the program)");
        if (!raw_mode_.enable_again()) logger()->warn("Raw mode could not be entered again");
        display_.reserve_region();
        display_.show_notice(kNoJobControl);  // drawn at once
        return;
    }
    logger()->info("Resumed");
    // Continued in the background (bg): the legend waits for the foreground.
    away_ = true;
    return_if_foreground();
    display_.render();
}

}  // namespace alert_monitor_tui
