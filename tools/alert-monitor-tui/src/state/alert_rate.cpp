#include "alert_monitor_tui/state/alert_rate.hpp"

#include <algorithm>

namespace alert_monitor_tui {

std::vector<std::uint32_t> AlertRate::per_minute(std::int64_t now_ms, std::size_t minutes) const {
    // A minute is the six buckets up to a moment: the last cell is the current rate.
    minutes = std::min(minutes, kRateMinutes);
    std::vector<std::uint32_t> cells(minutes, 0);
    for (std::size_t back = 0; back < minutes * kBucketsPerMinute; ++back) {
        cells[minutes - 1 - back / kBucketsPerMinute] += ring_.at(now_ms, back);
    }
    return cells;
}

}  // namespace alert_monitor_tui
