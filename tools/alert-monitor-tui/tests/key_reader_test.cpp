// The key reader over a pipe, on an io_context of the test's own: keys are
// handed on in order, stop() ends a silent wait, and the file status flags
// the pipe's other users see stay as they were.

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "alert_monitor_tui/input/key_reader.hpp"

namespace alert_monitor_tui {
namespace {

namespace asio = boost::asio;

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (::pipe(fds) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Pipe() {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
    }
    void close_write() {
        ::close(write);
        write = -1;
    }
};

struct Fixture : testing::Test {
    asio::io_context io;
    Pipe pipe;
    std::vector<KeyEvent> keys;
    bool ended = false;

    KeyReader start(bool accept = true) {
        auto reader = KeyReader::open(io.get_executor(), pipe.read);
        EXPECT_TRUE(reader) << (reader ? "" : reader.error());
        asio::co_spawn(io,
                       reader->run([this, accept](KeyEvent key) -> asio::awaitable<bool> {
                           keys.push_back(key);
                           co_return accept;
                       }),
                       [this](std::exception_ptr) { ended = true; });
        return std::move(*reader);
    }
};

TEST_F(Fixture, HandsOnKeysInOrderUntilTheEndOfInput) {
    const auto reader = start();
    ASSERT_EQ(::write(pipe.write, "xQ\x1b", 3), 3);
    pipe.close_write();
    io.run();
    EXPECT_TRUE(ended);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].character, U'x');
    EXPECT_EQ(keys[1].character, U'Q');
    EXPECT_EQ(keys[2].kind, KeyEvent::Kind::escape);
}

TEST_F(Fixture, ARefusedKeyEndsTheReading) {
    const auto reader = start(false);
    ASSERT_EQ(::write(pipe.write, "ab", 2), 2);
    io.run();  // returns only if the task ended: the pipe is still open
    EXPECT_TRUE(ended);
    EXPECT_EQ(keys.size(), 1u);
}

TEST_F(Fixture, StopEndsASilentWaitAndTheSharedDescriptionStaysBlocking) {
    const auto reader = start();
    io.poll();  // the read is now waiting in the reactor
    EXPECT_FALSE(ended);
    EXPECT_EQ(::fcntl(pipe.read, F_GETFL) & O_NONBLOCK, 0);
    reader.stop();
    io.run();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(keys.empty());
}

}  // namespace
}  // namespace alert_monitor_tui
