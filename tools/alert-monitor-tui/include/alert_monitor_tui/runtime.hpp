#pragma once
// The asynchronous runtime the whole program runs in.

#include <functional>

#include <boost/asio/awaitable.hpp>

namespace alert_monitor_tui {

// Runs `main_task` on an io_context served by the calling thread alone and
// returns its exit status once it finishes; tasks it left running are torn
// down with the runtime. If the io_context cannot be built, prints
// "Failed building the Runtime" with the cause and returns 1.
int run_on_runtime(std::function<boost::asio::awaitable<int>()> main_task);

}  // namespace alert_monitor_tui
