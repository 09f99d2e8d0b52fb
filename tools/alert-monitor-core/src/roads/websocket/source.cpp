#include "alert_monitor_core/roads/websocket/source.hpp"

#include <utility>

#include "roads/websocket/url.hpp"
#include "alert_monitor_core/roads/websocket/consumer.hpp"
#include "roads/program_log.hpp"

namespace alert_monitor_core::sources {

namespace asio = boost::asio;

namespace {

// "host:port" of the server, without the path and the query (the key).
std::string server_address(const std::string& url) {
    auto parsed = parse_ws_url(url);
    return parsed ? parsed->address() : std::string();
}

asio::awaitable<void> run_websocket(std::string url, SourceOutlet outlet, ShutdownReceiver shutdown) {
    const WebSocketConsumer consumer(std::move(url));
    co_await consumer.run(std::move(outlet), std::move(shutdown));
}

}  // namespace

types::Result<Source, ErrorChain> open_road(const WebSocketPlan& plan) {
    return Source{
        .road = "websocket",
        .initial = state::Connecting{server_address(plan.url)},
        .prepare = [url = plan.url]() -> asio::awaitable<types::Result<SourceTask, ErrorChain>> {
            program_log()->info("Using WebSocket consumer");
            // The task copies the URL: this closure may be gone before it runs.
            co_return SourceTask([url](SourceOutlet outlet, ShutdownReceiver shutdown) {
                return run_websocket(url, std::move(outlet), std::move(shutdown));
            });
        },
    };
}

}  // namespace alert_monitor_core::sources
