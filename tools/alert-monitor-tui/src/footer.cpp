/*
 * Formats the footer text and picks the border colour from one FooterStatus. Feed trouble and
 * pausing take the place of the clock, and feed trouble also outranks a finished replay in the
 * colour. format_footer() appends to the caller's buffer without clearing it.
 */
#include "footer.hpp"

#include <iterator>

namespace alert_monitor_tui {

namespace {

// "M:SS", or "H:MM:SS" from an hour on.
void append_elapsed(fmt::memory_buffer& out, std::int64_t seconds) {
    // Expects zero or more seconds. 75 gives "1:15" and 3725 gives "1:02:05".
    if (seconds >= 3600) {
        fmt::format_to(std::back_inserter(out), "{}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
    } else {
        fmt::format_to(std::back_inserter(out), "{}:{:02}", seconds / 60, seconds % 60);
    }
}

void append_feed(fmt::memory_buffer& out, const FeedCondition& feed) {
    using Kind = FeedCondition::Kind;
    // The iterator refers to the buffer and not to a position in it, so it stays usable after
    // append_elapsed() has added text.
    auto it = std::back_inserter(out);
    switch (feed.kind) {
        case Kind::live: return;
        case Kind::connecting:
            fmt::format_to(it, "CONNECTING");
            if (!feed.target.empty()) fmt::format_to(it, " to {}", feed.target);
            return;
        case Kind::disconnected:
            fmt::format_to(it, "DISCONNECTED ");
            append_elapsed(out, feed.seconds_down);
            if (feed.retry_in_seconds) {
                fmt::format_to(it, " - retry in {} s", *feed.retry_in_seconds);
            } else {
                fmt::format_to(it, " - retrying");
            }
            return;
        case Kind::server_feed_down:
            fmt::format_to(it, "SERVER FEED DOWN ");
            append_elapsed(out, feed.seconds_down);
            return;
    }
}

}  // namespace

void format_footer(fmt::memory_buffer& out, const FooterStatus& s) {
    auto it = std::back_inserter(out);
    const bool unusual = s.feed.kind != FeedCondition::Kind::live;
    out.push_back(' ');
    // The clock appears only when the feed is live and the table is not paused, which leaves room
    // for the longer messages.
    if (!unusual && !s.paused) {
        const auto c = types::civil_time(s.now);
        fmt::format_to(it, "{:02}:{:02}:{:02} - ", c.hour, c.minute, c.second);
    }
    if (unusual) {
        append_feed(out, s.feed);
        fmt::format_to(it, " - ");
    }
    // Follows the feed message, so a paused table still reports a lost connection.
    if (s.paused) {
        fmt::format_to(it, "PAUSED rows {}-{} of {} - {} new - ", s.paused->top, s.paused->bottom, s.paused->of,
                       s.paused->arrived);
    } else {
        fmt::format_to(it, "{} alerts ({}) - ",  s.alerts,
                       s.mode == alert_monitor_core::DisplayMode::standard ? "standard" : "compact");
    }
    if (s.replay_finished) fmt::format_to(it, "replay finished - ");
    fmt::format_to(it, "{} ", s.paused ? "space resumes" : "q");
}

// Pausing does not affect the colour. A finished replay turns the border yellow only when the feed
// condition is live.
Style border_style(const FooterStatus& s) noexcept {
    using Kind = FeedCondition::Kind;
    switch (s.feed.kind) {
        case Kind::disconnected:
        case Kind::server_feed_down: return Style::red;
        case Kind::connecting: return Style::yellow;
        case Kind::live: break;
    }
    return s.replay_finished ? Style::yellow : Style::cyan;
}

}  // namespace alert_monitor_tui
