/*
 * Starts the server with its stdout on a pipe and gathers what it prints. A reader thread cuts the
 * bytes into lines under mutex_ and signals changed_, on which the constructor, wait_for_line and
 * wait_exit wait. The constructor takes the first line as the port; end of output tells wait_exit
 * that the child can be reaped.
 */
#include "support/ws_test_server_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace alert_monitor_core::testing {

namespace {

std::string server_path() { return std::string(TEST_BINARY_DIR) + "/ws-test-server"; }

std::string write_script(const std::string& text) {
    // A writable array, because mkstemp puts the real name in place of the X's.
    char path[] = "/tmp/ws-test-script-XXXXXX";
    int fd = ::mkstemp(path);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    ::close(fd);
    std::ofstream(path) << text;
    return path;
}

}  // namespace

WsTestServerProcess::WsTestServerProcess(const std::string& script, std::optional<WsTestServerTls> tls)
    : script_path_(write_script(script)) {
    int out[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child; the dup2 below gives it
    // stdout, which stays open.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

    std::vector<std::string> args{server_path(), "--port", "0", "--script", script_path_};
    if (tls) args.insert(args.end(), {"--cert", tls->cert_file, "--key", tls->key_file});
    std::vector<char*> argv;
    // These pointers reach into the strings of args, so args must not change until the spawn is
    // done.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    // The parent's write end is closed next as well; while it stayed open, read_output would never
    // see the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start " + server_path());
    }
    reader_ = std::thread([this, fd = out[0]] { read_output(fd); });

    // The first line is the port.
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return !lines_.empty() || output_closed_; });
    if (lines_.empty()) throw std::runtime_error("ws-test-server printed no port");
    port_ = static_cast<std::uint16_t>(std::stoi(lines_.front()));
    // Still under the lock: later readers find only what the script printed.
    lines_.erase(lines_.begin());
}

WsTestServerProcess::~WsTestServerProcess() {
    // Kill before join: the reader ends only when the child's stdout closes, so joining a living
    // server could block. After wait_exit pid_ is -1 and nothing is killed.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
    ::unlink(script_path_.c_str());
}

void WsTestServerProcess::read_output(int fd) {
    std::string pending;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buf, static_cast<std::size_t>(n));
        std::size_t nl;
        // A read may bring part of a line or several: "41\nab" stores "41" and keeps "ab" until
        // its newline comes.
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::lock_guard lock(mutex_);
            lines_.push_back(pending.substr(0, nl));
            pending.erase(0, nl + 1);
            changed_.notify_all();
        }
    }
    ::close(fd);
    std::lock_guard lock(mutex_);
    // Set after the last line is stored, so whoever sees it also sees the full output.
    output_closed_ = true;
    changed_.notify_all();
}

bool WsTestServerProcess::wait_for_line(const std::string& line, std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        // Searches everything kept so far, so a line printed before the call counts too.
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    });
}

std::optional<int> WsTestServerProcess::wait_exit(std::chrono::seconds timeout) {
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [&] { return output_closed_; })) return std::nullopt;
    }
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return std::nullopt;
    pid_ = -1;
    // A death by signal is told as a shell does: SIGKILL, 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> WsTestServerProcess::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::string WsTestServerProcess::transcript() const {
    std::string all;
    for (const auto& l : lines()) all += l + "\n";
    return all;
}

}  // namespace alert_monitor_core::testing
