/*
 * Admits up to per_minute_ events in a window and counts the rest, which fall due as a summary
 * once the window ends.
 */
#include "alert_monitor_core/notify/rate_limiter.hpp"

#include <utility>

namespace alert_monitor_core::notify {

void RateLimiter::end_minute(Clock::time_point now) {
    if (start_ && now >= *start_ + minute_) {
        // Added, not assigned: an earlier window's count may not have been taken yet.
        due_ += std::exchange(held_, 0);
        used_ = 0;
        start_.reset();
    }
}

void RateLimiter::roll(Clock::time_point now) {
    end_minute(now);
    // The window starts at its first event, not on a clock minute.
    if (!start_) start_ = now;
}

bool RateLimiter::admit(Clock::time_point now) {
    roll(now);
    if (used_ < per_minute_) {
        ++used_;
        return true;
    }
    ++held_;
    return false;
}

void RateLimiter::hold_back(Clock::time_point now) {
    roll(now);
    ++held_;
}

std::size_t RateLimiter::take_summary(Clock::time_point now) {
    // Without this, held events would wait for the next event to end their window.
    end_minute(now);
    return std::exchange(due_, 0);
}

std::optional<RateLimiter::Clock::time_point> RateLimiter::summary_due() const {
    if (held_ == 0 || !start_) return std::nullopt;
    return *start_ + minute_;
}

}  // namespace alert_monitor_core::notify
