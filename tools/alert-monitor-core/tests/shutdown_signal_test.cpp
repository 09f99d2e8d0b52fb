/*
 * Drives both ends of the pair from make_shutdown_signal. One sender reaches copied receivers on
 * several threads, a send made before the wait still completes it, and a callback runs only while
 * its handle lives.
 */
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

TEST(ShutdownSignal, ChangedWakesEveryReceiverAndValueIsReadable) {
    asio::thread_pool pool(2);
    auto [tx, rx] = make_shutdown_signal();
    ShutdownReceiver second = rx;
    EXPECT_FALSE(rx.value());
    auto w1 = asio::co_spawn(pool, rx.changed(), asio::use_future);
    auto w2 = asio::co_spawn(pool, second.changed(), asio::use_future);
    // Lets both coroutines reach their wait first; a send that came earlier would take the path of
    // the next test instead of waking anyone.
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
        // False is the starting value already, yet this send counts: 1 here, 2 after the next.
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
    // The only receiver died with the block above, so send reports false.
    EXPECT_FALSE(tx.send(true));
}
