#pragma once
// The start-up plan's choice of a source, and the one call that turns it into
// the source the main loop runs.

#include <optional>
#include <string>
#include <variant>

#include "alert_monitor_core/config/config.hpp"
#include "alert_monitor_core/roads/source.hpp"

namespace alert_monitor_core::sources {

struct BrokerPlan {
    RabbitMQConfig settings;  // after the command-line overrides
};
struct WebSocketPlan {
    std::string url;  // the effective URL, API key included
};
struct ReplayPlan {
    std::string path;
    double speed = 1.0;  // times faster than recorded; 0 without waits
};

struct SourcePlan {
    std::variant<BrokerPlan, WebSocketPlan, ReplayPlan> road;
    std::optional<std::string> record;  // append what the source receives to this file
};

// Errors: a replay or record file that cannot be opened.
types::Result<Source, ErrorChain> open_source(const SourcePlan& plan);

}  // namespace alert_monitor_core::sources
