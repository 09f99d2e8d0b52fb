#pragma once
// Messages a WebSocket alert server pushes in text frames.

#include <string_view>
#include <variant>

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

}  // namespace alert_monitor_core
