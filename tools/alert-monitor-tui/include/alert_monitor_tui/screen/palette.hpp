#pragma once
// The escape sequence of every style under each theme. Frames are built from
// styles; the palette picks the bytes, so a theme changes no cell.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "alert_monitor_core/config/config.hpp"
#include "alert_monitor_tui/screen/style.hpp"

namespace alert_monitor_tui {

struct Palette {
    std::array<std::string_view, kStyleCount> escapes{};
    std::size_t index = 0;  // its place in all_palettes()

    std::string_view operator[](Style style) const noexcept { return escapes[static_cast<std::size_t>(style)]; }
};

// The colours the layout specifies: dark theme, green up.
const Palette& dark_palette() noexcept;

// Every theme with either colour up; dark_palette() is the first.
std::span<const Palette> all_palettes() noexcept;

// `theme` as resolved at start-up: `detect` that found nothing is dark.
const Palette& palette_of(alert_monitor_core::Theme theme, alert_monitor_core::UpColor up) noexcept;

}  // namespace alert_monitor_tui
