/*
 * Tracks the health of the alert feed and turns it into text and a condition for display.
 * set_state() records each source state along with when it began, when an outage started and when
 * the next try is due; alert_arrived() keeps the arrivals of the last minute with their delays.
 * condition() and info_line() read that shared record. An outage lasts from the first loss until a
 * state other than Lost or Connecting arrives, so both report it as one stretch however many tries
 * fail. Callers pass in the current time; no clock is read here.
 */
#include "alert_monitor_tui/feed_status.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "types/safe_text.hpp"

namespace alert_monitor_tui {

namespace state = alert_monitor_core::sources::state;

namespace {

// Whole seconds are subtracted as integers, which keeps the fraction precise for large epoch
// values. The nanos become doubles before their subtraction so the difference can go negative:
// from 10.9 to 12.1 is 2 + (-0.8) = 1.2.
double seconds_between(types::Timestamp from, types::Timestamp to) {
    return static_cast<double>(to.seconds - from.seconds) +
           (static_cast<double>(to.nanos) - static_cast<double>(from.nanos)) / 1e9;
}

// Whole seconds elapsed, never below zero (a wall clock may step back).
std::int64_t whole_seconds(types::Timestamp from, types::Timestamp to) {
    return std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(seconds_between(from, to))));
}

// Carries overflowing nanoseconds into the seconds: 10.9 s plus 1500 ms makes 1,400,000,000 ns,
// which becomes 12 s and 400,000,000 ns. The delay is expected to be zero or more, as a negative
// remainder could take nanos below zero.
types::Timestamp plus(types::Timestamp t, std::chrono::milliseconds d) {
    const std::int64_t nanos = static_cast<std::int64_t>(t.nanos) + (d.count() % 1000) * 1'000'000;
    return types::Timestamp{t.seconds + d.count() / 1000 + nanos / 1'000'000'000,
                            static_cast<std::uint32_t>(nanos % 1'000'000'000)};
}

std::string clock_of(types::Timestamp t, std::int32_t utc_offset_seconds) {
    const auto c = types::civil_time(t, utc_offset_seconds);
    return fmt::format("{:02}:{:02}:{:02}", c.hour, c.minute, c.second);
}

// A new state without a branch here fails to compile, because the lambda would return void for it
// and std::visit needs one return type.
const char* state_name(const alert_monitor_core::sources::SourceState& s) {
    return std::visit(
        [](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, state::Connecting>) return "connecting";
            if constexpr (std::is_same_v<V, state::Live>) return "live";
            if constexpr (std::is_same_v<V, state::Lost>) return "disconnected";
            if constexpr (std::is_same_v<V, state::ServerFeedDown>) return "server feed down";
            if constexpr (std::is_same_v<V, state::Playing>) return "playing";
            if constexpr (std::is_same_v<V, state::Finished>) return "replay finished";
        },
        s);
}

// A target as the footer may show it: printable ASCII, so that its bytes are
// its columns, and short enough to leave room for the rest.
std::string shown_target(std::string_view target) {
    constexpr std::size_t kLongest = 64;
    std::string shown;
    // Spaces become "?" too. Bytes above ASCII fail the test whether char is signed or not.
    for (const char c : target.substr(0, kLongest)) shown += c > ' ' && c < '\x7f' ? c : '?';
    return shown;
}

// Tenths of a second while that matters; a replayed or badly stamped feed
// can be days late.
void append_delay(std::string& out, double seconds) {
    // The unit is chosen by magnitude and the sign is kept, so an alert stamped in the future
    // shows a negative delay. 240 gives "4 min", 5400 gives "1.5 h" and -5400 gives "-1.5 h".
    auto it = std::back_inserter(out);
    const double size = std::abs(seconds);
    if (size < 100) {
        fmt::format_to(it, "{:.1f} s", seconds);
    } else if (size < 3600) {
        fmt::format_to(it, "{:.0f} min", seconds / 60);
    } else if (size < 86400) {
        fmt::format_to(it, "{:.1f} h", seconds / 3600);
    } else {
        fmt::format_to(it, "{:.0f} d", seconds / 86400);
    }
}

}  // namespace

void FeedStatus::set_state(alert_monitor_core::sources::SourceState next, types::Timestamp now) {
    // A repeat of the same kind of state keeps the old start time. The comparison has to come
    // before state_ is overwritten below.
    if (!since_ || next.index() != state_.index()) since_ = now;
    if (auto* connecting = std::get_if<state::Connecting>(&next)) {
        connecting->target = shown_target(connecting->target);
        // target_ remembers the last non-empty target, so info_line() can still name it after a
        // loss. The cleaned text is also stored back in the state, from where condition() hands it
        // on.
        if (!connecting->target.empty()) target_ = connecting->target;
        // A connection tried again after a loss is part of the outage.
    } else if (const auto* live = std::get_if<state::Live>(&next)) {
        if (!live->target.empty()) target_ = shown_target(live->target);
        lost_at_.reset();
    } else if (const auto* lost = std::get_if<state::Lost>(&next)) {
        // Every failed try reports a loss: the outage counts from the first.
        if (!lost_at_) lost_at_ = now;
        // Unlike the start of the outage, this moves with every failed try.
        retry_due_ = plus(now, lost->retry_in);
    } else {
        lost_at_.reset();
    }
    // Comes last because the pointers above look into `next`.
    state_ = std::move(next);
}

void FeedStatus::alert_arrived(types::Timestamp alert_time, types::Timestamp now) {
    // Old entries go first, so the size cap drops a recent arrival only when the last minute alone
    // fills the queue. At that point the per-minute figure stops growing.
    forget_older_than_a_minute(now);
    if (arrivals_.size() == kMaxArrivalsKept) arrivals_.pop_front();
    arrivals_.push_back({now, seconds_between(alert_time, now)});
    last_arrival_ = now;
}

// Stops at the first entry young enough, relying on arrivals being queued in time order. One
// exactly 60 seconds old is kept.
void FeedStatus::forget_older_than_a_minute(types::Timestamp now) {
    while (!arrivals_.empty() && seconds_between(arrivals_.front().at, now) > 60.0) arrivals_.pop_front();
}

FeedCondition FeedStatus::condition(types::Timestamp now) const {
    using Kind = FeedCondition::Kind;
    // Checked before the state itself, so a reconnect attempt during an outage still reads as
    // disconnected with its full duration.
    if (lost_at_) {
        FeedCondition c{Kind::disconnected, {}, whole_seconds(*lost_at_, now), std::nullopt};
        const double due = seconds_between(now, retry_due_);
        if (std::holds_alternative<state::Lost>(state_) && due > 0) {
            // Rounds up so the countdown does not show 0 while time remains: 2.1 s left shows as
            // 3. Once the time has passed, or a new try is under way, the value stays empty and
            // the footer says "retrying".
            c.retry_in_seconds = static_cast<std::int64_t>(std::ceil(due));
        }
        return c;
    }
    if (const auto* connecting = std::get_if<state::Connecting>(&state_)) {
        return FeedCondition{Kind::connecting, connecting->target, 0, std::nullopt};
    }
    if (std::holds_alternative<state::ServerFeedDown>(state_)) {
        return FeedCondition{Kind::server_feed_down, {}, whole_seconds(since_.value_or(now), now), std::nullopt};
    }
    // Live, playing and finished feeds all end here; replay_finished() tells the last one apart.
    return FeedCondition{};
}

bool FeedStatus::replay_finished() const noexcept { return std::holds_alternative<state::Finished>(state_); }

// Not const, because it drops old arrivals first; otherwise the rate would stay frozen when alerts
// stop coming.
std::string FeedStatus::info_line(types::Timestamp now, std::int32_t utc_offset_seconds) {
    forget_older_than_a_minute(now);
    std::string line = road_;
    if (!target_.empty()) {
        if (!line.empty()) line += ' ';
        line += target_;
    }
    // During an outage the time shown is that of the first loss, even while the state name reads
    // "connecting".
    fmt::format_to(std::back_inserter(line), " - {} since {}", state_name(state_),
                   clock_of(lost_at_ ? *lost_at_ : since_.value_or(now), utc_offset_seconds));
    // The reason comes early: the line is cut to the box.
    if (const auto* lost = std::get_if<state::Lost>(&state_)) {
        line += " (";
        types::append_safe_for_screen(line, lost->reason);
        line += ')';
    }
    fmt::format_to(std::back_inserter(line), " - {}/min", arrivals_.size());
    if (last_arrival_) {
        fmt::format_to(std::back_inserter(line), " - last {} s ago", whole_seconds(*last_arrival_, now));
    } else {
        line += " - none yet";
    }
    if (!arrivals_.empty()) {
        std::vector<double> delays;
        delays.reserve(arrivals_.size());
        for (const auto& a : arrivals_) delays.push_back(a.delay_seconds);
        // With an even count this picks the upper of the two middle values: index 2 of 4.
        const auto middle = delays.begin() + static_cast<std::ptrdiff_t>(delays.size() / 2);
        std::nth_element(delays.begin(), middle, delays.end());
        line += " - median delay ";
        append_delay(line, *middle);
        // The nearest rank: the smallest delay that 95 % of them do not exceed.
        const std::size_t rank = (delays.size() * 95 + 99) / 100;
        // Integer arithmetic rounds the rank up: 20 delays give 1999 / 100 = 19, so index 18, and
        // a single delay gives rank 1, so index 0. nth_element only reorders the vector, so it can
        // run again on the same data once the median has been printed.
        const auto p95 = delays.begin() + static_cast<std::ptrdiff_t>(rank - 1);
        std::nth_element(delays.begin(), p95, delays.end());
        line += ", p95 ";
        append_delay(line, *p95);
    }
    return line;
}

}  // namespace alert_monitor_tui
