/*
 * Looks the consumer's logger up once, on the first call; the static pointer keeps the returned
 * reference valid afterwards.
 */
#pragma once

#include <memory>

#include <spdlog/logger.h>

#include "brenvalta_common/log.hpp"

namespace alert_monitor_core {

inline spdlog::logger& consumer_log() {
    static const std::shared_ptr<spdlog::logger> logger = brenvalta_common::log::get("alert_monitor_core::consumer");
    return *logger;
}

}  // namespace alert_monitor_core
