// The source as both modes run it, on an io_context that one thread runs: what it
// sends reaches the loop's inbox, a stop raises the shutdown signal and waits
// for the task (never for ever), and a source that could not be prepared is
// the run's error.

#include "run/running_source.hpp"

#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

namespace alert_monitor_tui {
namespace {

namespace asio = boost::asio;
namespace state = alert_monitor_core::sources::state;
using alert_monitor_core::ErrorChain;
using alert_monitor_core::ShutdownReceiver;
using alert_monitor_core::sources::Source;
using alert_monitor_core::sources::SourceEvent;
using alert_monitor_core::sources::SourceOutlet;
using alert_monitor_core::sources::SourceState;
using alert_monitor_core::sources::SourceTask;

Source source_of(SourceTask task) {
    return Source{.road = "replay",
                  .initial = state::Playing{},
                  .prepare = [task]() -> asio::awaitable<types::Result<SourceTask, ErrorChain>> { co_return task; }};
}

bool is_finished(const std::optional<LoopInput>& in) {
    const auto* event = in ? std::get_if<SourceEvent>(&*in) : nullptr;
    const auto* state = event ? std::get_if<SourceState>(event) : nullptr;
    return state && std::holds_alternative<state::Finished>(*state);
}

// Runs `body` until it ends; the interrupt listener never does, so the
// context runs only as long as the body needs it.
template <class Body>
void run_until_done(Body body) {
    asio::io_context io;
    auto done = asio::co_spawn(io, body(io.get_executor()), asio::use_future);
    while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) io.run_one();
    done.get();
}

TEST(RunningSource, FeedsTheInboxAndStopsTheTaskWithTheShutdownSignal) {
    bool saw_shutdown = false;
    auto source = source_of([&](SourceOutlet outlet, ShutdownReceiver shutdown) -> asio::awaitable<void> {
        co_await outlet.sink(SourceState{state::Finished{}});
        if (!shutdown.value()) co_await shutdown.changed();
        saw_shutdown = shutdown.value();
    });
    run_until_done([&](auto executor) -> asio::awaitable<void> {
        RunningSource running(executor);
        EXPECT_TRUE(co_await running.start(source));
        EXPECT_TRUE(is_finished(co_await running.inbox()->receive()));
        co_await running.stop();
        EXPECT_TRUE(saw_shutdown);
        EXPECT_TRUE(running.shutdown().value());
    });
}

TEST(RunningSource, ATaskThatEndsByItselfTellsTheLoop) {
    auto source = source_of([](SourceOutlet, ShutdownReceiver) -> asio::awaitable<void> { co_return; });
    run_until_done([&](auto executor) -> asio::awaitable<void> {
        RunningSource running(executor);
        EXPECT_TRUE(co_await running.start(source));
        auto in = co_await running.inbox()->receive();
        EXPECT_TRUE(in && std::holds_alternative<input::SourceEnded>(*in));
        co_await running.stop();
    });
}

// A source that never looks at the shutdown signal is left behind.
TEST(RunningSource, AStopDoesNotWaitForAStubbornTask) {
    auto source = source_of([](SourceOutlet, ShutdownReceiver) -> asio::awaitable<void> {
        asio::steady_timer forever(co_await asio::this_coro::executor, std::chrono::hours(1));
        co_await forever.async_wait(asio::use_awaitable);
    });
    run_until_done([&](auto executor) -> asio::awaitable<void> {
        RunningSource running(executor);
        EXPECT_TRUE(co_await running.start(source));
        co_await running.stop();
    });
}

TEST(RunningSource, ASourceThatCannotBePreparedIsTheError) {
    Source source{.road = "broker",
                  .initial = state::Connecting{},
                  .prepare = []() -> asio::awaitable<types::Result<SourceTask, ErrorChain>> {
                      co_return types::unexpected(ErrorChain("Failed to create alert consumer"));
                  }};
    run_until_done([&](auto executor) -> asio::awaitable<void> {
        RunningSource running(executor);
        auto started = co_await running.start(source);
        EXPECT_FALSE(started);
        if (!started) EXPECT_EQ(started.error().outermost(), "Failed to create alert consumer");
        co_await running.stop();
    });
}

}  // namespace
}  // namespace alert_monitor_tui
