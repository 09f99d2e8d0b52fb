#pragma once
// The broker road as start-up plans it, and its opening into a Source.

#include "alert_monitor_core/config/config.hpp"
#include "alert_monitor_core/error_chain.hpp"
#include "alert_monitor_core/roads/source.hpp"
#include "types/result.hpp"

namespace alert_monitor_core::sources {

struct BrokerPlan {
    RabbitMQConfig settings;  // after the command-line overrides
};

// Refused at once when the exchange is unnamed (no [rabbitmq] table). Preparing
// connects to the broker; on failure the error reads ["Failed to create alert
// consumer", "Failed to create RabbitMQ pool", the broker client's error]. The
// task consumes until shutdown; if it ends with an error (its queue set-up
// failed), the error goes to the log with its whole chain and to the loop as
// the state Failed, which ends the program with it.
types::Result<Source, ErrorChain> open_road(const BrokerPlan& plan);

}  // namespace alert_monitor_core::sources
