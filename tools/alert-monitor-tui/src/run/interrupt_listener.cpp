/*
 * Waits for SIGINT, SIGTERM or SIGHUP and turns the first one into an orderly stop: the shutdown
 * sender is told first, so the source side can begin to wind down, and then the loop's inbox gets
 * ShutdownRequested. If a signal cannot be registered, it logs the error and gives up listening.
 */
#include "alert_monitor_tui/run/interrupt_listener.hpp"

#include <csignal>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/log.hpp"

namespace alert_monitor_tui {

namespace asio = boost::asio;

boost::asio::awaitable<void> listen_for_interrupt(alert_monitor_core::ShutdownSender shutdown,
                                                  std::shared_ptr<LoopInbox> inbox) {
    constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
    const auto logger = runtime::log::get("alert_monitor_tui");
    asio::signal_set signals(co_await asio::this_coro::executor);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        boost::system::error_code ec;
        signals.add(number, ec);
        if (ec) {
            logger->error("Failed to listen for Ctrl+C: {}", ec.message());
            co_return;
        }
    }
    auto [ec, number] = co_await signals.async_wait(use_tuple);
    if (ec) co_return;
    logger->info("Shutdown signal received");
    {
        const alert_monitor_core::ShutdownSender last = std::move(shutdown);  // released after this one signal
        last.send(true);
    }
    co_await inbox->send(input::ShutdownRequested{});
    // Later signals are taken and dropped. Returning here would destroy the signal set and restore
    // the default action, so a second Ctrl+C would kill the process in the middle of the stop.
    for (;;) {
        auto [later_ec, later] = co_await signals.async_wait(use_tuple);
        if (later_ec) co_return;
    }
}

}  // namespace alert_monitor_tui
