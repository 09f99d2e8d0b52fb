#pragma once
// Messages a WebSocket alert server pushes in text frames, and what each
// stands for on the feed. A recording's frames are read the same way.

#include <optional>
#include <string_view>
#include <variant>

#include "alert_monitor_core/roads/feed_state.hpp"
#include "alert_monitor_core/roads/source.hpp"
#include "alert_monitor_core/roads/unreadable_log.hpp"
#include "alert_monitor_core/rows/alert_row.hpp"
#include "types/json_error.hpp"
#include "types/news.hpp"
#include "types/result.hpp"

namespace alert_monitor_core {

// The only message the monitor sends: the reply to an application-level ping.
inline constexpr std::string_view kPongText = R"({"type":"Pong"})";

struct AlertRowWrapper {
    AlertRow row;
};

namespace server_message {
struct Alert {
    AlertRowWrapper data;
};
struct NewsContext {
    types::NewsContext data;
};
struct Status {
    bool connected = false;
};
struct Ping {};
}  // namespace server_message

using ServerMessage = std::variant<server_message::Alert, server_message::NewsContext,
                                   server_message::Status, server_message::Ping>;

// One frame's text; `type` and `data` may come in either order.
types::Result<ServerMessage, types::JsonError> parse_server_message(std::string_view text);

struct TextFrame {
    std::optional<sources::SourceEvent> event;  // what the frame stands for, if anything
    bool pong_owed = false;                     // an application-level ping to answer
};

// Shows the frame to the outlet's tap, parses and logs it. A frame that does
// not parse stands for an Unreadable event; it is logged as `unreadable`
// allows (one per connection or replay). The server's word on its own feed
// becomes the feed's state.
TextFrame read_text_frame(std::string_view text, const sources::SourceOutlet& outlet, sources::FeedState& feed,
                          UnreadableLog& unreadable);

}  // namespace alert_monitor_core
