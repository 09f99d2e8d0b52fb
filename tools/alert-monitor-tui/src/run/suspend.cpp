#include "alert_monitor_tui/run/suspend.hpp"

#include <csignal>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <signal.h>

#include "runtime/log.hpp"

namespace alert_monitor_tui {

namespace asio = boost::asio;

namespace {

constexpr const char* kNoJobControl = "NO JOB CONTROL: Ctrl+Z cannot suspend";

auto logger() { return runtime::log::get("alert_monitor_tui"); }

sigset_t only(int number) {
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, number);
    return set;
}

}  // namespace

asio::awaitable<void> listen_for_suspend(std::shared_ptr<LoopInbox> inbox) {
    // Without the listener SIGTSTP keeps its default: it stops without restoring.
    asio::signal_set signals(co_await asio::this_coro::executor);
    boost::system::error_code ec;
    signals.add(SIGTSTP, ec);
    if (ec) co_return;
    for (;;) {
        auto [wait_ec, got] = co_await signals.async_wait(asio::as_tuple(asio::use_awaitable));
        if (wait_ec || !co_await inbox->send(input::SuspendRequested{})) co_return;
    }
}

void hold_job_signals() noexcept {
    sigset_t held = only(SIGCONT);
    ::sigaddset(&held, SIGTTIN);
    ::pthread_sigmask(SIG_BLOCK, &held, nullptr);
}

bool stop_as_a_job() noexcept {
    const sigset_t continue_only = only(SIGCONT);
    const sigset_t stop_only = only(SIGTSTP);
    const timespec no_wait{};
    hold_job_signals();  // in this thread at least, should the caller not have
    // One left from an earlier stop (kill -STOP, kill -CONT) tells nothing of this one.
    while (::sigtimedwait(&continue_only, nullptr, &no_wait) == SIGCONT) {
    }
    // The program's own listener steps aside meanwhile.
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    ::sigemptyset(&by_default.sa_mask);
    struct sigaction old_stop {};
    ::sigaction(SIGTSTP, &by_default, &old_stop);
    sigset_t old_mask;
    ::pthread_sigmask(SIG_UNBLOCK, &stop_only, &old_mask);
    // The process stops before kill() returns to this thread, and only
    // SIGCONT continues it: pending now, it tells that the process stopped.
    ::kill(0, SIGTSTP);
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::sigaction(SIGTSTP, &old_stop, nullptr);
    return ::sigtimedwait(&continue_only, nullptr, &no_wait) == SIGCONT;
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
