#pragma once
// Where the display's bytes go. Each call is one finished piece (a frame, the
// legend, a bell), so tests can capture frames one by one.

#include <cstddef>
#include <functional>
#include <string_view>

namespace alert_monitor_tui {

using OutputFn = std::function<void(std::string_view)>;

// Writes what `fd` takes without waiting for room (a blocking `fd` waits in
// write(2) itself): the number of bytes written, or all of them when the
// terminal is gone, as nothing more will ever be taken.
std::size_t write_without_waiting(int fd, std::string_view bytes) noexcept;

// Writes everything to `fd`, resuming after partial writes and interrupts.
// Failures (closed terminal, broken pipe) are swallowed: the display keeps
// running with nobody watching. SIGPIPE must be ignored by the process.
void write_all(int fd, std::string_view bytes) noexcept;

OutputFn fd_output(int fd);

// A second open file description of a terminal or pipe, non-blocking: its flag
// is its own, so the shell that shares the original never sees it. -1 for
// anything else (a regular file has an offset a second description would not share).
int open_nonblocking_twin(int fd);

}  // namespace alert_monitor_tui
