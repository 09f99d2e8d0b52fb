#pragma once

#include <cstddef>

namespace alert_monitor_core {

// The largest WebSocket message and the largest broker body taken in. Alerts
// are 1-3 KB; anything far past that is refused before it is parsed.
inline constexpr std::size_t kMaxMessageBytes = std::size_t{1} << 20;

}  // namespace alert_monitor_core
