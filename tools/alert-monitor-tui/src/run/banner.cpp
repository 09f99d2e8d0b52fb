/*
 * Builds the start-up text naming the config file and the connection in use. banner_text picks the
 * connection, with a WebSocket target taking precedence over RabbitMQ, and banner passes both
 * strings through safe_for_screen before laying them out.
 */
#include "alert_monitor_tui/run/banner.hpp"

#include <fmt/format.h>

#include "brenvalta_common/rabbitmq.hpp"
#include "types/safe_text.hpp"

namespace alert_monitor_tui {

std::string banner(std::string_view config_path, std::string_view connection) {
    return fmt::format("Starting Alert Monitor\nConfig: {}\nConnection: {}\n\n", types::safe_for_screen(config_path),
                       types::safe_for_screen(connection));
}

std::string banner_text(std::string_view config_path, std::string_view rabbitmq_url,
                        const std::optional<WebSocketTarget>& websocket) {
    std::string connection;
    if (!websocket) {
        connection = fmt::format("RabbitMQ ({})", brenvalta_common::mask_node_urls(rabbitmq_url));
    } else if (!websocket->has_api_key) {
        connection = fmt::format("WebSocket ({})", websocket->url);
    } else {
        const std::string_view url = websocket->url;
        // With a key in use the query part is left off: "/alerts?x=1" is shown as "/alerts".
        // Without a '?' find gives npos and substr keeps the whole URL.
        connection = fmt::format("WebSocket ({} (with auth))", url.substr(0, url.find('?')));
    }
    return banner(config_path, connection);
}

}  // namespace alert_monitor_tui
