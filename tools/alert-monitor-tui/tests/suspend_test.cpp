// Ctrl+Z stops the program only where a shell can continue it.

#include "alert_monitor_tui/run/suspend.hpp"

#include <csignal>
#include <thread>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace alert_monitor_tui {
namespace {

// Exit status of a child that calls stop_as_a_job() in a process group of its
// own: 10 when it stopped and was continued, 20 when it did not stop.
// `orphaned`: the group is also a session of its own, so no process outside
// it in its session could continue it (a script's sh, an ssh command).
// `second_thread`: another thread waits meanwhile, as the resolver's does, and
// could be the one the kernel hands SIGCONT to.
// Sets `stopped` when the child was seen stopped (and then continued).
int stop_in_own_group(bool orphaned, bool& stopped, bool second_thread = false) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (orphaned ? ::setsid() < 0 : ::setpgid(0, 0) != 0) ::_exit(30);
        hold_job_signals();
        if (second_thread) std::thread([] { ::pause(); }).detach();
        ::_exit(stop_as_a_job() ? 10 : 20);
    }
    stopped = false;
    int status = 0;
    while (::waitpid(child, &status, WUNTRACED) == child && WIFSTOPPED(status)) {
        stopped = true;
        ::kill(child, SIGCONT);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StopAsAJob, StopsWhereAShellCouldContinueIt) {
    bool stopped = false;
    EXPECT_EQ(stop_in_own_group(false, stopped), 10);
    EXPECT_TRUE(stopped);
}

// Which thread the kernel wakes for SIGCONT is its choice: tried a few times.
TEST(StopAsAJob, KnowsItWasContinuedWhateverThreadTheSignalMeets) {
    for (int attempt = 0; attempt < 40; ++attempt) {
        bool stopped = false;
        ASSERT_EQ(stop_in_own_group(false, stopped, true), 10) << "attempt " << attempt;
        EXPECT_TRUE(stopped);
    }
}

TEST(StopAsAJob, DoesNotStopAnOrphanedProcessGroup) {
    bool stopped = false;
    EXPECT_EQ(stop_in_own_group(true, stopped), 20);
    EXPECT_FALSE(stopped) << "SIGSTOP would leave it stopped for good";
}

TEST(InForeground, NoTerminalCountsAsForeground) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_TRUE(in_foreground(fds[1]));
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
}  // namespace alert_monitor_tui
