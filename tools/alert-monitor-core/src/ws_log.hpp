/*
 * Gives the WebSocket code one shared logger, fetched on first use and kept for later calls.
 */
#pragma once

#include <memory>

#include <spdlog/logger.h>

#include "brenvalta_common/log.hpp"

namespace alert_monitor_core {

inline std::shared_ptr<spdlog::logger> ws_log() {
    static const auto logger = brenvalta_common::log::get("alert_monitor_core::ws_consumer");
    return logger;
}

}  // namespace alert_monitor_core
