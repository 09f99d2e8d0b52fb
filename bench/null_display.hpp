#pragma once
// A display whose frames, legend and bells go to /dev/null, so that a
// benchmark measures the drawing and no terminal.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <optional>

#include "alert_monitor_tui/screen/display.hpp"

namespace bench {

// `lines` rows in the standard mode without audio; the footer clock reads `now`.
struct NullDisplay {
    NullDisplay(std::size_t lines, types::LocalDateTime start)
        : null_fd(::open("/dev/null", O_WRONLY | O_CLOEXEC)), now(start) {
        settings.display_lines = lines;
        settings.display_mode = alert_monitor_core::DisplayMode::standard;
        settings.audio_alerts = false;
        display.emplace(settings, alert_monitor_tui::DisplayIo{
                                      .out = alert_monitor_tui::fd_output(null_fd),
                                      .err = alert_monitor_tui::fd_output(null_fd),
                                      .frame = alert_monitor_tui::fd_output(null_fd),
                                      .bell = [] {},
                                      .now = [this] { return now; },
                                      .columns = [] { return std::size_t{0}; },
                                      .rows = [] { return std::size_t{0}; },
                                      .admitted = {},
                                  });
    }
    ~NullDisplay() { ::close(null_fd); }
    NullDisplay(const NullDisplay&) = delete;
    NullDisplay& operator=(const NullDisplay&) = delete;

    int null_fd;
    types::LocalDateTime now;
    alert_monitor_tui::DisplaySettings settings;
    std::optional<alert_monitor_tui::TerminalDisplay> display;
};

}  // namespace bench
