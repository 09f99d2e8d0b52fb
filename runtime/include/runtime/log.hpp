#pragma once
// The program's loggers, one per target (module path), all writing to the
// sinks installed here. Until a sink is installed, records go nowhere.

#include <memory>
#include <string_view>

#include <spdlog/common.h>
#include <spdlog/logger.h>

namespace runtime::log {

// The logger of a target; never null. Records below the installed level are dropped.
std::shared_ptr<spdlog::logger> get(std::string_view target);

// Every logger, existing and future, writes to `sink` from now on, and drops
// records below `level`. Call before other threads log (start-up, test set-up).
void install_sink(spdlog::sink_ptr sink, spdlog::level::level_enum level = spdlog::level::info);

// Detaches every sink: logging goes nowhere again (tests).
void remove_sinks();

}  // namespace runtime::log
