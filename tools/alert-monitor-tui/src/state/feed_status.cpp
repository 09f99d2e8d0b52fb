/*
 * Tracks the health of an alert feed from its state changes and arrivals, and reports it as a
 * structured condition and as one line of text. Times are passed in by the caller; no clock is
 * read here. The central value is the start of an outage: it is set by the first loss, survives
 * reconnecting, and is cleared once the new connection has proved itself by a message or by
 * lasting long enough. Counts sit in one bucket per second, from which the figures for the last
 * minute are summed.
 */
#include "alert_monitor_tui/state/feed_status.hpp"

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

// The whole seconds are subtracted as integers first, so large epoch values cost the fraction no
// precision. The unsigned nanos become doubles before their subtraction, which may be negative:
// 10.9 to 12.1 gives 2 + (0.1 - 0.9) = 1.2.
double seconds_between(types::Timestamp from, types::Timestamp to) {
    return static_cast<double>(to.seconds - from.seconds) +
           (static_cast<double>(to.nanos) - static_cast<double>(from.nanos)) / 1e9;
}

// Whole seconds elapsed, never below zero (a wall clock may step back).
std::int64_t whole_seconds(types::Timestamp from, types::Timestamp to) {
    return std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(seconds_between(from, to))));
}

// Carries nanoseconds into seconds: 10.9 s plus 1250 ms makes 1,150,000,000 ns, so 10 + 1 + 1 = 12
// s and 150,000,000 ns. The delay must not be negative, or the unsigned remainder could wrap.
types::Timestamp plus(types::Timestamp t, std::chrono::milliseconds d) {
    const std::int64_t nanos = static_cast<std::int64_t>(t.nanos) + (d.count() % 1000) * 1'000'000;
    return types::Timestamp{t.seconds + d.count() / 1000 + nanos / 1'000'000'000,
                            static_cast<std::uint32_t>(nanos % 1'000'000'000)};
}

std::string clock_of(types::Timestamp t, std::int32_t utc_offset_seconds) {
    const auto c = types::civil_time(t, utc_offset_seconds);
    return fmt::format("{:02}:{:02}:{:02}", c.hour, c.minute, c.second);
}

const char* state_name(const alert_monitor_core::sources::SourceState& s) {
    return std::visit(
        [](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            // A state type without a line in this chain does not compile: its call would return
            // nothing while the others return text.
            if constexpr (std::is_same_v<V, state::Connecting>) return "connecting";
            if constexpr (std::is_same_v<V, state::Live>) return "live";
            if constexpr (std::is_same_v<V, state::Lost>) return "disconnected";
            if constexpr (std::is_same_v<V, state::ServerFeedDown>) return "server feed down";
            if constexpr (std::is_same_v<V, state::Playing>) return "playing";
            if constexpr (std::is_same_v<V, state::Finished>) return "replay finished";
            if constexpr (std::is_same_v<V, state::Silent>) return "silent";
            if constexpr (std::is_same_v<V, state::Failed>) return "failed";
        },
        s);
}

// The longest reason kept for an unreadable message.
constexpr std::size_t kLongestReason = 80;

// A target as the footer may show it: printable ASCII, so that its bytes are
// its columns, and short enough to leave room for the rest.
std::string shown_target(std::string_view target) {
    constexpr std::size_t kLongest = 64;
    std::string shown;
    // Works on bytes, so a two-byte character becomes two question marks; a space is replaced too,
    // which keeps the target one word.
    for (const char c : target.substr(0, kLongest)) shown += c > ' ' && c < '\x7f' ? c : '?';
    return shown;
}

// A few words from a road as the footer may show them: printable ASCII and short.
// A warning about the feed is a sentence; longer is not the feed's to say.
constexpr std::size_t kLongestWarning = 100;

std::string shown_words(std::string_view words) {
    constexpr std::size_t kLongest = 40;
    std::string shown;
    for (const char c : words.substr(0, kLongest)) shown += c >= ' ' && c < '\x7f' ? c : '?';
    return shown;
}

// Tenths of a second while that matters; a replayed or badly stamped feed
// can be days late.
void append_delay(std::string& out, double seconds) {
    // The size without its sign picks the unit, and the sign is kept in the output: 5400 gives
    // "1.5 h" and -5400 gives "-1.5 h". A negative delay comes from an alert stamped ahead of the
    // local clock.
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
    // Must run before since_, proven_ and state_ change, because it judges the connection that is
    // ending. If that one lasted long enough without a message, its old outage is over, and a new
    // loss then counts from now and not from the earlier loss.
    if (lost_at_ && !unproven(now)) lost_at_.reset();
    // A repeated report of the same kind keeps its start time and its proof; only a change of kind
    // starts them afresh.
    if (!since_ || next.index() != state_.index()) {
        since_ = now;
        proven_ = false;
    }
    if (auto* connecting = std::get_if<state::Connecting>(&next)) {
        connecting->target = shown_target(connecting->target);
        if (!connecting->target.empty()) target_ = connecting->target;
        // A connection tried again after a loss is part of the outage.
    } else if (const auto* live = std::get_if<state::Live>(&next)) {
        // Part of the outage too, until the connection proves itself.
        if (!live->target.empty()) target_ = shown_target(live->target);
        // Cleared on each Live report, so one without a warning removes the former warning.
        warning_.clear();
        types::append_safe_for_screen(warning_, std::string_view(live->warning).substr(0, kLongestWarning));
    } else if (auto* lost = std::get_if<state::Lost>(&next)) {
        // Every failed try reports a loss: the outage counts from the first.
        if (!lost_at_) lost_at_ = now;
        // Kept as a moment, not a duration, so that condition() can count down to it at any later
        // time.
        retry_due_ = plus(now, lost->retry_in);
        if (!lost->next_target.empty()) target_ = shown_target(lost->next_target);
        lost->refusal = shown_words(lost->refusal);
    } else if (auto* failed = std::get_if<state::Failed>(&next)) {
        failure_ = failed->error;
        lost_at_.reset();
    } else if (std::holds_alternative<state::Silent>(next)) {
        // Still connected: an outage not yet over goes on.
    } else {
        // ServerFeedDown, Playing and Finished end an outage at once, without waiting for proof.
        lost_at_.reset();
    }
    state_ = std::move(next);
}

// Any state other than Live and Silent counts as unproven, even if a message was heard in it. A
// connected one is proven by a message or by reaching kProvenLiveAfter since its state began.
bool FeedStatus::unproven(types::Timestamp now) const {
    const bool connected = std::holds_alternative<state::Live>(state_) || std::holds_alternative<state::Silent>(state_);
    if (!connected) return true;
    return !proven_ && seconds_between(since_.value_or(now), now) < static_cast<double>(kProvenLiveAfter.count());
}

// Gives the bucket for the current second, adding one when the newest belongs to another second.
// Use the reference at once, as later calls may drop the bucket.
FeedStatus::Second& FeedStatus::second_of(types::Timestamp now) {
    forget_older_than_a_minute(now);
    if (seconds_.empty() || seconds_.back().at != now.seconds) {
        seconds_.emplace_back();
        seconds_.back().at = now.seconds;
    }
    return seconds_.back();
}

void FeedStatus::heard(types::Timestamp now) {
    proven_ = true;
    // Hearing something ends the outage only while connected: in Connecting or Lost, unproven() is
    // still true and lost_at_ stays.
    if (lost_at_ && !unproven(now)) lost_at_.reset();
    if (std::holds_alternative<state::Silent>(state_)) {
        // The message shows the feed is no longer silent. proven_ stays true across this change,
        // unlike in set_state(), and the warning survives because it is held outside the state.
        state_ = state::Live{target_};
        since_ = now;
    }
}

void FeedStatus::alert_arrived(types::Timestamp alert_time, types::Timestamp now) {
    Second& second = second_of(now);
    ++second.alerts;
    ++second.readable;
    // Drops the oldest delay at the cap, so in a burst the median and p95 describe the newest
    // alerts and not the whole minute.
    if (delays_.size() == kMaxDelaysKept) delays_.pop_front();
    delays_.push_back({now, seconds_between(alert_time, now)});
    last_readable_ = now;
    last_arrival_ = now;
    heard(now);
}

void FeedStatus::message_arrived(types::Timestamp now) {
    // Counts as readable but not as an alert, so neither the rate nor the "last ... s ago" of
    // info_line() moves.
    ++second_of(now).readable;
    last_readable_ = now;
    heard(now);
}

void FeedStatus::unreadable_arrived(std::string_view reason, types::Timestamp now) {
    ++second_of(now).unreadable;
    // This total is not reduced as buckets expire; condition() counts the last minute from the
    // buckets instead.
    ++unreadable_total_;
    last_unreadable_ = now;
    last_unreadable_reason_.clear();
    types::append_safe_for_screen(last_unreadable_reason_, reason.substr(0, kLongestReason));
    heard(now);
}

void FeedStatus::forget_older_than_a_minute(types::Timestamp now) {
    while (!seconds_.empty() && seconds_.front().at + 60 <= now.seconds) seconds_.pop_front();
    while (!delays_.empty() && seconds_between(delays_.front().at, now) > 60.0) delays_.pop_front();
}

FeedCondition FeedStatus::condition(types::Timestamp now) const {
    using Kind = FeedCondition::Kind;
    FeedCondition c;
    // The outage is tested first, so a fresh connection still reads as disconnected until proven.
    // unproven() is asked again because time alone can prove a connection, and this const method
    // cannot clear lost_at_.
    if (lost_at_ && unproven(now)) {
        c.kind = Kind::disconnected;
        c.seconds_down = whole_seconds(*lost_at_, now);
        if (const auto* lost = std::get_if<state::Lost>(&state_)) {
            c.refusal = lost->refusal;
            const double due = seconds_between(now, retry_due_);
            // Rounded up, so 2.1 s left shows as 3; once the retry is due the field keeps its
            // default.
            if (due > 0) c.retry_in_seconds = static_cast<std::int64_t>(std::ceil(due));
        } else {
            // Here the state can only be Connecting, Live or Silent, so this is true for the last
            // two.
            c.reconnected = !std::holds_alternative<state::Connecting>(state_);
        }
    } else if (const auto* connecting = std::get_if<state::Connecting>(&state_)) {
        c.kind = Kind::connecting;
        c.target = connecting->target;
    } else if (std::holds_alternative<state::ServerFeedDown>(state_)) {
        c.kind = Kind::server_feed_down;
        c.seconds_down = whole_seconds(since_.value_or(now), now);
    } else if (std::holds_alternative<state::Silent>(state_)) {
        c.kind = Kind::silent;
        c.seconds_down = whole_seconds(since_.value_or(now), now);
    }
    c.replay_finished = std::holds_alternative<state::Finished>(state_);
    const auto recent = [&](const std::optional<types::Timestamp>& at) {
        return at && seconds_between(*at, now) < static_cast<double>(kUnreadableShownFor.count());
    };
    if (recent(last_unreadable_)) {
        for (const Second& second : seconds_) {
            // Buckets may have expired since the last pruning, which a const method cannot do. One
            // from second 100 counts through 159 and is skipped from 160.
            if (second.at + 60 <= now.seconds) continue;
            c.unreadable += second.unreadable;
            c.messages += second.readable + second.unreadable;
        }
        // Also true when no readable message has ever arrived.
        c.unreadable_only = !recent(last_readable_);
    }
    return c;
}

std::string FeedStatus::info_line(types::Timestamp now, std::int32_t utc_offset_seconds) {
    // Pruning first is what makes the sum of the buckets below a rate per minute.
    forget_older_than_a_minute(now);
    std::string line = road_;
    if (!target_.empty()) {
        if (!line.empty()) line += ' ';
        line += target_;
    }
    fmt::format_to(std::back_inserter(line), " - {} since {}", state_name(state_),
                   clock_of(lost_at_ ? *lost_at_ : since_.value_or(now), utc_offset_seconds));
    // The reasons come early: the line is cut to the box.
    if (const auto* lost = std::get_if<state::Lost>(&state_)) {
        line += " (";
        // The reason is stored as it was received, unlike the refusal, so it is made fit for the
        // screen here.
        types::append_safe_for_screen(line, lost->reason);
        line += ')';
    }
    if (!warning_.empty()) {
        line += " - ";
        line += warning_;
    }
    if (unreadable_total_ > 0) {
        fmt::format_to(std::back_inserter(line), " - {} unreadable, last: {}", unreadable_total_,
                       last_unreadable_reason_);
    }
    std::uint64_t alerts = 0;
    for (const Second& second : seconds_) alerts += second.alerts;
    fmt::format_to(std::back_inserter(line), " - {}/min", alerts);
    if (last_arrival_) {
        fmt::format_to(std::back_inserter(line), " - last {} s ago", whole_seconds(*last_arrival_, now));
    } else {
        line += " - none yet";
    }
    // A recording's alerts are as old as the recording: their delay says nothing.
    if (!delays_.empty() && road_ != "replay") {
        // A copy, because nth_element reorders its input and delays_ must stay in arrival order
        // for pruning from the front.
        std::vector<double> delays;
        delays.reserve(delays_.size());
        for (const auto& d : delays_) delays.push_back(d.seconds);
        const auto middle = delays.begin() + static_cast<std::ptrdiff_t>(delays.size() / 2);
        // Puts only the middle element in its sorted place, which is cheaper than a full sort. For
        // an even count it is the upper of the two middle values: the third smallest of four.
        std::nth_element(delays.begin(), middle, delays.end());
        line += " - median delay ";
        append_delay(line, *middle);
        // The nearest rank: the smallest delay that 95 % of them do not exceed.
        const std::size_t rank = (delays.size() * 95 + 99) / 100;
        // The rank rounds up and counts from one: 20 delays give 1999 / 100 = 19, the 19th
        // smallest, and a single delay gives 194 / 100 = 1. It cannot be zero as the list is not
        // empty, so rank - 1 is a valid index.
        const auto p95 = delays.begin() + static_cast<std::ptrdiff_t>(rank - 1);
        std::nth_element(delays.begin(), p95, delays.end());
        line += ", p95 ";
        append_delay(line, *p95);
    }
    return line;
}

}  // namespace alert_monitor_tui
