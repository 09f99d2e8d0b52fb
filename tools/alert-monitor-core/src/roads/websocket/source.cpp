#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "roads/websocket/url.hpp"
#include "alert_monitor_core/roads/road_events.hpp"
#include "alert_monitor_core/roads/websocket/consumer.hpp"
#include "roads/roads.hpp"

namespace alert_monitor_core::sources {

namespace asio = boost::asio;

namespace {

// "host:port" of the server, without the path and the query (the key).
std::string server_address(const std::string& url) {
    auto parsed = parse_ws_url(url);
    if (!parsed) return {};
    if (parsed->host.find(':') != std::string::npos) return fmt::format("[{}]:{}", parsed->host, parsed->port);
    return fmt::format("{}:{}", parsed->host, parsed->port);
}

asio::awaitable<void> run_websocket(std::string url, SourceOutlet outlet, ShutdownReceiver shutdown) {
    const WebSocketConsumer consumer(std::move(url));
    const RoadEvents road(server_address(consumer.url()), WebSocketConsumerOptions{}.reconnect_delay);
    co_await consumer.run(road_sender(std::move(outlet), road), std::move(shutdown));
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
