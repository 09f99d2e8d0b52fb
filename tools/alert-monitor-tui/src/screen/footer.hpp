#pragma once
// The footer text in the table's bottom border, built from the conditions the
// table is in. Segments are joined by " - " in one fixed order:
//   the feed's state (only when it is not live) and its unreadable messages,
//   a notice, the clock, paused position, view (filter, tiers, watchlist),
//   MUTED, the count, "replay finished", the key hint.
// With none of a feed that is not live, paused, view and muted, it is the plain
// " HH:MM:SS - N alerts (mode) - q ". An open filter prompt takes the place
// of everything from the clock on, the clock coming last; the feed's state
// stays first, unless the pane is too narrow for the prompt with it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "alert_monitor_core/config/config.hpp"
#include "alert_monitor_tui/state/feed_status.hpp"
#include "alert_monitor_tui/screen/styled_line.hpp"
#include "types/timestamp.hpp"

namespace alert_monitor_tui::frame {

// The footer fits between the corners of the box.
inline constexpr std::size_t kFooterColumns = 100;

struct FooterStatus {
    types::LocalDateTime now;
    FeedCondition feed;
    alert_monitor_core::DisplayMode mode = alert_monitor_core::DisplayMode::standard;
    std::size_t buffered = 0;  // rows in the buffer
    std::size_t shown = 0;     // rows the view shows: `buffered` unless narrowed

    struct Paused {
        std::size_t first = 0;    // view index of the top row
        std::size_t drawn = 0;    // rows on screen
        std::size_t arrived = 0;  // rows the view shows that came since the pause
    };
    std::optional<Paused> paused;

    std::string_view filter;  // "AAPL,NV*"; empty: no filter
    std::string_view tiers;   // "A+B" or "A"; empty: every admitted tier
    bool watchlist_only = false;
    bool muted = false;

    struct Prompt {
        std::string_view text;
        std::size_t cursor = 0;     // characters of `text` before the cursor
        std::string_view refusal;  // why the last key was refused; empty when it was not
    };
    std::optional<Prompt> prompt;
    // A passing message (a reload's outcome), right after the feed's state.
    std::string_view notice;
};

struct Footer {
    std::string text;  // ASCII, so bytes are columns; at most kFooterColumns
    // Where the prompt's cursor cell is in `text`, while a prompt is open and
    // the cell is within the box.
    std::optional<std::size_t> cursor;
};

// `out` is reused: its storage stays from one frame to the next. `width`:
// the columns between the corners.
void build_footer(Footer& out, const FooterStatus& status, std::size_t width = kFooterColumns);

// The frame's border: yellow while connecting, silent, partly unreadable or
// after a replay, red while the feed is lost, the server's feed is down or
// every recent message is unreadable, cyan otherwise.
Style border_style(const FooterStatus& status) noexcept;

}  // namespace alert_monitor_tui::frame
