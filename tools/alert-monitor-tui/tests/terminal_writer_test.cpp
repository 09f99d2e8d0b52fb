// The terminal writer over a pipe: in order when the reader keeps up, written
// by the caller itself while the reader has room, the newest frame and one
// merged bell when it does not, and never a wait for a reader that stopped
// reading.

#include "alert_monitor_tui/screen/terminal_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include <gtest/gtest.h>

namespace alert_monitor_tui {
namespace {

using namespace std::chrono_literals;

struct Pipe {
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read_fd = fds[0];
        write_fd = fds[1];
    }
    ~Pipe() {
        if (read_fd >= 0) ::close(read_fd);
        if (write_fd >= 0) ::close(write_fd);
    }
    // Everything written so far (the writer must have flushed first).
    std::string drain() const {
        std::string out;
        char buffer[65536];
        const int flags = ::fcntl(read_fd, F_GETFL);
        ::fcntl(read_fd, F_SETFL, flags | O_NONBLOCK);
        for (ssize_t n; (n = ::read(read_fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
        ::fcntl(read_fd, F_SETFL, flags);
        return out;
    }
    // Fills the pipe until a write would block, as a terminal that stopped reading.
    void fill() const {
        const int flags = ::fcntl(write_fd, F_GETFL);
        ::fcntl(write_fd, F_SETFL, flags | O_NONBLOCK);
        const std::string block(4096, 'x');
        while (::write(write_fd, block.data(), block.size()) > 0) {
        }
        ::fcntl(write_fd, F_SETFL, flags);
    }
    int read_fd = -1;
    int write_fd = -1;
};

TEST(TerminalWriter, AReaderThatKeepsUpGetsEverythingInOrder) {
    Pipe out, err;
    TerminalWriter writer(out.write_fd, err.write_fd);
    writer.write(out.write_fd, "reserve;");
    writer.write(err.write_fd, "legend;");
    ASSERT_TRUE(writer.flush(5s));
    writer.bell();
    ASSERT_TRUE(writer.flush(5s));
    writer.frame("frame1;");
    ASSERT_TRUE(writer.flush(5s));
    writer.frame("frame2;");
    ASSERT_TRUE(writer.flush(5s));
    writer.write(out.write_fd, "clear;");
    ASSERT_TRUE(writer.flush(5s));
    EXPECT_EQ(out.drain(), "reserve;\x07" "frame1;frame2;clear;");
    EXPECT_EQ(err.drain(), "legend;");
    EXPECT_EQ(writer.counts().frames_written, 2u);
    EXPECT_EQ(writer.counts().frames_replaced, 0u);
}

TEST(TerminalWriter, WithRoomInTheTerminalTheCallerWritesTheFrameItself) {
    Pipe out, err;
    TerminalWriter writer(out.write_fd, err.write_fd);
    writer.bell();
    writer.frame("frame1;");
    writer.frame("frame2;");
    // No flush: nothing was left for the thread to do.
    EXPECT_EQ(out.drain(), "\x07" "frame1;frame2;");
    EXPECT_EQ(writer.counts().frames_written, 2u);
}

TEST(TerminalWriter, AFrameTheTerminalTookInPartIsFinishedBeforeAnythingElse) {
    Pipe out, err;
    out.fill();
    char page[4096];
    ASSERT_EQ(::read(out.read_fd, page, sizeof page), static_cast<ssize_t>(sizeof page));
    TerminalWriter writer(out.write_fd, err.write_fd);
    const std::string big(20000, 'F');
    writer.frame(big);  // the pipe takes one page of it at once
    writer.frame("newer;");
    writer.write(out.write_fd, "clear;");

    std::string seen;
    while (seen.find("clear;") == std::string::npos) {
        seen += out.drain();
        writer.flush(10ms);
    }
    seen.erase(0, seen.find('F'));
    EXPECT_EQ(seen, big + "newer;clear;");
    EXPECT_EQ(writer.counts().frames_written, 2u);
    EXPECT_EQ(writer.counts().frames_replaced, 0u);
}

TEST(TerminalWriter, BehindItSendsOnlyTheNewestFrameAndOneBell) {
    Pipe out, err;
    out.fill();
    TerminalWriter writer(out.write_fd, err.write_fd);
    writer.write(out.write_fd, "stuck;");  // the thread blocks on this
    for (int i = 0; i < 100; ++i) {
        writer.bell();
        writer.frame("frame" + std::to_string(i) + ";");
    }
    writer.write(out.write_fd, "clear;");  // goes after the newest frame
    EXPECT_FALSE(writer.flush(50ms)) << "the reader is not reading";

    std::string seen;
    while (seen.find("clear;") == std::string::npos) {
        seen += out.drain();
        writer.flush(10ms);
    }
    seen.erase(0, seen.find("stuck;"));
    EXPECT_EQ(seen, "stuck;\x07" "frame99;clear;");
    EXPECT_EQ(writer.counts().frames_written, 1u);
    EXPECT_EQ(writer.counts().frames_replaced, 99u);
}

TEST(TerminalWriter, LeavesAtOnceWhileATerminalHoldsItsWrite) {
    std::signal(SIGPIPE, SIG_IGN);
    Pipe out, err;
    out.fill();
    {
        TerminalWriter writer(out.write_fd, err.write_fd);
        writer.frame(std::string(100000, 'f'));
        EXPECT_FALSE(writer.flush(20ms));
    }  // must not wait for the stuck write
    // The stuck thread ends when its write fails: the reader goes away.
    ::close(out.read_fd);
    out.read_fd = -1;
    SUCCEED();
}

}  // namespace
}  // namespace alert_monitor_tui
