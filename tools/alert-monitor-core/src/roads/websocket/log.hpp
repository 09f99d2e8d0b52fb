/*
 * Hands out one shared logger, looked up on the first call and kept afterwards.
 */
#pragma once

#include <memory>

#include <spdlog/logger.h>

#include "runtime/log.hpp"

namespace alert_monitor_core {

inline std::shared_ptr<spdlog::logger> ws_log() {
    static const auto logger = runtime::log::get("alert_monitor_core::ws_consumer");
    return logger;
}

}  // namespace alert_monitor_core
