#pragma once
// The start-up plan's choice of a source, and the one call that turns it into
// the source the main loop runs. This is the one list of the roads: a new road
// is its folder under roads/ (its plan and open_road in its source.hpp) and
// one entry here.

#include <optional>
#include <string>
#include <variant>

#include "alert_monitor_core/error_chain.hpp"
#include "alert_monitor_core/roads/broker/source.hpp"
#include "alert_monitor_core/roads/replay/source.hpp"
#include "alert_monitor_core/roads/source.hpp"
#include "alert_monitor_core/roads/websocket/source.hpp"
#include "types/result.hpp"

namespace alert_monitor_core::sources {

using RoadPlan = std::variant<BrokerPlan, WebSocketPlan, ReplayPlan>;

struct SourcePlan {
    RoadPlan road;
    std::optional<std::string> record;  // append what the source receives to this file
};

// Opens the plan's road with its open_road. Errors: the road's own, or a
// record file that cannot be opened.
types::Result<Source, ErrorChain> open_source(const SourcePlan& plan);

}  // namespace alert_monitor_core::sources
