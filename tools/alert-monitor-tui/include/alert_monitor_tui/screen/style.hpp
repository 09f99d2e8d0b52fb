#pragma once
// What a run of screen text looks like, named apart from the bytes that draw
// it (palette.hpp).

#include <cstddef>
#include <cstdint>

namespace alert_monitor_tui {

// `up` and `down` are the colours of a move (high- and low-of-day breaks,
// good and bad news); the others are named after their colour in the dark theme.
enum class Style : std::uint8_t { none, reset, bold, dim, reverse, green, yellow, red, blue, magenta, cyan, up, down };
inline constexpr std::size_t kStyleCount = static_cast<std::size_t>(Style::down) + 1;

}  // namespace alert_monitor_tui
