#include "alert_monitor_tui/state/alert_rate.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "alert_monitor_tui/screen/sparkline.hpp"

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

std::string AlertRate::picture(std::int64_t now_ms, std::size_t minutes, bool unicode) const {
    const auto cells = per_minute(now_ms, minutes);
    const std::uint32_t now = cells.empty() ? 0 : cells.back();
    const std::uint32_t peak = cells.empty() ? 0 : *std::max_element(cells.begin(), cells.end());
    return fmt::format("{} {}/min now, peak {}", sparkline(cells, unicode), now, peak);
}

}  // namespace alert_monitor_tui
