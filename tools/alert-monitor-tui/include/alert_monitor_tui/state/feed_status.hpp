#pragma once
// What the screen knows about its feed: the source's state with the times it
// changed, how fresh the alerts are (arrivals and their delay over the last
// minute) and how many messages could not be read. Times are the display's
// wall clock, handed in.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "alert_monitor_core/error_chain.hpp"
#include "alert_monitor_core/roads/source.hpp"
#include "types/timestamp.hpp"

namespace alert_monitor_tui {

// A new connection counts as live once a message came over it or it has stayed
// open this long; until then an outage goes on (a server that accepts and
// drops every connection at once is down, not flapping back up).
inline constexpr std::chrono::seconds kProvenLiveAfter{10};
// Unreadable messages are shown while one came this recently; nothing readable
// in this time either makes it the whole feed.
inline constexpr std::chrono::seconds kUnreadableShownFor{10};

// The feed as the footer shows it.
struct FeedCondition {
    enum class Kind { live, connecting, disconnected, server_feed_down, silent };
    Kind kind = Kind::live;
    std::string target;                            // connecting: "host:port", may be empty
    std::int64_t seconds_down = 0;                 // disconnected, server feed down, silent: for how long
    std::optional<std::int64_t> retry_in_seconds;  // disconnected: unset once the retry is under way
    std::string refusal;                           // disconnected: why retrying will not cure it
    bool reconnected = false;  // disconnected: a new connection is open but not yet proven live
    // Shown while an unreadable message came within kUnreadableShownFor:
    // those of the last minute, of all messages of the last minute.
    std::uint64_t unreadable = 0;
    std::uint64_t messages = 0;
    bool unreadable_only = false;  // nothing readable came within kUnreadableShownFor
    bool replay_finished = false;  // a recording has been played to its end

    bool operator==(const FeedCondition&) const = default;
};

// Alert delays kept for the median; the counts are kept apart and are not capped.
inline constexpr std::size_t kMaxDelaysKept = 65536;

class FeedStatus {
public:
    // "broker", "websocket" or "replay", for the information line.
    void set_road(std::string road) { road_ = std::move(road); }
    void set_state(alert_monitor_core::sources::SourceState state, types::Timestamp now);
    // An alert came in (shown or filtered out), stamped `alert_time` by its maker.
    void alert_arrived(types::Timestamp alert_time, types::Timestamp now);
    // Another readable message came in (news).
    void message_arrived(types::Timestamp now);
    // A message the road could not read; `reason` is short and safe.
    void unreadable_arrived(std::string_view reason, types::Timestamp now);

    // The feed as the footer shows it: the source's state, with what the
    // screen counts itself (how long, how fresh, how much was unreadable).
    FeedCondition condition(types::Timestamp now) const;
    // Set when the source gave up for good.
    const std::optional<alert_monitor_core::ErrorChain>& failure() const noexcept { return failure_; }
    // Road and node, state and since when, unreadable messages with the last
    // reason, alerts in the last minute, seconds since the last one, their
    // median and 95th percentile delay (not in a replay, whose alerts are as old as the
    // recording), and why the feed was lost: plain ASCII apart from what came
    // from outside, which is made safe.
    std::string info_line(types::Timestamp now, std::int32_t utc_offset_seconds);

private:
    // Messages of one second.
    struct Second {
        std::int64_t at = 0;
        std::uint64_t alerts = 0;
        std::uint64_t readable = 0;  // alerts included
        std::uint64_t unreadable = 0;
    };
    struct Delay {
        types::Timestamp at;
        double seconds;
    };
    Second& second_of(types::Timestamp now);
    void forget_older_than_a_minute(types::Timestamp now);
    // A message came: it proves a new connection live and ends a silence.
    void heard(types::Timestamp now);
    // Whether an open connection has not yet proven itself live.
    bool unproven(types::Timestamp now) const;

    std::string road_;
    alert_monitor_core::sources::SourceState state_ = alert_monitor_core::sources::state::Live{};
    std::string target_;                       // the last one named
    std::string warning_;                      // from the last Live, made safe
    std::optional<types::Timestamp> since_;    // when the state began; unset until one is set
    std::optional<types::Timestamp> lost_at_;  // the feed is lost (and retried) since then
    bool proven_ = false;                      // a message came since the state began
    types::Timestamp retry_due_{};
    std::deque<Second> seconds_;  // the last minute's, oldest first
    std::deque<Delay> delays_;    // the last minute's alert delays, oldest first
    std::optional<types::Timestamp> last_arrival_;
    std::optional<types::Timestamp> last_readable_;
    std::optional<types::Timestamp> last_unreadable_;
    std::uint64_t unreadable_total_ = 0;
    std::string last_unreadable_reason_;
    std::optional<alert_monitor_core::ErrorChain> failure_;
};

}  // namespace alert_monitor_tui
