#pragma once
// The roads an alert source can take, each opened from its plan into a
// Source, and recording as a wrapper around any of them. open_source calls
// the open_road of the plan's road: a new road is a plan in open_source.hpp
// and its open_road here and in a file of its own.

#include <memory>
#include <string>

#include <spdlog/logger.h>

#include "alert_monitor_core/config/config.hpp"
#include "alert_monitor_core/roads/replay/recording.hpp"
#include "alert_monitor_core/roads/open_source.hpp"
#include "alert_monitor_core/roads/source.hpp"
#include "runtime/log.hpp"

namespace alert_monitor_core::sources {

// The choice of a source is the program's own: its log lines carry the
// program's target.
inline std::shared_ptr<spdlog::logger> program_log() {
    static const auto logger = runtime::log::get("alert_monitor_tui");
    return logger;
}

// The consumer identifier of the program; the queue is found from
// "alert-monitor-terminal".
inline constexpr const char* kBrokerConsumerId = "terminal";

// Refused at once when the exchange is unnamed (no [rabbitmq] table). Preparing
// connects to the broker; on failure the error reads ["Failed to create alert
// consumer", "Failed to create RabbitMQ pool", the broker client's error]. The
// task consumes until shutdown; if it ends with an error (its queue set-up
// failed), the error goes to the log with its whole chain and to the loop as
// the state Failed, which ends the program with it.
types::Result<Source, ErrorChain> open_road(const BrokerPlan& plan);

// The URL has the API key in it already; preparing cannot fail.
types::Result<Source, ErrorChain> open_road(const WebSocketPlan& plan);

// Opens the file at once (error: ["Failed to open the replay FILE", the OS
// error or "not a regular file"]). The task plays it `speed` times faster than recorded (0: without
// waits), reports when it is done and then stays until shutdown, so the last
// rows can still be looked at.
types::Result<Source, ErrorChain> open_road(const ReplayPlan& plan);

// `source` with every message it receives appended to `file`. Writes happen
// on the source's task, off the main loop.
Source recorded(Source source, RecordFile file);

}  // namespace alert_monitor_core::sources
