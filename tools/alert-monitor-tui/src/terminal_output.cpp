#include "alert_monitor_tui/terminal_output.hpp"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace alert_monitor_tui {

void write_all(int fd, std::string_view bytes) noexcept {
    // A terminal shared with a non-blocking reader may refuse for a moment;
    // wait a little for room, but never hang the display on a stuck reader.
    constexpr int kWaitForRoomMs = 1000;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, kWaitForRoomMs) > 0) continue;
        }
        return;
    }
}

OutputFn fd_output(int fd) {
    return [fd](std::string_view bytes) { write_all(fd, bytes); };
}

}  // namespace alert_monitor_tui
