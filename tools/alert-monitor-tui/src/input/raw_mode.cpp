/*
 * Switches a terminal to raw mode and puts its former settings back. The settings sit in one
 * record shared by the whole process, so the exit and terminate handlers can restore them when no
 * RawMode gets the chance. The record's active flag lets a restore happen once; later calls find
 * it cleared and do nothing.
 */
#include "alert_monitor_tui/input/raw_mode.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

#include <fmt/format.h>
#include <termios.h>
#include <unistd.h>

namespace alert_monitor_tui {

namespace {

// One terminal per process; kept outside the guard so that exit() and
// std::terminate can still put it back.
struct Saved {
    std::mutex mutex;
    bool active = false;
    int fd = -1;
    termios settings{};
};

Saved& saved() {
    static Saved* s = new Saved;  // never destroyed: used from exit handlers
    return *s;
}

void forget_saved() noexcept {
    auto& s = saved();
    std::lock_guard lock(s.mutex);
    s.active = false;
}

void restore_saved() noexcept {
    auto& s = saved();
    std::lock_guard lock(s.mutex);
    if (!s.active) return;
    ::tcsetattr(s.fd, TCSANOW, &s.settings);
    s.active = false;
}

std::terminate_handler previous_terminate = nullptr;

void install_last_resort_handlers() {
    // A second installation would get this very lambda back as previous_terminate, and it would
    // then call itself without end.
    static std::once_flag once;
    std::call_once(once, [] {
        std::atexit(restore_saved);
        previous_terminate = std::set_terminate([] {
            restore_saved();
            if (previous_terminate) previous_terminate();
            std::abort();
        });
    });
}

// Saves the terminal's settings and enters raw mode; errno on failure.
int enter_raw(int fd) {
    termios original{};
    if (::tcgetattr(fd, &original) != 0) return errno;
    {
        // Recorded before the terminal changes, so an exit right after tcsetattr already finds
        // what to put back.
        auto& s = saved();
        std::lock_guard lock(s.mutex);
        s.fd = fd;
        s.settings = original;
        s.active = true;
    }
    termios raw = original;
    ::cfmakeraw(&raw);
    if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
        // Taken first, because the tcsetattr in restore_saved may overwrite errno.
        const int error_number = errno;
        restore_saved();
        return error_number;
    }
    return 0;
}

}  // namespace

bool in_foreground(int fd) noexcept {
    const pid_t holder = ::tcgetpgrp(fd);
    // An unknown holder counts as foreground, so a reader whose terminal is gone stops instead of
    // waiting for it to return.
    return holder < 0 || holder == ::getpgrp();
}

std::string os_error_text(int error_number) {
    return fmt::format("{} (os error {})", std::strerror(error_number), error_number);
}

types::Result<RawMode, alert_monitor_core::ErrorChain> RawMode::enable(int fd) {
    install_last_resort_handlers();
    if (const int error_number = enter_raw(fd); error_number != 0) {
        return types::unexpected(
            alert_monitor_core::ErrorChain(os_error_text(error_number)).context("Failed to enable raw mode"));
    }
    RawMode mode;
    mode.active_ = true;
    mode.fd_ = fd;
    return mode;
}

bool RawMode::enable_again() noexcept {
    if (active_) return true;
    // enter_raw reads the settings afresh, so changes made while raw mode was off are what the
    // next restore brings back.
    active_ = enter_raw(fd_) == 0;
    return active_;
}

void RawMode::restore() noexcept {
    if (!active_) return;
    active_ = false;
    restore_saved();
}

void RawMode::release() noexcept {
    if (!active_) return;
    active_ = false;
    // Leaves the terminal as it is and keeps the exit handler from touching it too.
    forget_saved();
}

}  // namespace alert_monitor_tui
