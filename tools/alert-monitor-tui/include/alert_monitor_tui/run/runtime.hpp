#pragma once
// The asynchronous runtime the whole program runs in.

#include <functional>

#include <boost/asio/awaitable.hpp>

namespace alert_monitor_tui {

// Runs `main_task` on an io_context served by the calling thread alone and
// ends the process with its exit status once it finishes. The runtime is not
// torn down: that would wait for threads still blocked in a system call (the
// resolver's getaddrinfo waiting for a DNS server that does not answer can
// take 10 s), and every way out ends the program within a second. `at_end`
// runs first (the last log lines); the standard streams are flushed. If the
// io_context cannot be built, prints "Failed building the Runtime" with the
// cause and ends with status 1.
[[noreturn]] void run_on_runtime(std::function<boost::asio::awaitable<int>()> main_task,
                                 std::function<void()> at_end);

}  // namespace alert_monitor_tui
