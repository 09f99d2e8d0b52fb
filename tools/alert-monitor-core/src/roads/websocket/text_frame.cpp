/*
 * Turns one text frame from the alert server into at most one event for the consumer, plus a flag
 * telling it that a pong is owed. The raw text goes to the outlet first, then to the parser; a
 * parse failure, a ping and all other messages each have their own return. Nothing is sent from
 * here: answering the ping is left to the caller.
 */
#include "roads/websocket/text_frame.hpp"

#include <optional>
#include <type_traits>
#include <variant>

#include "alert_monitor_core/roads/websocket/server_message.hpp"
#include "alert_monitor_core/roads/unreadable_log.hpp"
#include "types/safe_text.hpp"
#include "roads/websocket/log.hpp"

namespace alert_monitor_core {

namespace {

// The event a parsed message stands for, if any.
std::optional<sources::SourceEvent> event_of(ServerMessage message, sources::FeedState& feed) {
    return std::visit(
        [&](auto&& m) -> std::optional<sources::SourceEvent> {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, server_message::Alert>) {
                return event::Row{std::move(m.data.row)};
            } else if constexpr (std::is_same_v<M, server_message::NewsContext>) {
                // Logged before the move below, which may leave the symbol empty.
                ws_log()->debug("Received NewsContext for {}", types::quote_for_log(m.data.symbol));
                return event::News{std::move(m.data)};
            } else if constexpr (std::is_same_v<M, server_message::Status>) {
                ws_log()->debug("Received status: connected={}", m.connected);
                // A connected status goes through the feed, which supplies the event; a
                // disconnected one is reported without touching `feed`.
                if (m.connected) return feed.live();
                return sources::SourceState{sources::state::ServerFeedDown{}};
            } else {
                // A new kind of message fails to compile here until it gets its own branch.
                static_assert(std::is_same_v<M, server_message::Ping>);
                return std::nullopt;
            }
        },
        std::move(message));
}

// The reason as a few words for the screen.
std::string_view short_reason(std::string_view reason) {
    // Counted in bytes: a reason of 200 bytes loses its last 120, a shorter one stays whole.
    constexpr std::size_t kLongest = 80;
    return reason.substr(0, kLongest);
}

}  // namespace

TextFrame read_text_frame(std::string_view text, const sources::SourceOutlet& outlet, sources::FeedState& feed,
                          UnreadableLog& unreadable) {
    // Before parsing, so that the tap also gets the frames that turn out unreadable.
    outlet.received(Road::websocket, text);
    auto parsed = parse_server_message(text);
    if (!parsed) {
        const std::string reason = parsed.error().to_string();
        // note() limits only the log line; the Unreadable event is returned for each bad frame.
        if (unreadable.note()) {
            ws_log()->warn("Failed to parse WebSocket message: {} - {}", types::quote_for_log(reason),
                           types::quote_for_log(text));
        }
        return {.event = event::Unreadable{types::safe_for_screen(short_reason(reason))}, .pong_owed = false};
    }
    // Pings leave here because event_of has no way to ask for a pong.
    if (std::holds_alternative<server_message::Ping>(*parsed)) {
        ws_log()->info("Received app-level ping, sending text pong");
        return {.event = std::nullopt, .pong_owed = true};
    }
    return {.event = event_of(std::move(*parsed), feed), .pong_owed = false};
}

}  // namespace alert_monitor_core
