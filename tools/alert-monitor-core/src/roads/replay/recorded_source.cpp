/*
 * Wraps a source so that the task it prepares runs with a tap on its outlet, which appends the
 * received messages to the recording; a failed preparation passes through.
 */
#include "roads/replay/recorded_source.hpp"

#include <string_view>


namespace alert_monitor_core::sources {

namespace asio = boost::asio;

Source recorded(Source source, RecordFile file) {
    // A coroutine lambda keeps its captures in the closure, so source.prepare must outlive the
    // awaitable it returns.
    auto prepare = [inner = std::move(source.prepare), file]() -> asio::awaitable<types::Result<SourceTask, ErrorChain>> {
        auto task = co_await inner();
        if (!task) co_return task;
        co_return SourceTask([task = std::move(*task), file](SourceOutlet outlet, ShutdownReceiver shutdown) {
            outlet.tap = [file](Road road, std::string_view message) { file.record(road, message); };
            return task(std::move(outlet), std::move(shutdown));
        });
    };
    source.prepare = std::move(prepare);
    return source;
}

}  // namespace alert_monitor_core::sources
