#pragma once
// The clock that ages, heat and rates are read on, in milliseconds: the wall
// clock, or while a recording plays, the recording's own times running as
// fast as the replay, so a replay looks live.

#include <cstdint>
#include <optional>

#include "types/timestamp.hpp"

namespace alert_monitor_tui {

std::int64_t to_ms(types::Timestamp t) noexcept;

class FeedClock {
public:
    // A recording is played `speed` times faster than recorded (0: without
    // waits, its clock then stands at the last alert played).
    void replaying(double speed) noexcept { speed_ = speed; }

    // The time of an alert that arrives at wall time `wall`: the wall clock's,
    // or the time it was recorded at when a replay stamped it.
    std::int64_t arrived(types::Timestamp wall, std::optional<types::Timestamp> recorded_at) noexcept;

    // The time now: in a replay, the last recorded time plus the wall time
    // since, scaled by the speed.
    std::int64_t now(types::Timestamp wall) const noexcept;

private:
    struct Anchor {
        std::int64_t wall_ms;
        std::int64_t feed_ms;
    };
    std::optional<double> speed_;
    std::optional<Anchor> anchor_;
};

}  // namespace alert_monitor_tui
