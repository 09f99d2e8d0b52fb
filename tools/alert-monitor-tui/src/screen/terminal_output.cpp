#include "alert_monitor_tui/screen/terminal_output.hpp"

#include <cerrno>

#include <fmt/format.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace alert_monitor_tui {

std::size_t write_without_waiting(int fd, std::string_view bytes) noexcept {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            return bytes.size();  // gone: nothing more will ever be taken
        }
    }
    return written;
}

void write_all(int fd, std::string_view bytes) noexcept {
    // A terminal shared with a non-blocking reader may refuse for a moment;
    // wait a little for room, but never hang the display on a stuck reader.
    constexpr int kWaitForRoomMs = 1000;
    for (;;) {
        bytes.remove_prefix(write_without_waiting(fd, bytes));
        if (bytes.empty()) return;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, kWaitForRoomMs) <= 0) return;
    }
}

int open_nonblocking_twin(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !(S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode))) return -1;
    return ::open(fmt::format("/proc/self/fd/{}", fd).c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

OutputFn fd_output(int fd) {
    return [fd](std::string_view bytes) { write_all(fd, bytes); };
}

}  // namespace alert_monitor_tui
