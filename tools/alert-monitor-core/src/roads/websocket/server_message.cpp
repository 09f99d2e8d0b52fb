/*
 * Turns the text of one WebSocket message into a typed value and then into the event the receive
 * loop hands on. The text goes to the outlet first, then through a JSON reader that walks the
 * outer object and lets its `type` choose how `data` is read. Parse failures travel up as false,
 * with the error held in the reader, and end as an Unreadable event. The caller's FeedState and
 * UnreadableLog are passed in from message to message; nothing is kept here.
 */
#include "alert_monitor_core/roads/websocket/server_message.hpp"

#include <array>
#include <optional>
#include <type_traits>

#include "alert_monitor_core/rows/alert_row_json.hpp"
#include "types/core.hpp"
#include "types/json_read.hpp"
#include "types/news.hpp"
#include "types/safe_text.hpp"
#include "types/stored_text.hpp"
#include "roads/websocket/log.hpp"

namespace alert_monitor_core {
namespace {

using types::json::Reader;

// The values are indexes into kKindNames, so both must keep the same order: "Status" is found at
// 2, which casts to MessageKind::status.
enum class MessageKind : std::uint8_t { alert, news_context, status, ping };
constexpr std::array<std::string_view, 4> kKindNames{"Alert", "NewsContext", "Status", "Ping"};

constexpr std::array<std::string_view, 1> kStatusNames{"connected"};
constexpr std::array<int, 1> kStatusRequired{0};

bool read_kind(Reader& r, MessageKind& out) {
    types::json::Kind kind;
    if (!r.peek(kind)) return false;
    if (kind != types::json::Kind::string) return r.fail_invalid_type("a string");
    std::string_view text;
    if (!r.read_string(text)) return false;
    const int index = types::json::find_key(kKindNames, text);
    // A name the table lacks fails the whole message; a new kind needs its entry in the enum, in
    // the table and in read_payload.
    if (index < 0) return r.fail(types::unknown_variant_message(text, kKindNames));
    out = static_cast<MessageKind>(index);
    return true;
}

// Puts the alternative for `kind` into `out` before filling it, so a failed read leaves `out`
// partly filled; parse_server_message then returns the error instead.
bool read_payload(Reader& r, MessageKind kind, ServerMessage& out) {
    switch (kind) {
        case MessageKind::alert: {
            auto& m = out.emplace<server_message::Alert>();
            return read_alert_row(r, m.data.row);
        }
        case MessageKind::news_context: {
            auto& m = out.emplace<server_message::NewsContext>();
            if (!types::json::read(r, m.data)) return false;
            // Its keywords and headline are copied into the rows it matches.
            types::bound_stored_text(m.data.keywords);
            for (auto& article : m.data.articles) types::bound_stored_text(article.headline);
            return true;
        }
        case MessageKind::status: {
            auto& m = out.emplace<server_message::Status>();
            return types::json::read_fields(r, "struct Status", kStatusNames, kStatusRequired,
                                            [&](int) { return types::json::read(r, m.connected); });
        }
        case MessageKind::ping: {
            out.emplace<server_message::Ping>();
            types::json::Kind next;
            if (!r.peek(next)) return false;
            // A ping's `data` may only be null; leaving the key out is accepted as well, in
            // read_message.
            if (next != types::json::Kind::null) return r.fail_invalid_type("null");
            return r.read_null();
        }
    }
    return false;
}

// Takes `type` and `data` in either order and skips other keys. For {"data":{...},"type":"Alert"}
// the payload is first passed over, then read from its mark once the outer object has ended.
bool read_message(Reader& r, ServerMessage& out) {
    types::json::Kind kind;
    if (!r.peek(kind)) return false;
    if (kind != types::json::Kind::object) return r.fail_invalid_type("enum ServerMessage");
    if (!r.begin_object()) return false;

    std::optional<MessageKind> message_kind;
    bool data_seen = false;
    bool data_read = false;
    Reader::Mark data_start{};
    std::string_view key;
    bool done = false;
    for (std::size_t i = 0;; ++i) {
        if (!r.next_key(i, key, done)) return false;
        if (done) break;
        if (key == "type") {
            if (message_kind) return types::json::fail_duplicate(r, "type");
            if (!read_kind(r, message_kind.emplace())) return false;
        } else if (key == "data") {
            if (data_seen) return types::json::fail_duplicate(r, "data");
            data_seen = true;
            if (message_kind) {
                // The kind is known: read the payload in place.
                if (!read_payload(r, *message_kind, out)) return false;
                data_read = true;
            } else {
                // Not yet: check its syntax now, read it once `type` is known.
                data_start = r.mark();
                if (!r.skip_value()) return false;
            }
        } else if (!r.skip_value()) {
            return false;
        }
    }

    if (!message_kind) return r.fail("missing field `type`");
    if (!data_seen) {
        if (*message_kind != MessageKind::ping) return r.fail("missing field `data`");
        out.emplace<server_message::Ping>();
        return true;
    }
    if (!data_read) {
        // The reader already stands behind the outer object. Its place is restored after the
        // detour, so that finish() runs from the end of the message and not from the end of
        // `data`.
        const Reader::Mark end = r.mark();
        r.reset(data_start);
        if (!read_payload(r, *message_kind, out)) return false;
        r.reset(end);
    }
    return true;
}

// The event a parsed message stands for, if any.
std::optional<sources::SourceEvent> event_of(ServerMessage message, sources::FeedState& feed) {
    return std::visit(
        [&](auto&& m) -> std::optional<sources::SourceEvent> {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, server_message::Alert>) {
                return event::Row{std::move(m.data.row)};
            } else if constexpr (std::is_same_v<M, server_message::NewsContext>) {
                ws_log()->debug("Received NewsContext for {}", types::quote_for_log(m.data.symbol));
                return event::News{std::move(m.data)};
            } else if constexpr (std::is_same_v<M, server_message::Status>) {
                ws_log()->debug("Received status: connected={}", m.connected);
                if (m.connected) return feed.live();
                return sources::SourceState{sources::state::ServerFeedDown{}};
            } else {
                // An alternative added to ServerMessage stops the build here until it has its own
                // branch. read_text_frame returns on a ping before it gets this far.
                static_assert(std::is_same_v<M, server_message::Ping>);
                return std::nullopt;
            }
        },
        std::move(message));
}

// The reason as a few words for the screen.
std::string_view short_reason(std::string_view reason) {
    // Counted in bytes; a shorter reason comes back whole. The result is a view, so the caller's
    // string must outlive it.
    constexpr std::size_t kLongest = 80;
    return reason.substr(0, kLongest);
}

}  // namespace

types::Result<ServerMessage, types::JsonError> parse_server_message(std::string_view text) {
    Reader r(text);
    ServerMessage out;
    if (!read_message(r, out) || !r.finish()) return types::unexpected(r.error());
    return out;
}

TextFrame read_text_frame(std::string_view text, const sources::SourceOutlet& outlet, sources::FeedState& feed,
                          UnreadableLog& unreadable) {
    // Comes before parsing, so the outlet gets unreadable texts too.
    outlet.received(Road::websocket, text);
    auto parsed = parse_server_message(text);
    if (!parsed) {
        const std::string reason = parsed.error().to_string();
        // note() decides only about the log line; the Unreadable event is returned either way.
        if (unreadable.note()) {
            ws_log()->warn("Failed to parse WebSocket message: {} - {}", types::quote_for_log(reason),
                           types::quote_for_log(text));
        }
        return {.event = event::Unreadable{types::safe_for_screen(short_reason(reason))}, .pong_owed = false};
    }
    // A ping yields no event, only the debt of a pong: receive_frames writes it before it starts
    // the next read.
    if (std::holds_alternative<server_message::Ping>(*parsed)) {
        ws_log()->info("Received app-level ping, sending text pong");
        return {.event = std::nullopt, .pong_owed = true};
    }
    return {.event = event_of(std::move(*parsed), feed), .pong_owed = false};
}

}  // namespace alert_monitor_core
