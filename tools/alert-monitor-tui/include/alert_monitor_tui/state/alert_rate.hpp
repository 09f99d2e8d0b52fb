#pragma once
// Alerts per minute over the last hour, as the information line and the heat
// view draw them.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "alert_monitor_tui/state/bucket_ring.hpp"

namespace alert_monitor_tui {

inline constexpr std::size_t kRateMinutes = 60;

class AlertRate {
public:
    void add(std::int64_t at_ms) noexcept {
        if (std::uint32_t* count = ring_.bucket(at_ms)) ++*count;
    }

    // Oldest minute first, the current one last.
    std::vector<std::uint32_t> per_minute(std::int64_t now_ms, std::size_t minutes) const;

private:
    BucketRing<std::uint32_t, kRateMinutes * kBucketsPerMinute> ring_;
};

}  // namespace alert_monitor_tui
