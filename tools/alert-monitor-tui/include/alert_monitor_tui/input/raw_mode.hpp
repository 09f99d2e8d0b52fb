#pragma once
// The terminal in raw mode (the cfmakeraw settings: no echo, no line
// buffering, no signal characters, no output processing, so Ctrl+C arrives as
// a byte and every line must return with "\r"). The saved settings come back
// on every way out: restore(), the destructor, exit() and std::terminate.

#include <string>

#include "alert_monitor_core/error_chain.hpp"
#include "types/result.hpp"

namespace alert_monitor_tui {

class RawMode {
public:
    // Errors: ["Failed to enable raw mode", the terminal's I/O error].
    static types::Result<RawMode, alert_monitor_core::ErrorChain> enable(int fd);

    RawMode(RawMode&& other) noexcept : active_(other.active_), fd_(other.fd_) { other.active_ = false; }
    RawMode& operator=(RawMode&&) = delete;
    ~RawMode() { restore(); }

    // Puts the saved settings back; later calls do nothing. Failures are ignored.
    void restore() noexcept;

    // The terminal went to another process group, whose shell put its own
    // settings back: raw mode is no longer ours to restore (from the
    // background, setting the terminal would stop the process).
    void release() noexcept;

    // After restore() or release(): raw mode again, over the terminal's settings as they
    // are now (saved for the next restore). False when the terminal refused.
    bool enable_again() noexcept;

private:
    RawMode() = default;
    bool active_ = false;
    int fd_ = -1;
};

// Whether this process group is the foreground group of the terminal on
// `fd` (true when `fd` is no terminal). Only the foreground job may set the
// terminal or read it: the kernel stops any other that tries.
bool in_foreground(int fd) noexcept;

// "Inappropriate ioctl for device (os error 25)"
std::string os_error_text(int error_number);

}  // namespace alert_monitor_tui
