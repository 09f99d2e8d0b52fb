#pragma once
// Broker mode: the AMQP alert consumer as the program's alert source.

#include "alert_monitor_core/config.hpp"
#include "alert_monitor_tui/main_loop.hpp"

namespace alert_monitor_tui {

// The consumer identifier of this program; the queue is found from
// "alert-monitor-terminal".
inline constexpr const char* kBrokerConsumerId = "terminal";

// Preparing connects to the broker; on failure the error reads
// ["Failed to create alert consumer", "Failed to create RabbitMQ pool", the
// broker client's error]. The task consumes until shutdown; if it ends with an
// error (its queue set-up failed), the error goes to the log with its whole
// chain and the channel closes, which stops the program normally.
AlertSource broker_source(alert_monitor_core::RabbitMQConfig settings);

}  // namespace alert_monitor_tui
