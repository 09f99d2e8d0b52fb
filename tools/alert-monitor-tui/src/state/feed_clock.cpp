#include "alert_monitor_tui/state/feed_clock.hpp"

#include <algorithm>

namespace alert_monitor_tui {

std::int64_t to_ms(types::Timestamp t) noexcept { return t.seconds * 1000 + static_cast<std::int64_t>(t.nanos / 1'000'000); }

std::int64_t FeedClock::arrived(types::Timestamp wall, std::optional<types::Timestamp> recorded_at) noexcept {
    if (!speed_ || !recorded_at) return now(wall);
    // Every stamped alert sets the clock again, so a replay that falls behind
    // its pace (a busy machine) shows the recording's times, not its lag.
    anchor_ = Anchor{to_ms(wall), to_ms(*recorded_at)};
    return anchor_->feed_ms;
}

std::int64_t FeedClock::now(types::Timestamp wall) const noexcept {
    const std::int64_t wall_ms = to_ms(wall);
    if (!speed_ || !anchor_) return wall_ms;
    // A century of recording at most: no speed can overflow the clock.
    constexpr double kLongestMs = 100.0 * 365 * 86'400'000;
    const double since = static_cast<double>(std::max<std::int64_t>(0, wall_ms - anchor_->wall_ms)) * *speed_;
    return anchor_->feed_ms + static_cast<std::int64_t>(std::min(since, kLongestMs));
}

}  // namespace alert_monitor_tui
