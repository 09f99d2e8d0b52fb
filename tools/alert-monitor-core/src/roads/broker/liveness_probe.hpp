#pragma once
// When the broker road asks a quiet connection whether its node still
// answers, and what it makes of the answer. A frozen node keeps its TCP
// connections open and sends nothing, not even heartbeats: only a round trip
// tells it from a quiet market. Nothing arrived for `quiet` → a probe, and a
// second one a third of `bound` later; the first unanswered within `bound` →
// the feed is silent; the second too → the connection is given up (a
// failover follows). Two probes so that one lost on a busy node does not end
// the connection; the second close behind the first so that a frozen node is
// left a second after it showed silent rather than three.

#include <chrono>
#include <cstdint>

namespace alert_monitor_core {

class LivenessProbe {
public:
    using Clock = std::chrono::steady_clock;
    enum class Action : std::uint8_t {
        none,
        probe,     // send a probe
        silent,    // the first probe went unanswered: say so
        give_up,   // the second went unanswered too: the connection is lost
        answered,  // an answer after `silent`: the feed is live again
    };

    // `quiet` zero: never probes.
    LivenessProbe(Clock::duration quiet, Clock::duration bound, Clock::time_point now)
        : quiet_(quiet), bound_(bound), last_heard_(now) {}

    // How long without an answer to either probe gives the connection up.
    Clock::duration give_up_after() const { return bound_ + second_after(); }

    // Something arrived on the connection (a delivery).
    Action heard(Clock::time_point now) {
        last_heard_ = now;
        probing_ = false;
        const bool was_silent = misses_ > 0;
        misses_ = 0;
        return was_silent ? Action::answered : Action::none;
    }

    // Looked at regularly; `answers` counts the probe answers so far.
    Action tick(Clock::time_point now, std::uint64_t answers) {
        if (quiet_ == Clock::duration::zero()) return Action::none;
        if (probing_ && answers != answers_at_probe_) return heard(now);
        if (!probing_) {
            if (now - last_heard_ < quiet_) return Action::none;
            probing_ = true;
            sent_at_ = now;
            second_sent_ = false;
            answers_at_probe_ = answers;
            return Action::probe;
        }
        if (!second_sent_ && now - sent_at_ >= second_after()) {
            second_sent_ = true;
            return Action::probe;
        }
        if (misses_ == 0 && now - sent_at_ >= bound_) {
            misses_ = 1;
            return Action::silent;
        }
        if (misses_ == 1 && second_sent_ && now - sent_at_ >= give_up_after()) {
            misses_ = 2;
            return Action::give_up;
        }
        return Action::none;
    }

private:
    Clock::duration second_after() const { return bound_ / 3; }

    Clock::duration quiet_;
    Clock::duration bound_;
    Clock::time_point last_heard_;
    Clock::time_point sent_at_{};  // of the first probe
    std::uint64_t answers_at_probe_ = 0;
    bool probing_ = false;
    bool second_sent_ = false;
    unsigned misses_ = 0;
};

}  // namespace alert_monitor_core
