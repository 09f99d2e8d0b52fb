#pragma once
// [notify]: a command run for chosen alerts. Off while no command is given.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "alert_monitor_core/notify/command_template.hpp"
#include "types/core.hpp"

namespace alert_monitor_core {

struct NotifyConfig {
    std::optional<notify::CommandTemplate> command;  // absent: nothing is ever run
    types::QualityTier min_tier = types::QualityTier::A;
    bool watchlist = true;               // watched symbols notify at any tier the display admits
    std::uint32_t max_per_minute = 6;    // 1..=kMaxPerMinute
    std::uint32_t timeout_ms = 5000;     // 1..=kMaxTimeoutMs

    static constexpr std::uint32_t kMaxPerMinute = 600;
    static constexpr std::uint32_t kMaxTimeoutMs = 600'000;
};

}  // namespace alert_monitor_core
