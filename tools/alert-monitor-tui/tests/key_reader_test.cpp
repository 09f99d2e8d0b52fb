// The key reader over a pipe: keys are handed on in order, and the end of
// input is reported after the last key.

#include <unistd.h>

#include <future>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "alert_monitor_tui/key_reader.hpp"

namespace alert_monitor_tui {
namespace {

TEST(KeyReader, HandsOnKeysInOrderAndReportsTheEnd) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::mutex mutex;
    std::vector<KeyEvent> keys;
    std::promise<std::vector<KeyEvent>> at_end;
    {
        KeyReader reader(
            fds[0],
            [&](KeyEvent key) {
                std::lock_guard lock(mutex);
                keys.push_back(key);
            },
            [&] {
                std::lock_guard lock(mutex);
                at_end.set_value(keys);
            });
        ASSERT_EQ(::write(fds[1], "xQ\x1b", 3), 3);
        ::close(fds[1]);
        const auto seen = at_end.get_future().get();
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[0].character, U'x');
        EXPECT_EQ(seen[1].character, U'Q');
        EXPECT_TRUE(is_quit_key(seen[2]));
        EXPECT_EQ(seen[2].kind, KeyEvent::Kind::escape);
    }
    ::close(fds[0]);
}

TEST(KeyReader, StopsWhileTheTerminalIsSilent) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    bool ended = false;
    {
        KeyReader reader(fds[0], [](KeyEvent) {}, [&] { ended = true; });
    }  // must not hang: nothing was written and the pipe is still open
    EXPECT_FALSE(ended);
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
}  // namespace alert_monitor_tui
