/*
 * Opens the road the plan holds and, if a recording is asked for, wraps it; the file is opened
 * second, so a refused road leaves no file behind.
 */
#include "alert_monitor_core/roads/open_source.hpp"

#include "roads/replay/recorded_source.hpp"

namespace alert_monitor_core::sources {

types::Result<Source, ErrorChain> open_source(const SourcePlan& plan) {
    auto source = std::visit([](const auto& road) { return open_road(road); }, plan.road);
    if (!source || !plan.record) return source;
    auto file = RecordFile::open(*plan.record);
    if (!file) return types::unexpected(std::move(file).error());
    return recorded(std::move(source).value(), std::move(file).value());
}

}  // namespace alert_monitor_core::sources
