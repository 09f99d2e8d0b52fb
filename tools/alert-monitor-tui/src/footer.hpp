#pragma once
// The footer text in the bottom border, built from segments joined by " - "
// in a fixed order: the feed's state (only when it is not live), the pause,
// the count, the end of a replay, the key hint. With nothing unusual to say
// it is the plain " HH:MM:SS - N alerts (mode) - q ".

#include <cstddef>
#include <optional>

#include <fmt/format.h>

#include "alert_monitor_core/config.hpp"
#include "alert_monitor_tui/feed_status.hpp"
#include "alert_monitor_tui/styled_line.hpp"
#include "types/timestamp.hpp"

namespace alert_monitor_tui {

struct PausedRows {
    std::size_t top = 0;     // first row shown, counted from 1 (0: none shown)
    std::size_t bottom = 0;  // last row shown
    std::size_t of = 0;      // rows the view holds
    std::size_t arrived = 0;  // alerts admitted since the pause
};

struct FooterStatus {
    types::LocalDateTime now;  // the clock, shown when nothing unusual is
    FeedCondition feed;
    std::optional<PausedRows> paused;
    std::size_t alerts = 0;  // rows buffered
    alert_monitor_core::DisplayMode mode = alert_monitor_core::DisplayMode::standard;
    bool replay_finished = false;
};

// The whole text, blanks at both ends included; not cut to the box.
void format_footer(fmt::memory_buffer& out, const FooterStatus& status);

// The frame's border: yellow while connecting or after a replay, red while
// the feed is lost or the server's feed is down, cyan otherwise.
Style border_style(const FooterStatus& status) noexcept;

}  // namespace alert_monitor_tui
