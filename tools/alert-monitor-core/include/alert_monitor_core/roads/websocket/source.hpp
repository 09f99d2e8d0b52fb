#pragma once
// The WebSocket road as start-up plans it, and its opening into a Source.

#include <string>

#include "alert_monitor_core/error_chain.hpp"
#include "alert_monitor_core/roads/source.hpp"
#include "types/result.hpp"

namespace alert_monitor_core::sources {

struct WebSocketPlan {
    std::string url;  // the effective URL, API key included
};

// The URL has the API key in it already; preparing cannot fail.
types::Result<Source, ErrorChain> open_road(const WebSocketPlan& plan);

}  // namespace alert_monitor_core::sources
