#pragma once
// One notify command run as a child process, without a shell: started with
// posix_spawn in a process group of its own, its standard input, output and
// error on pipes and every other descriptor closed; waited for on the
// caller's executor through a pidfd, so nothing blocks and the child is
// always reaped.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include "types/result.hpp"

namespace alert_monitor_core::notify {

struct ChildOutcome {
    enum class Kind { exited, signalled, timed_out };
    Kind kind = Kind::exited;
    int status = 0;            // the exit status, or the signal that ended it
    std::string output;            // standard output and error together, up to types::kLogQuoteBytes
    std::size_t output_bytes = 0;  // all the bytes written there, also those not kept

    // The status a shell would give: the exit status, or 128 + the signal.
    int shell_status() const noexcept { return kind == Kind::exited ? status : 128 + status; }
};

// Variables of the monitor's own that may hold secrets; a child never sees them.
inline constexpr const char* kWithheldVariables[] = {"API_KEY", "RABBITMQ_URL", "WEBSOCKET_URL"};

class ChildProcess : public std::enable_shared_from_this<ChildProcess> {
public:
    // Starts argv[0] (looked up in PATH) with the arguments as they are.
    // The error is the operating system's reason (not found, not executable).
    static types::Result<std::shared_ptr<ChildProcess>, std::error_code> start(
        boost::asio::any_io_executor executor, const std::vector<std::string>& argv);

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // One never waited for is killed and, where it has ended already, reaped.
    ~ChildProcess();

    // Writes `input` to the child's standard input and closes it, keeps what
    // it writes, and waits until it ends; after `timeout` its process group
    // is killed. Call once. SIGPIPE must be ignored: a child may end without
    // reading its input.
    boost::asio::awaitable<ChildOutcome> finish(std::string input, std::chrono::milliseconds timeout);

    // `signal` to the child's process group, while the child is not reaped.
    void signal_group(int signal) const;

    pid_t pid() const noexcept { return pid_; }

private:
    ChildProcess(boost::asio::any_io_executor executor, pid_t pid, int pidfd, int input, int output);

    boost::asio::awaitable<void> feed(std::string input);
    boost::asio::awaitable<void> collect();
    // Reads what the pipe holds now; false at its end or on an error.
    bool read_available();

    pid_t pid_;
    bool reaped_ = false;
    bool timed_out_ = false;
    boost::asio::posix::stream_descriptor pidfd_;
    boost::asio::posix::stream_descriptor input_;
    boost::asio::posix::stream_descriptor output_;
    std::string kept_;
    std::size_t output_bytes_ = 0;
};

}  // namespace alert_monitor_core::notify
