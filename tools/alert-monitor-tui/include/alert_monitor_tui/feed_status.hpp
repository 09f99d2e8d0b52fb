#pragma once
// What the screen knows about its feed: the source's state with the times it
// changed, and how fresh the alerts are (arrivals and their delay over the
// last minute). Times are the display's wall clock, handed in.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "alert_monitor_core/sources/source.hpp"
#include "types/timestamp.hpp"

namespace alert_monitor_tui {

// The feed as the footer shows it.
struct FeedCondition {
    enum class Kind { live, connecting, disconnected, server_feed_down };
    Kind kind = Kind::live;
    std::string target;                            // connecting: "host:port", may be empty
    std::int64_t seconds_down = 0;                 // disconnected, server feed down: for how long
    std::optional<std::int64_t> retry_in_seconds;  // disconnected: unset once the retry is under way
};

// Arrivals kept for the freshness figures; a flood beyond this in one minute
// counts as this many.
inline constexpr std::size_t kMaxArrivalsKept = 65536;

class FeedStatus {
public:
    // "broker", "websocket" or "replay", for the information line.
    void set_road(std::string road) { road_ = std::move(road); }
    void set_state(alert_monitor_core::sources::SourceState state, types::Timestamp now);
    // An alert came in (shown or filtered out), stamped `alert_time` by its maker.
    void alert_arrived(types::Timestamp alert_time, types::Timestamp now);

    FeedCondition condition(types::Timestamp now) const;
    bool replay_finished() const noexcept;
    // Road and node, state and since when, alerts in the last minute, seconds
    // since the last one, the median and 95th percentile of their delay, and
    // why the feed was lost: plain ASCII apart from what came from outside,
    // which is made safe.
    std::string info_line(types::Timestamp now, std::int32_t utc_offset_seconds);

private:
    struct Arrival {
        types::Timestamp at;
        double delay_seconds;
    };
    void forget_older_than_a_minute(types::Timestamp now);

    std::string road_;
    alert_monitor_core::sources::SourceState state_ = alert_monitor_core::sources::state::Live{};
    std::string target_;                      // the last one named
    std::optional<types::Timestamp> since_;   // when the state began; unset until one is set
    std::optional<types::Timestamp> lost_at_;  // the feed is lost (and retried) since then
    types::Timestamp retry_due_{};
    std::deque<Arrival> arrivals_;  // the last minute's, oldest first
    std::optional<types::Timestamp> last_arrival_;
};

}  // namespace alert_monitor_tui
