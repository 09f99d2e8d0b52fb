// Raw mode on a pseudo-terminal: exactly the cfmakeraw settings, and the
// original settings back however the guard ends.

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "alert_monitor_tui/input/raw_mode.hpp"

namespace alert_monitor_tui {
namespace {

// Compares the four flag words and the control characters one by one; the line speeds and any
// padding in the struct are left out.
bool same(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

struct Pty {
    Pty() { EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
    ~Pty() {
        ::close(master);
        ::close(slave);
    }
    // Read from the slave side, the same descriptor that the tests hand to RawMode.
    termios settings() const {
        termios t{};
        ::tcgetattr(slave, &t);
        return t;
    }
    int master = -1;
    int slave = -1;
};

TEST(RawMode, SetsCfmakerawAndRestores) {
    Pty pty;
    const termios original = pty.settings();
    // Raw settings are derived from the terminal's own, so the expected value starts from the same
    // original.
    termios expected = original;
    ::cfmakeraw(&expected);
    {
        auto raw = RawMode::enable(pty.slave);
        ASSERT_TRUE(raw.has_value());
        EXPECT_TRUE(same(pty.settings(), expected));
        EXPECT_EQ(pty.settings().c_lflag & ISIG, 0u);  // Ctrl+C arrives as a byte
        raw->restore();
        EXPECT_TRUE(same(pty.settings(), original));
        ::tcsetattr(pty.slave, TCSANOW, &expected);  // a second restore must not touch the terminal
    }
    // Still raw after the guard is gone: a destructor that restored again would have brought the
    // original settings back.
    EXPECT_TRUE(same(pty.settings(), expected));
}

TEST(RawMode, DestructorRestores) {
    Pty pty;
    const termios original = pty.settings();
    {
        auto raw = RawMode::enable(pty.slave);
        ASSERT_TRUE(raw.has_value());
        // The guard is moved, so two objects end with this block; the settings must be back after
        // both destructors have run.
        auto moved = std::move(*raw);
    }
    EXPECT_TRUE(same(pty.settings(), original));
}

TEST(RawMode, NotATerminalIsAnErrorChain) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The pipe can be closed before the checks, since the error already holds its text. Error 25
    // is ENOTTY, the answer to a terminal request on something that is no terminal.
    auto raw = RawMode::enable(fds[0]);
    ::close(fds[0]);
    ::close(fds[1]);
    ASSERT_FALSE(raw.has_value());
    EXPECT_EQ(raw.error().messages,
              (std::vector<std::string>{"Failed to enable raw mode", "Inappropriate ioctl for device (os error 25)"}));
}

}  // namespace
}  // namespace alert_monitor_tui
