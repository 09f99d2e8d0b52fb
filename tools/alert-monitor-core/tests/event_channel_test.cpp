/*
 * Checks the event channel and the shutdown signal across threads and coroutines. The channel
 * tests send numbered error events, so loss and order can be read back from the text. Both parts
 * tie behaviour to object lifetime: dropping the last sender ends receiving once the queue is
 * drained, and with the receiver gone a send reports false.
 */
#include "alert_monitor_core/roads/event_channel.hpp"
#include "alert_monitor_core/shutdown_signal.hpp"

#include <chrono>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

namespace asio = boost::asio;
using namespace alert_monitor_core;

namespace {

AlertEvent error_event(int i) { return event::Error{std::to_string(i)}; }
std::string text_of(const AlertEvent& e) { return std::get<event::Error>(e).message; }

// Blocks the calling thread for the result, so it is called from threads outside the pool, whose
// own threads must stay free to run the task.
template <class T>
T run_on(asio::thread_pool& pool, asio::awaitable<T> task) {
    return asio::co_spawn(pool, std::move(task), asio::use_future).get();
}

}  // namespace

TEST(EventChannel, DeliversEverythingSentBeforeTheLastSenderLeft) {
    asio::thread_pool pool(2);
    auto [tx, rx] = make_event_channel(pool.get_executor());
    std::vector<std::thread> producers;
    {
        EventSender shared = tx;  // a copy: the channel stays open until both go
        for (int t = 0; t < 2; ++t) {
            producers.emplace_back([&pool, sender = shared, t] {
                for (int i = 0; i < 500; ++i) {
                    EXPECT_TRUE(run_on(pool, sender.send(error_event(t * 1000 + i))));
                }
            });
        }
        tx = shared;  // rebinds the original, still one token
    }
    {
        // With shared and tx both gone, the copies held by the producer threads alone keep the
        // channel open; a leftover sender would leave the receive loop below waiting.
        auto dropped = std::move(tx);
    }
    // Nothing reads until both producers finish, so the channel has to take all 1000 events with
    // no receiver draining it.
    for (auto& p : producers) p.join();

    auto received = run_on(pool, [&]() -> asio::awaitable<std::vector<int>> {
        std::vector<int> got;
        while (auto e = co_await rx.receive()) got.push_back(std::stoi(text_of(*e)));
        co_return got;
    }());
    ASSERT_EQ(received.size(), 1000u);
    // Each sender's events arrive in the order sent.
    int last0 = -1, last1 = 999;
    for (int v : received) {
        int& last = v < 1000 ? last0 : last1;
        EXPECT_GT(v, last);
        last = v;
    }
    EXPECT_TRUE(rx.is_closed());
}

TEST(EventChannel, SendingAfterTheReceiverLeftIsSilent) {
    asio::io_context io;
    auto [tx, rx] = make_event_channel(io.get_executor());
    { auto gone = std::move(rx); }
    auto sent = asio::co_spawn(io, tx.send(error_event(1)), asio::use_future);
    io.run();  // must neither block nor throw
    EXPECT_FALSE(sent.get());
}

TEST(ShutdownSignal, ChangedWakesEveryReceiverAndValueIsReadable) {
    asio::thread_pool pool(2);
    auto [tx, rx] = make_shutdown_signal();
    ShutdownReceiver second = rx;
    EXPECT_FALSE(rx.value());
    auto w1 = asio::co_spawn(pool, rx.changed(), asio::use_future);
    auto w2 = asio::co_spawn(pool, second.changed(), asio::use_future);
    // Gives both coroutines time to reach their wait before the send; a late one still finishes,
    // since an earlier change is not missed.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(tx.send(true));
    w1.get();
    w2.get();
    EXPECT_TRUE(rx.value());
    EXPECT_TRUE(second.value());
}

TEST(ShutdownSignal, AChangeBeforeTheWaitIsNotMissed) {
    asio::io_context io;
    auto [tx, rx] = make_shutdown_signal();
    tx.send(true);
    bool done = false;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        co_await rx.changed();
        done = true;
    }, asio::detached);
    io.run();
    EXPECT_TRUE(done);
}

TEST(ShutdownSignal, AWatchIsCalledAtEverySendWhileItLives) {
    auto [tx, rx] = make_shutdown_signal();
    int calls = 0;
    {
        const auto watch = rx.watch([&calls] { ++calls; });
        // The value is already false, yet this send counts too: a watch fires per send, not per
        // change of value.
        tx.send(false);
        tx.send(true);
        EXPECT_EQ(calls, 2);
    }
    tx.send(true);
    EXPECT_EQ(calls, 2);
}

TEST(ShutdownSignal, SendWithoutReceiversDoesNothing) {
    auto [tx, rx] = make_shutdown_signal();
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.send(true));
}
