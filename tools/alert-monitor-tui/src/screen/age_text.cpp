/*
 * Formats an age in at most six characters, cut rather than rounded: 3599 gives "59m59s", 3600
 * "1h00m", 360000 ">99h", and a negative age "0s".
 */
#include "alert_monitor_tui/screen/age_text.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace alert_monitor_tui {

std::string age_text(std::int64_t seconds) {
    seconds = std::max<std::int64_t>(seconds, 0);
    if (seconds < 60) return fmt::format("{}s", seconds);
    if (seconds < 3600) return fmt::format("{}m{:02}s", seconds / 60, seconds % 60);
    if (seconds < 100 * 3600) return fmt::format("{}h{:02}m", seconds / 3600, seconds % 3600 / 60);
    return ">99h";
}

}  // namespace alert_monitor_tui
