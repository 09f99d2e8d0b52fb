// The key reader over a pipe, on an io_context of the test's own: keys are
// handed on in order, stop() ends a silent wait, and the file status flags
// the pipe's other users see stay as they were. And on a terminal, as a job
// that reads from the background.

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "alert_monitor_tui/input/key_reader.hpp"
#include "alert_monitor_tui/run/suspend.hpp"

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

// The job's side (a process group of its own, in the background of its
// session's terminal `tty`, with a key typed): reads, tells the shell, waits
// for the terminal, then reads again. Exit status 10 once the key is read.
[[noreturn]] void read_as_background_job(int tty, int to_shell, int from_shell) {
    hold_job_signals();
    pollfd typed{tty, POLLIN, 0};
    if (::poll(&typed, 1, -1) != 1) ::_exit(30);
    asio::io_context io;
    auto reader = KeyReader::open(io.get_executor(), tty);
    if (!reader) ::_exit(31);
    char32_t got = 0;
    asio::co_spawn(io,
                   reader->run([&got](KeyEvent key) -> asio::awaitable<bool> {
                       got = key.character;
                       co_return false;
                   }),
                   asio::detached);
    io.poll();  // the first read, from the background
    char go = 0;
    if (::write(to_shell, "r", 1) != 1 || ::read(from_shell, &go, 1) != 1) ::_exit(32);
    io.run();
    ::_exit(got == U'x' ? 10 : 33);
}

// The shell's side: a session leader with the terminal, which starts the job
// in the background, types a key, hands the terminal over once the job has
// read, and ends with the job's exit status (21: the job was stopped).
[[noreturn]] void run_job_in_own_session() {
    if (::setsid() < 0) ::_exit(40);
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) ::_exit(41);
    const int tty = ::open(::ptsname(master), O_RDWR);  // the session's terminal from now on
    termios raw{};
    int to_shell[2], from_shell[2];
    if (tty < 0 || ::tcgetattr(tty, &raw) != 0 || ::pipe(to_shell) != 0 || ::pipe(from_shell) != 0) ::_exit(42);
    ::cfmakeraw(&raw);  // as the monitor has it: a key is there without a newline
    if (::tcsetattr(tty, TCSANOW, &raw) != 0) ::_exit(42);
    const pid_t job = ::fork();
    if (job == 0) {
        ::setpgid(0, 0);
        read_as_background_job(tty, to_shell[1], from_shell[0]);
    }
    ::setpgid(job, job);
    if (::write(master, "x", 1) != 1) ::_exit(43);
    int status = 0;
    auto stopped = [&] { return ::waitpid(job, &status, WNOHANG | WUNTRACED) == job && WIFSTOPPED(status); };
    pollfd read_done{to_shell[0], POLLIN, 0};
    while (::poll(&read_done, 1, 50) == 0) {
        if (stopped()) {
            ::kill(job, SIGKILL);
            ::_exit(21);
        }
    }
    if (stopped()) ::_exit(21);
    if (::tcsetpgrp(tty, job) != 0 || ::write(from_shell[1], "f", 1) != 1) ::_exit(44);
    if (::waitpid(job, &status, WUNTRACED) != job) ::_exit(45);
    if (WIFSTOPPED(status)) {
        ::kill(job, SIGKILL);
        ::_exit(21);
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 46);
}

// A job that reads its terminal from the background is stopped by the kernel,
// and a shell that believes it running does not continue it on fg: the
// reader must not stop, and must read once the terminal is its own.
TEST(KeyReaderAsAJob, AReadFromTheBackgroundWaitsForTheTerminalInsteadOfStopping) {
    const pid_t shell = ::fork();
    if (shell == 0) run_job_in_own_session();
    int status = 0;
    ASSERT_EQ(::waitpid(shell, &status, 0), shell);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 21) << "the job was stopped by its read from the background";
    EXPECT_EQ(WEXITSTATUS(status), 10);
}

}  // namespace
}  // namespace alert_monitor_tui
