#include "alert_monitor_tui/suspend.hpp"

#include <csignal>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <unistd.h>

#include "alert_monitor_tui/main_loop.hpp"
#include "brenvalta_common/log.hpp"

namespace alert_monitor_tui {

namespace asio = boost::asio;

bool is_suspend_key(const KeyEvent& key) noexcept {
    return key.kind == KeyEvent::Kind::character && key.ctrl && key.character == U'z';
}

asio::awaitable<void> listen_for_suspend(std::shared_ptr<LoopInbox> inbox) {
    asio::signal_set stop(co_await asio::this_coro::executor);
    boost::system::error_code ec;
    stop.add(SIGTSTP, ec);
    if (ec) co_return;  // SIGTSTP keeps its default: it stops without restoring
    for (;;) {
        auto [wait_ec, number] = co_await stop.async_wait(asio::as_tuple(asio::use_awaitable));
        if (wait_ec || !co_await inbox->send(input::SuspendRequested{})) co_return;
    }
}

void suspend_until_continued(RawMode& raw_mode, TerminalDisplay& display, TerminalWriter& writer) {
    const auto logger = brenvalta_common::log::get("alert_monitor_tui");
    display.clear();
    writer.flush(kScreenFlushLimit);
    raw_mode.restore();
    logger->info("Suspended");
    // SIGSTOP, not SIGTSTP: the program listens for SIGTSTP itself. The shell
    // sees a stopped job either way; this returns after SIGCONT.
    ::kill(::getpid(), SIGSTOP);
    logger->info("Resumed");
    // The legend's lines end in "\n" alone: written before raw mode, the
    // terminal still returns them to the first column.
    display.print_header();
    writer.flush(kScreenFlushLimit);
    if (!raw_mode.enable_again()) logger->warn("Raw mode could not be entered again after a suspend");
    display.render();
}

}  // namespace alert_monitor_tui
