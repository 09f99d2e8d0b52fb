/*
 * Hands out one shared logger, fetched on first use and kept until the program ends.
 */
#pragma once

#include <memory>

#include <spdlog/logger.h>

#include "runtime/log.hpp"

namespace alert_monitor_core {

inline spdlog::logger& consumer_log() {
    static const std::shared_ptr<spdlog::logger> logger = runtime::log::get("alert_monitor_core::consumer");
    return *logger;
}

}  // namespace alert_monitor_core
