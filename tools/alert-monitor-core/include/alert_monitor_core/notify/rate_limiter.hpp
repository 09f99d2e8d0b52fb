#pragma once
// At most so many notify runs a minute. A minute starts with the first alert
// after a quiet one; alerts beyond the limit are counted, and once the minute
// has ended their count is due as one summary. Time is passed in, so the
// limiter is tested without waiting.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace alert_monitor_core::notify {

class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kMinute = std::chrono::minutes(1);

    // `minute` is shorter only in tests.
    explicit RateLimiter(std::uint32_t per_minute, Clock::duration minute = kMinute)
        : per_minute_(per_minute), minute_(minute) {}

    // True when an alert arriving at `now` may run; otherwise it is held back.
    bool admit(Clock::time_point now);

    // Counts one more alert held back in the current minute (one that was
    // admitted but could not wait its turn).
    void hold_back(Clock::time_point now);

    // The alerts held back in minutes that have ended by `now`, once.
    std::size_t take_summary(Clock::time_point now);

    // When the current minute ends, if alerts were held back in it.
    std::optional<Clock::time_point> summary_due() const;

private:
    // Closes the current minute once it is over; roll also opens a new one.
    void end_minute(Clock::time_point now);
    void roll(Clock::time_point now);

    std::uint32_t per_minute_;
    Clock::duration minute_;
    std::optional<Clock::time_point> start_;  // of the current minute
    std::uint32_t used_ = 0;                  // runs admitted in it
    std::size_t held_ = 0;                    // alerts held back in it
    std::size_t due_ = 0;                     // held back in minutes that have ended
};

}  // namespace alert_monitor_core::notify
