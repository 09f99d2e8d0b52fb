#pragma once
// The log of the program's choice of a source, shared by every road's opening.

#include <memory>

#include <spdlog/logger.h>

#include "runtime/log.hpp"

namespace alert_monitor_core::sources {

// The choice of a source is the program's own: its log lines carry the
// program's target.
inline std::shared_ptr<spdlog::logger> program_log() {
    static const auto logger = runtime::log::get("alert_monitor_tui");
    return logger;
}

}  // namespace alert_monitor_core::sources
