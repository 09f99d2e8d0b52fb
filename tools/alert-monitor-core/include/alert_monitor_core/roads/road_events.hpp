#pragma once
// The step from what a road's reader sends (AlertEvent, as the consumers
// have it) to what the loop is handed (SourceEvent): evaluated alerts become
// rows, and the connection events become the source's state.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "alert_monitor_core/roads/source.hpp"

namespace alert_monitor_core::sources {

class RoadEvents {
public:
    // `target`: where the road connects, until a Connected names the node;
    // `retry_delay`: how long after a loss the road tries again.
    RoadEvents(std::string target, std::chrono::milliseconds retry_delay);

    // What the loop is handed for `event`, if anything. An Error is kept as
    // the reason of the loss that follows it.
    std::optional<SourceEvent> translate(AlertEvent event);

private:
    std::string target_;
    std::chrono::milliseconds retry_delay_;
    std::string last_error_;
};

// The sender a road's reader writes to: every event translated by `road` and
// handed to the outlet's sink, every received message shown to its tap.
EventSender road_sender(SourceOutlet outlet, RoadEvents road);

}  // namespace alert_monitor_core::sources
