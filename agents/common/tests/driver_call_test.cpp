// Calls on a connection's driver thread and the context that waits for them.

#include "amqp_core.hpp"

#include <gtest/gtest.h>

#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

namespace brenvalta_common::amqp::detail {
namespace {

namespace asio = boost::asio;

TEST(DriverCall, ResumesTheCallerWithTheResult) {
    auto core = std::make_shared<ConnectionCore>();
    asio::io_context context;
    int result = 0;
    asio::co_spawn(context, [&]() -> asio::awaitable<void> {
        result = co_await core->call<int>([] { return 42; });
    }, asio::detached);
    context.run();  // returns only once the call came back: it counts as work
    EXPECT_EQ(result, 42);
}

// The coroutine waiting for a call owns the connection, which owns the call:
// only the context's end can let go of it, and the driver finishing the call
// afterwards must find nothing to post to.
TEST(DriverCall, ACallStillOnTheDriverIsDroppedWithItsContext) {
    auto core = std::make_shared<ConnectionCore>();
    std::promise<void> gate;
    std::promise<void> finished;
    auto frame_alive = std::make_shared<int>(0);
    std::weak_ptr<int> frame_watch = frame_alive;
    bool resumed = false;
    {
        asio::io_context context;
        asio::co_spawn(context, [&, core, held = std::move(frame_alive)]() -> asio::awaitable<void> {
            co_await core->call<int>([&] {
                gate.get_future().wait();
                return 1;
            });
            resumed = true;
        }, asio::detached);
        context.poll();  // up to the call, now waiting on the driver
        ASSERT_FALSE(frame_watch.expired());
    }
    EXPECT_TRUE(frame_watch.expired()) << "the waiting coroutine outlived its context";
    gate.set_value();
    core->submit(UniqueTask([&] { finished.set_value(); }));
    finished.get_future().wait();  // the call ran its course behind it
    EXPECT_FALSE(resumed);
}

}  // namespace
}  // namespace brenvalta_common::amqp::detail
