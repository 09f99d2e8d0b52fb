#include "alert_monitor_core/notify/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "types/safe_text.hpp"

extern char** environ;

namespace alert_monitor_core::notify {

namespace asio = boost::asio;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Descriptors closed on every way out unless released.
class Fds {
public:
    ~Fds() {
        for (int fd : fds_) {
            if (fd >= 0) ::close(fd);
        }
    }
    int& operator[](std::size_t i) { return fds_[i]; }
    int release(std::size_t i) { return std::exchange(fds_[i], -1); }

private:
    std::array<int, 4> fds_{-1, -1, -1, -1};
};

bool withheld(const char* entry) {
    for (const char* name : kWithheldVariables) {
        const std::size_t length = std::strlen(name);
        if (std::strncmp(entry, name, length) == 0 && entry[length] == '=') return true;
    }
    return false;
}

// posix_spawn's settings, released on every way out.
struct SpawnSettings {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    SpawnSettings() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
};

}  // namespace

types::Result<std::shared_ptr<ChildProcess>, std::error_code> ChildProcess::start(
    asio::any_io_executor executor, const std::vector<std::string>& argv) {
    enum { in_read, in_write, out_read, out_write };
    Fds fds;
    if (::pipe2(&fds[in_read], O_CLOEXEC) != 0) return types::unexpected(last_error());
    if (::pipe2(&fds[out_read], O_CLOEXEC) != 0) return types::unexpected(last_error());

    SpawnSettings spawn;
    // The child's three standard streams are the pipes; every other
    // descriptor of the monitor (terminal, sockets, log) is closed.
    posix_spawn_file_actions_adddup2(&spawn.actions, fds[in_read], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&spawn.actions, fds[out_write], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&spawn.actions, fds[out_write], STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&spawn.actions, STDERR_FILENO + 1);
    // A group of its own: the terminal's signals do not reach it, and a
    // timeout ends whatever it started as well. Signals the monitor ignores
    // or handles are back to their defaults, none blocked.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGWINCH, SIGTSTP}) {
        sigaddset(&defaults, number);
    }
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setpgroup(&spawn.attributes, 0);
    posix_spawnattr_setsigdefault(&spawn.attributes, &defaults);
    posix_spawnattr_setsigmask(&spawn.attributes, &none);
    posix_spawnattr_setflags(&spawn.attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (!withheld(*entry)) env.push_back(*entry);
    }
    env.push_back(nullptr);

    pid_t pid = 0;
    if (const int error = ::posix_spawnp(&pid, args[0], &spawn.actions, &spawn.attributes, args.data(), env.data());
        error != 0) {
        return types::unexpected(std::error_code(error, std::generic_category()));
    }
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        const auto error = last_error();
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return types::unexpected(error);
    }
    ::close(fds.release(in_read));
    ::close(fds.release(out_write));
    return std::shared_ptr<ChildProcess>(
        new ChildProcess(std::move(executor), pid, pidfd, fds.release(in_write), fds.release(out_read)));
}

ChildProcess::ChildProcess(asio::any_io_executor executor, pid_t pid, int pidfd, int input, int output)
    : pid_(pid), pidfd_(executor, pidfd), input_(executor, input), output_(executor, output) {
    output_.non_blocking(true);
}

ChildProcess::~ChildProcess() {
    if (reaped_) return;
    signal_group(SIGKILL);
    ::waitpid(pid_, nullptr, WNOHANG);
}

void ChildProcess::signal_group(int signal) const {
    // The group is the child's pid for as long as the child is not reaped.
    if (!reaped_) ::kill(-pid_, signal);
}

asio::awaitable<void> ChildProcess::feed(std::string input) {
    auto self = shared_from_this();
    co_await asio::async_write(input_, asio::buffer(input), use_tuple);
    boost::system::error_code ignored;
    input_.close(ignored);  // the end of the input; a child that stopped reading gets EPIPE on us
}

bool ChildProcess::read_available() {
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = ::read(output_.native_handle(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 && errno == EAGAIN;
        const auto got = static_cast<std::size_t>(n);
        output_bytes_ += got;
        if (kept_.size() < types::kLogQuoteBytes) {
            kept_.append(buffer.data(), std::min(got, types::kLogQuoteBytes - kept_.size()));
        }
    }
}

// Reads only when resumed, so what the child wrote stays in order when
// finish() takes the rest.
asio::awaitable<void> ChildProcess::collect() {
    auto self = shared_from_this();
    for (;;) {
        auto [ec] = co_await output_.async_wait(asio::posix::stream_descriptor::wait_read, use_tuple);
        if (ec || !output_.is_open() || !read_available()) co_return;
    }
}

asio::awaitable<ChildOutcome> ChildProcess::finish(std::string input, std::chrono::milliseconds timeout) {
    auto self = shared_from_this();
    const auto executor = co_await asio::this_coro::executor;
    asio::co_spawn(executor, feed(std::move(input)), asio::detached);
    asio::co_spawn(executor, collect(), asio::detached);

    asio::steady_timer deadline(executor, timeout);
    deadline.async_wait([self](boost::system::error_code ec) {
        if (ec || self->reaped_) return;
        self->timed_out_ = true;
        self->signal_group(SIGKILL);
    });
    // The pidfd turns readable once the child has ended.
    auto [ended] = co_await pidfd_.async_wait(asio::posix::stream_descriptor::wait_read, use_tuple);
    deadline.cancel();
    if (ended) signal_group(SIGKILL);  // the wait failed: make sure the wait below is short

    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    boost::system::error_code ignored;
    input_.close(ignored);
    pidfd_.close(ignored);
    // What it wrote before it ended is in the pipe; a descendant that still
    // holds the pipe open is not waited for.
    if (output_.is_open()) read_available();
    output_.close(ignored);

    ChildOutcome outcome;
    if (timed_out_) {
        outcome.kind = ChildOutcome::Kind::timed_out;
        outcome.status = SIGKILL;
    } else if (WIFSIGNALED(status)) {
        outcome.kind = ChildOutcome::Kind::signalled;
        outcome.status = WTERMSIG(status);
    } else {
        outcome.status = WEXITSTATUS(status);
    }
    outcome.output = std::move(kept_);
    outcome.output_bytes = output_bytes_;
    co_return outcome;
}

}  // namespace alert_monitor_core::notify
