#pragma once
// Where the display's bytes go. Each call is one finished piece (a frame, the
// legend, a bell), so tests can capture frames one by one.

#include <functional>
#include <string_view>

namespace alert_monitor_tui {

using OutputFn = std::function<void(std::string_view)>;

// Writes everything to `fd`, resuming after partial writes and interrupts.
// Failures (closed terminal, broken pipe) are swallowed: the display keeps
// running with nobody watching. SIGPIPE must be ignored by the process.
void write_all(int fd, std::string_view bytes) noexcept;

OutputFn fd_output(int fd);

}  // namespace alert_monitor_tui
