/*
 * Handles one text frame: the raw text is reported, then parsed, and the message is turned into an
 * event or, for an application-level ping, into a request for a pong. The pong is not written
 * here; the return value leaves that to the caller, which owns the stream.
 */
#include "ws_text_frame.hpp"

#include <type_traits>
#include <variant>

#include "alert_monitor_core/server_message.hpp"
#include "types/safe_text.hpp"
#include "ws_log.hpp"

namespace alert_monitor_core {

TextFrameReply handle_text_frame(std::string_view text, const EventSender& events) {
    // Comes before parsing, so frames that turn out to be malformed are reported as well.
    events.received(Road::websocket, text);
    auto parsed = parse_server_message(text);
    if (!parsed) {
        ws_log()->warn("Failed to parse WebSocket message: {} - {}", types::quote_for_log(parsed.error().to_string()),
                       types::quote_for_log(text));
        // A bad frame costs only itself; the caller goes on reading.
        return TextFrameReply::none;
    }
    return std::visit(
        [&](auto&& message) {
            using M = std::decay_t<decltype(message)>;
            if constexpr (std::is_same_v<M, server_message::Alert>) {
                events.send(event::Row{std::move(message.data.row)});
            } else if constexpr (std::is_same_v<M, server_message::NewsContext>) {
                ws_log()->debug("Received NewsContext for {}", types::quote_for_log(message.data.symbol));
                events.send(event::News{std::move(message.data)});
            } else if constexpr (std::is_same_v<M, server_message::Status>) {
                ws_log()->debug("Received status: connected={}", message.connected);
                if (message.connected) {
                    events.send(event::Connected{});
                } else {
                    events.send(event::Disconnected{});
                }
            } else {
                // Any message type added to the variant must get its own branch, or this stops
                // compilation.
                static_assert(std::is_same_v<M, server_message::Ping>);
                ws_log()->info("Received app-level ping, sending text pong");
                return TextFrameReply::pong;
            }
            return TextFrameReply::none;
        },
        std::move(*parsed));
}

}  // namespace alert_monitor_core
