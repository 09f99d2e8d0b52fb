/*
 * Turns a plan into a running source: the visitor picks the broker, WebSocket or replay road, and
 * the result is wrapped in a recorder when the plan names a record file. An error from either step
 * is returned to the caller.
 */
#include "alert_monitor_core/sources/open_source.hpp"

#include <type_traits>

#include "roads.hpp"

namespace alert_monitor_core::sources {

types::Result<Source, ErrorChain> open_source(const SourcePlan& plan) {
    auto source = std::visit(
        [](const auto& road) -> types::Result<Source, ErrorChain> {
            using R = std::decay_t<decltype(road)>;
            if constexpr (std::is_same_v<R, BrokerPlan>) {
                return broker_source(road.settings);
            } else if constexpr (std::is_same_v<R, WebSocketPlan>) {
                return websocket_source(road.url);
            } else {
                // A new kind of road stops compilation here until it gets its own branch.
                static_assert(std::is_same_v<R, ReplayPlan>);
                return replay_source(road.path, road.speed);
            }
        },
        plan.road);
    // Checked first, so a source that failed to open never touches the record file.
    if (!source || !plan.record) return source;
    auto file = RecordFile::open(*plan.record);
    if (!file) return types::unexpected(std::move(file).error());
    return recorded(std::move(source).value(), std::move(file).value());
}

}  // namespace alert_monitor_core::sources
