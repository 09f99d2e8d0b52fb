#pragma once
// When the broker road asks a quiet connection whether its node still
// answers, and what it makes of the answer. A frozen node keeps its TCP
// connections open and sends nothing, not even heartbeats: only a round trip
// tells it from a quiet market. Nothing arrived for `quiet` → a probe; no
// answer within `bound` → the feed is silent and a second probe goes out; no
// answer to that either → the connection is given up (a failover follows).

#include <chrono>
#include <cstdint>

namespace alert_monitor_core {

class LivenessProbe {
public:
    using Clock = std::chrono::steady_clock;
    enum class Action : std::uint8_t {
        none,
        probe,     // send a probe
        silent,    // the first probe went unanswered: say so, and send another
        give_up,   // the second went unanswered too: the connection is lost
        answered,  // an answer after `silent`: the feed is live again
    };

    // `quiet` zero: never probes.
    LivenessProbe(Clock::duration quiet, Clock::duration bound, Clock::time_point now)
        : quiet_(quiet), bound_(bound), last_heard_(now) {}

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
            answers_at_probe_ = answers;
            return Action::probe;
        }
        if (now - sent_at_ < bound_) return Action::none;
        sent_at_ = now;
        return ++misses_ == 1 ? Action::silent : Action::give_up;
    }

private:
    Clock::duration quiet_;
    Clock::duration bound_;
    Clock::time_point last_heard_;
    Clock::time_point sent_at_{};
    std::uint64_t answers_at_probe_ = 0;
    bool probing_ = false;
    unsigned misses_ = 0;
};

}  // namespace alert_monitor_core
