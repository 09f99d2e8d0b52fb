#pragma once
// A display whose output, legend and clock are captured for inspection.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "alert_monitor_core/rows/alert_row.hpp"
#include "alert_monitor_tui/screen/display.hpp"

namespace alert_monitor_tui::testing {

// 2026-01-05T14:30:00Z
inline constexpr std::int64_t kBaseSeconds = 1767623400;

// `lines` rows in `mode`, everything else at its default.
DisplaySettings settings(alert_monitor_core::DisplayMode mode, std::size_t lines = 3, TerminalLook look = {});

// A tier-B hod_break row at 14:30:00 UTC with every field at its narrowest.
alert_monitor_core::AlertRow sample_row(std::string symbol = "ABC", types::QualityTier tier = types::QualityTier::B);

struct CapturedDisplay {
    explicit CapturedDisplay(DisplaySettings settings, std::size_t columns = 0, std::size_t rows = 0);

    std::vector<std::string> out;  // one entry per frame, bell or other write to the output stream
    std::vector<std::string> err;
    std::vector<std::string> admitted;  // symbols of the rows past the tier filter
    std::size_t columns;
    std::size_t rows;
    types::LocalDateTime now{{kBaseSeconds + 5, 0}, 0};
    TerminalDisplay display;
};

// "─" repeated.
std::string dashes(std::size_t n);

// The text a terminal would show: escape sequences removed.
std::string visible(std::string_view s);

// The region lines of a frame: its text between "\r\x1b[K" and "\n".
std::vector<std::string> frame_lines(std::string_view frame);

}  // namespace alert_monitor_tui::testing
