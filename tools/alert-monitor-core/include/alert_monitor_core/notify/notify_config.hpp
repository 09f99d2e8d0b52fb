#pragma once
// [notify]: a command run for chosen alerts, and the rule that chooses them.
// Off while no command is given.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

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

struct AlertRow;

namespace notify {

// Whether a symbol is on the trader's watchlist; empty while there is none.
using WatchedSymbol = std::function<bool(std::string_view symbol)>;

// The tier rule: tier min_tier or better, or (with `watchlist` on) any row of
// a watched symbol. Only rows the display admitted are asked about.
bool chosen(const NotifyConfig& config, const WatchedSymbol& watched, const AlertRow& row);

}  // namespace notify

}  // namespace alert_monitor_core
