#include "alert_monitor_core/notify/child_process.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "types/safe_text.hpp"

namespace alert_monitor_core::notify {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Args = std::vector<std::string>;
using Kind = ChildOutcome::Kind;

class ChildProcessTest : public ::testing::Test {
protected:
    void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }

    // Runs `argv` to its end on a one-thread io_context.
    ChildOutcome run(const Args& argv, std::string input = {}, std::chrono::milliseconds timeout = 10s) {
        auto child = ChildProcess::start(io_.get_executor(), argv);
        EXPECT_TRUE(child) << (child ? "" : child.error().message());
        if (!child) return {};
        pid_ = (*child)->pid();
        auto done = asio::co_spawn(io_, (*child)->finish(std::move(input), timeout), asio::use_future);
        io_.run();
        io_.restart();
        return done.get();
    }

    asio::io_context io_{1};
    pid_t pid_ = 0;
};

TEST_F(ChildProcessTest, InputGoesInAndBothOutputsComeBackWithTheStatus) {
    const auto outcome = run({"/bin/sh", "-c", "cat; echo oops >&2; exit 3"}, "{\"symbol\":\"ACME\"}\n");
    EXPECT_EQ(outcome.kind, Kind::exited);
    EXPECT_EQ(outcome.status, 3);
    EXPECT_EQ(outcome.shell_status(), 3);
    EXPECT_EQ(outcome.output, "{\"symbol\":\"ACME\"}\noops\n");
    EXPECT_EQ(outcome.output_bytes, outcome.output.size());
    // Reaped: no zombie is left behind.
    EXPECT_EQ(::waitpid(pid_, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(ChildProcessTest, OnlyTheThreeStandardDescriptorsReachTheChild) {
    const int inherited = ::dup(STDERR_FILENO);  // no close-on-exec
    ASSERT_GE(inherited, 0);
    const auto outcome = run({"/bin/sh", "-c", "ls /proc/$$/fd"});
    ::close(inherited);
    EXPECT_EQ(outcome.output, "0\n1\n2\n");
}

TEST_F(ChildProcessTest, SecretsOfTheMonitorAreNotInTheChildsEnvironment) {
    ::setenv("API_KEY", "k3y", 1);
    ::setenv("RABBITMQ_URL", "amqp://u:secret@host", 1);
    ::setenv("NOTIFY_TEST_KEPT", "kept", 1);
    const auto outcome = run({"/bin/sh", "-c", "echo ${API_KEY-none} ${RABBITMQ_URL-none} $NOTIFY_TEST_KEPT"});
    ::unsetenv("API_KEY");
    ::unsetenv("RABBITMQ_URL");
    EXPECT_EQ(outcome.output, "none none kept\n");
}

TEST_F(ChildProcessTest, OutputIsKeptUpToTheLogQuoteAndCountedBeyond) {
    const auto outcome = run({"/bin/sh", "-c", "head -c 300000 /dev/zero | tr '\\0' x"});
    EXPECT_EQ(outcome.output, std::string(types::kLogQuoteBytes, 'x'));
    EXPECT_EQ(outcome.output_bytes, 300000u);
}

TEST_F(ChildProcessTest, AChildThatReadsNothingDoesNotHoldUsUp) {
    const auto outcome = run({"/bin/true"}, std::string(1 << 20, 'x'));
    EXPECT_EQ(outcome.kind, Kind::exited);
    EXPECT_EQ(outcome.status, 0);
}

TEST_F(ChildProcessTest, AChildStillRunningAtTheTimeoutIsKilledWithItsGroup) {
    const auto outcome = run({"/bin/sh", "-c", "sleep 30 & sleep 30; wait"}, {}, 200ms);
    EXPECT_EQ(outcome.kind, Kind::timed_out);
    EXPECT_EQ(outcome.shell_status(), 128 + SIGKILL);
    EXPECT_EQ(::waitpid(pid_, nullptr, WNOHANG), -1);
}

TEST_F(ChildProcessTest, ASignalEndingTheChildIsReported) {
    const auto outcome = run({"/bin/sh", "-c", "kill -TERM $$"});
    EXPECT_EQ(outcome.kind, Kind::signalled);
    EXPECT_EQ(outcome.status, SIGTERM);
}

TEST_F(ChildProcessTest, ACommandThatCannotStartGivesTheSystemsReason) {
    const auto dir = std::filesystem::temp_directory_path() / ("child-process-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto not_executable = dir / "script";
    std::ofstream(not_executable) << "#!/bin/sh\n";
    ::chmod(not_executable.c_str(), 0644);
    struct Case {
        std::string program;
        int error;
    };
    for (const auto& c : {Case{"no-such-notify-command", ENOENT}, Case{"/no/such/dir/notify", ENOENT},
                          Case{not_executable.string(), EACCES}}) {
        auto child = ChildProcess::start(io_.get_executor(), {c.program});
        ASSERT_FALSE(child) << c.program;
        EXPECT_EQ(child.error().value(), c.error) << c.program << ": " << child.error().message();
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace alert_monitor_core::notify
