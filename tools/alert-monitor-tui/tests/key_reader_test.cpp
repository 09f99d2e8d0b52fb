// The key reader over a pipe: keys are queued in order, looking does not take
// them, and the end of input is reported once the queue is empty.

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "alert_monitor_tui/key_reader.hpp"

namespace alert_monitor_tui {
namespace {

namespace asio = boost::asio;

TEST(KeyReader, QueuesKeysAndReportsTheEnd) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    asio::io_context io;
    KeyReader keys(io.get_executor(), fds[0]);

    ASSERT_EQ(::write(fds[1], "x\x1b", 2), 2);
    auto ready = asio::co_spawn(io, keys.wait_ready(), asio::use_future);
    io.run();
    ready.get();
    // Both keys of one read arrive together; the wait took neither.
    auto first = keys.try_next();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->character, U'x');
    auto second = keys.try_next();
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(is_quit_key(*second));
    EXPECT_FALSE(keys.finished());

    ::close(fds[1]);
    io.restart();
    auto ended = asio::co_spawn(io, keys.wait_ready(), asio::use_future);
    io.run();
    ended.get();
    EXPECT_FALSE(keys.try_next().has_value());
    EXPECT_TRUE(keys.finished());
    ::close(fds[0]);
}

}  // namespace
}  // namespace alert_monitor_tui
