#pragma once
// Runs the ws-test-server executable with a script for one test and collects
// what it prints. The process is killed when the object goes.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace alert_monitor_core::testing {

struct WsTestServerTls {
    std::string cert_file;
    std::string key_file;
};

class WsTestServerProcess {
public:
    // `script` is the script text, one command per line.
    explicit WsTestServerProcess(const std::string& script, std::optional<WsTestServerTls> tls = std::nullopt);
    ~WsTestServerProcess();
    WsTestServerProcess(const WsTestServerProcess&) = delete;
    WsTestServerProcess& operator=(const WsTestServerProcess&) = delete;

    std::uint16_t port() const { return port_; }

    // Waits until a printed line equals `line`; false after `timeout`.
    bool wait_for_line(const std::string& line, std::chrono::seconds timeout = std::chrono::seconds(20));

    // Waits for the script to end; the exit status, or nullopt after `timeout`.
    std::optional<int> wait_exit(std::chrono::seconds timeout = std::chrono::seconds(30));

    // Everything printed so far, the port line excluded.
    std::vector<std::string> lines() const;
    std::string transcript() const;

private:
    void read_output(int fd);

    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    std::string script_path_;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool output_closed_ = false;
};

}  // namespace alert_monitor_core::testing
