#pragma once

#include <cstdint>
#include <string_view>

namespace alert_monitor_core {

// The way a message reached the monitor, which decides how it is read.
enum class Road : std::uint8_t { broker, websocket };

constexpr std::string_view road_name(Road road) noexcept { return road == Road::broker ? "broker" : "websocket"; }

}  // namespace alert_monitor_core
