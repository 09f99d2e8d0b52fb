#include "run/running_source.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "alert_monitor_tui/run/main_loop.hpp"
#include "runtime/log.hpp"

namespace alert_monitor_tui {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using alert_monitor_core::sources::SourceEvent;

asio::awaitable<bool> send_input(std::shared_ptr<LoopInbox> inbox, LoopInput input) {
    co_return co_await inbox->send(std::move(input));
}

RunningSource RunningSource::start(asio::any_io_executor strand, asio::any_io_executor runtime,
                                   const alert_monitor_core::sources::SourceTask& task,
                                   std::shared_ptr<LoopInbox> inbox, alert_monitor_core::ShutdownReceiver shutdown) {
    auto done = std::make_shared<Done>(strand, 1);
    alert_monitor_core::sources::SourceOutlet outlet{
        .sink = [inbox](SourceEvent event) { return send_input(inbox, std::move(event)); },
        .tap = {},
    };
    asio::co_spawn(strand, task(std::move(outlet), std::move(shutdown)), [runtime, inbox, done](std::exception_ptr) {
        asio::co_spawn(runtime, send_input(inbox, input::SourceEnded{}), asio::detached);
        done->try_send(boost::system::error_code{});
    });
    return RunningSource(std::move(done));
}

asio::awaitable<void> RunningSource::stopped() {
    constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
    asio::steady_timer limit(co_await asio::this_coro::executor, kSourceStopLimit);
    auto waited = co_await (done_->async_receive(use_tuple) || limit.async_wait(use_tuple));
    if (waited.index() == 1) {
        runtime::log::get("alert_monitor_tui")
            ->warn("Alert source did not stop within {} ms; stopping without it", kSourceStopLimit.count());
    }
}

}  // namespace alert_monitor_tui
