/*
 * Exercises the inbox for order, capacity, closing, cancelled receives and shared ownership. Tests
 * on a thread pool run coroutines on other threads and wait for them through futures. Tests on an
 * io_context run nothing until poll() or run() is called, which fixes the order of turns on a
 * single thread.
 */
#include "runtime/inbox.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <variant>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

namespace runtime {
namespace {

namespace asio = boost::asio;

// Blocks the test's thread until the coroutine has finished on the pool, and rethrows what it
// threw. Call it from outside the pool, or it holds up one of the threads it waits for.
template <class T>
T run_on(asio::thread_pool& pool, asio::awaitable<T> task) {
    return asio::co_spawn(pool, std::move(task), asio::use_future).get();
}

TEST(Inbox, KeepsEachSendersOrderAcrossThreads) {
    asio::thread_pool pool(2);
    Inbox<int> inbox(pool.get_executor(), kUnbounded);
    std::vector<std::thread> senders;
    for (int t = 0; t < 3; ++t) {
        senders.emplace_back([&inbox, t] {
            // The value names its sender and position: item 7 of sender 2 is 20007, which division
            // by 10000 splits into 2 and 7 again.
            for (int i = 0; i < 1000; ++i) ASSERT_TRUE(inbox.try_send(t * 10000 + i));
        });
    }
    for (auto& s : senders) s.join();
    // Starts at -1 so that position 0 already counts as an increase. Only the order within one
    // sender is checked, since the threads may interleave freely.
    std::vector<int> last(3, -1);
    for (int n = 0; n < 3000; ++n) {
        auto v = run_on(pool, inbox.receive());
        ASSERT_TRUE(v);
        int& seen = last[static_cast<std::size_t>(*v / 10000)];
        EXPECT_GT(*v % 10000, seen);
        seen = *v % 10000;
    }
    EXPECT_FALSE(inbox.try_receive());
}

TEST(Inbox, AFullInboxHoldsTheSenderUntilThereIsRoom) {
    asio::thread_pool pool(2);
    Inbox<int> inbox(pool.get_executor(), 2);
    EXPECT_TRUE(inbox.try_send(1));
    EXPECT_TRUE(inbox.try_send(2));
    EXPECT_FALSE(inbox.try_send(3)) << "try_send never waits";

    std::atomic<bool> sent{false};
    auto waiting = asio::co_spawn(
        pool,
        [&]() -> asio::awaitable<bool> {
            const bool ok = co_await inbox.send(3);
            sent = true;
            co_return ok;
        },
        asio::use_future);
    // A send that returned without waiting would make the future ready well within this time.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    EXPECT_FALSE(sent);

    // Taking 1 frees a slot for the waiting 3, which must still come out behind 2.
    EXPECT_EQ(inbox.try_receive(), 1);
    EXPECT_TRUE(waiting.get());
    EXPECT_EQ(inbox.try_receive(), 2);
    EXPECT_EQ(inbox.try_receive(), 3);
}

// A sender with room does not give up its turn: what it hands on back to
// back is all there when the waiting receiver runs, one batch for it.
TEST(Inbox, ItemsSentBackToBackWithRoomReachTheReceiverInOneTurn) {
    asio::io_context io;
    Inbox<int> inbox(io.get_executor(), 8);
    std::vector<int> first_turn;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            auto first = co_await inbox.receive();
            first_turn.push_back(*first);
            while (auto more = inbox.try_receive()) first_turn.push_back(*more);
        },
        asio::detached);
    io.poll();  // the receiver now waits
    // The first send makes the receiver ready, but it cannot run until this coroutine gives up the
    // thread. Had the sender suspended after item 1, the receiver could have found the inbox empty
    // and ended with that item alone.
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            for (int i = 1; i <= 3; ++i) EXPECT_TRUE(co_await inbox.send(i));
        },
        asio::detached);
    io.run();
    EXPECT_EQ(first_turn, (std::vector<int>{1, 2, 3}));
}

TEST(Inbox, ClosingReleasesAWaitingSenderAndTheReceiver) {
    asio::thread_pool pool(2);
    Inbox<int> inbox(pool.get_executor(), 1);
    ASSERT_TRUE(inbox.try_send(1));
    auto waiting = asio::co_spawn(pool, inbox.send(2), asio::use_future);
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    inbox.close();
    EXPECT_FALSE(waiting.get());
    EXPECT_FALSE(inbox.try_send(3));
    // Item 1 was still queued when the inbox closed, and the receive is expected to give nothing
    // rather than that item.
    EXPECT_EQ(run_on(pool, inbox.receive()), std::nullopt);
}

// A receive raced against a timer and cancelled must leave the inbox taking
// and giving items, bounded or not, however often it happens.
TEST(Inbox, AReceiveThatLosesARaceLeavesTheInboxWorking) {
    using namespace asio::experimental::awaitable_operators;
    asio::thread_pool pool(2);
    for (std::size_t capacity : {std::size_t{4}, kUnbounded}) {
        Inbox<int> inbox(pool.get_executor(), capacity);
        // The coroutine uses the captures of a temporary lambda, which lives until run_on returns;
        // starting it without waiting would leave them dangling.
        const int got = run_on(pool, [&]() -> asio::awaitable<int> {
            int sum = 0;
            for (int i = 1; i <= 50; ++i) {
                asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::microseconds(100));
                // Nothing has been sent in this round, so the timer, at index 0, has to win and
                // the receive is cancelled.
                auto lost = co_await (timer.async_wait(asio::use_awaitable) || inbox.receive());
                if (lost.index() == 1) {
                    ADD_FAILURE() << "nothing was sent, yet the receive won";
                    co_return -1;
                }
                if (!inbox.try_send(i)) co_return -i;  // refused after a cancelled receive
                // Ten seconds turns a receive that never completes into a failed round instead of
                // a hung test. The operands are swapped here, so index 0 now means the receive
                // won.
                timer.expires_after(std::chrono::seconds(10));
                auto won = co_await (inbox.receive() || timer.async_wait(asio::use_awaitable));
                // The negative result tells the round and the step: -7 is a refused send in round
                // 7, -1007 a failed receive in it.
                if (won.index() != 0 || !std::get<0>(won)) co_return -1000 - i;
                sum += *std::get<0>(won);
            }
            co_return sum;
        }());
        EXPECT_EQ(got, 50 * 51 / 2) << "capacity " << capacity;
    }
}

// A send from a sink keeps a full inbox while it waits, after the owner and
// the sink have let go; the item arrives in the wider type once there is room.
TEST(Inbox, ASinkKeepsAFullInboxWhileItsSendWaits) {
    using Item = std::variant<int, std::string>;
    asio::io_context io;
    auto inbox = std::make_shared<Inbox<Item>>(io.get_executor(), 1);
    ASSERT_TRUE(inbox->try_send(Item{1}));
    auto sent = [&] {
        const auto sink = sink_into<std::string>(inbox);
        return asio::co_spawn(io, sink("two"), asio::use_future);  // the sink goes; its send stays
    }();
    // The receiver gets only a weak pointer, so it cannot be what keeps the inbox alive before its
    // first turn. If the inbox were gone by then, the result would be empty and the last check
    // would fail.
    const std::weak_ptr<Inbox<Item>> watch = inbox;
    auto receiver = asio::co_spawn(
        io,
        [](std::weak_ptr<Inbox<Item>> weak) -> asio::awaitable<std::vector<Item>> {
            auto inbox = weak.lock();
            std::vector<Item> got;
            if (!inbox) co_return got;
            for (int n = 0; n < 2; ++n) got.push_back(*co_await inbox->receive());
            co_return got;
        }(watch),
        asio::use_future);
    inbox.reset();  // the owner lets go while the send waits
    // Both coroutines take their first turn here, after the owner's reset; until then the send's
    // frame holds the only shared pointer.
    io.run();
    EXPECT_TRUE(sent.get());
    EXPECT_EQ(receiver.get(), (std::vector<Item>{Item{1}, Item{std::string("two")}}));
}

}  // namespace
}  // namespace runtime
