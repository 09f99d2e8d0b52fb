/*
 * Ties a source's task to the loop through two shared objects: the inbox, which carries its
 * events, and a channel that tells stop() the task has ended. The channel is made only once the
 * source is prepared, so after a failed or missing start() stop() closes the inbox, raises the
 * signal and returns without waiting. The task runs detached, and its completion handler shares
 * ownership of all it touches, so it may end after stop() has given up on it.
 */
#include "run/running_source.hpp"

#include <csignal>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "alert_monitor_tui/run/interrupt_listener.hpp"
#include "runtime/log.hpp"

namespace alert_monitor_tui {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using alert_monitor_core::ErrorChain;
using alert_monitor_core::sources::Source;
using alert_monitor_core::sources::SourceEvent;

// An ignored signal stays ignored across exec, so child programs inherit this unless it is reset
// for them.
void ignore_broken_pipes() noexcept { std::signal(SIGPIPE, SIG_IGN); }

// Delegates so that one call makes the pair and both halves of the same signal become members.
RunningSource::RunningSource(asio::any_io_executor loop)
    : RunningSource(std::move(loop), alert_monitor_core::make_shutdown_signal()) {}

RunningSource::RunningSource(asio::any_io_executor loop, ShutdownPair shutdown)
    : loop_(std::move(loop)),
      inbox_(std::make_shared<LoopInbox>(loop_, kInboxCapacity)),
      shutdown_sender_(std::move(shutdown.first)),
      shutdown_(std::move(shutdown.second)) {}

asio::awaitable<types::Result<void, ErrorChain>> RunningSource::start(Source& source) {
    // Spawned ahead of prepare(), so that a signal can be heard while that is suspended.
    asio::co_spawn(loop_, listen_for_interrupt(shutdown_sender_, inbox_), asio::detached);
    auto prepared = co_await source.prepare();
    if (!prepared) co_return types::unexpected(std::move(prepared).error());
    // Room for one message: a task that ends before stop() is called leaves its note here, and
    // stop() then returns at once instead of waiting out the limit.
    done_ = std::make_shared<Done>(loop_, 1);
    alert_monitor_core::sources::SourceOutlet outlet{
        .sink = runtime::sink_into<SourceEvent>(inbox_),
        .tap = {},
    };
    // The task's coroutine reaches what its function captured through the
    // function: it lives until the coroutine has ended, whoever returns first.
    auto task = std::make_shared<alert_monitor_core::sources::SourceTask>(std::move(prepared).value());
    asio::co_spawn(loop_, (*task)(std::move(outlet), shutdown_),
                   [loop = loop_, inbox = inbox_, done = done_, task](std::exception_ptr) {
                       // This handler cannot co_await, so the send gets a coroutine of its own; a
                       // wait for room in the inbox does not hold back the note to stop().
                       asio::co_spawn(loop, runtime::send_to(inbox, input::SourceEnded{}), asio::detached);
                       done->try_send(boost::system::error_code{});
                   });
    co_return types::Result<void, ErrorChain>{};
}

asio::awaitable<void> RunningSource::stop() {
    // Closed before the signal is raised: a task waiting to send into an inbox nobody reads any
    // more is released and can get to its shutdown.
    inbox_->close();
    shutdown_sender_.send(true);
    if (!done_) co_return;
    constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
    asio::steady_timer limit(co_await asio::this_coro::executor, kSourceStopLimit);
    // The first wait to finish cancels the other. Index 0 is the task's end, 1 the timer; as
    // tuples, errors come back as values and do not throw.
    auto waited = co_await (done_->async_receive(use_tuple) || limit.async_wait(use_tuple));
    if (waited.index() == 1) {
        runtime::log::get("alert_monitor_tui")
            ->warn("Alert source did not stop within {} ms; stopping without it", kSourceStopLimit.count());
    }
}

}  // namespace alert_monitor_tui
