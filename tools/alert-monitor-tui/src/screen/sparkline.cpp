/*
 * Draws a series of counts as a row of small bars scaled to its own highest count, and builds the
 * rate text from such a row plus the current and peak values.
 */
#include "alert_monitor_tui/screen/sparkline.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

namespace alert_monitor_tui {

namespace {

constexpr std::array<std::string_view, 8> kBars = {"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
constexpr std::string_view kAsciiBars = "_.-=#";

}  // namespace

std::string sparkline(std::span<const std::uint32_t> counts, bool unicode) {
    const std::uint64_t top = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
    // The highest bar index, held in 64 bits so that count * steps below cannot overflow.
    const std::uint64_t steps = unicode ? kBars.size() - 1 : kAsciiBars.size() - 1;
    std::string out;
    out.reserve(counts.size() * 3);
    // With a top of 10 and 7 steps, 0 gives level 0, 1 gives (7 + 9) / 10 = 1 and 10 gives 79 / 10
    // = 7, the last bar.
    for (const std::uint32_t count : counts) {
        // Rounded up: the lowest bar means none.
        const std::size_t level = top == 0 ? 0 : static_cast<std::size_t>((count * steps + top - 1) / top);
        if (unicode) {
            out += kBars[level];
        } else {
            out += kAsciiBars[level];
        }
    }
    return out;
}

std::string rate_picture(const AlertRate& rate, std::int64_t now_ms, std::size_t minutes, bool unicode) {
    const auto cells = rate.per_minute(now_ms, minutes);
    // The last cell is taken as the current minute.
    const std::uint32_t now = cells.empty() ? 0 : cells.back();
    const std::uint32_t peak = cells.empty() ? 0 : *std::max_element(cells.begin(), cells.end());
    return fmt::format("{} {}/min now, peak {}", sparkline(cells, unicode), now, peak);
}

}  // namespace alert_monitor_tui
