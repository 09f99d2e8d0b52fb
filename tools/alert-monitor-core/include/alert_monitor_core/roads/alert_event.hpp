#pragma once
// What an alert source sends to the main loop.

#include <optional>
#include <string>
#include <variant>

#include "alert_monitor_core/rows/alert_row.hpp"
#include "types/alerts.hpp"
#include "types/news.hpp"
#include "types/timestamp.hpp"

namespace alert_monitor_core {

namespace event {
struct Alert {
    types::EvaluatedAlert alert;
};
struct Row {
    AlertRow row;
    // When a recording is played: the time the row's message was recorded at.
    std::optional<types::Timestamp> recorded_at = std::nullopt;
};
struct News {
    types::NewsContext news;
};
// `server_status`: the server reports its own feed up or down over a
// connection that stays; otherwise the source itself (re)connected or lost it.
struct Connected {
    std::string target;  // "host:port" consumed from, when the source knows it
    bool server_status = false;
};
struct Disconnected {
    std::string reason;  // why the feed was lost, when the source says
    bool server_status = false;
    std::string refusal;      // set when retrying will not cure it: "HTTP 401", "login refused", "access refused", "TLS: unknown CA"
    std::string next_target;  // "host:port" tried at once next (a failover); empty: the next try waits the retry delay
};
// Connected, but nothing arrived for a while and the liveness probe went unanswered.
struct Silent {};
// A message the road could not read (the broker road dead-letters it).
struct Unreadable {
    std::string reason;  // short, already made safe
};
struct Error {
    std::string message;  // the error's display text
};
struct ReplayFinished {};  // a recording has been played to its end
}  // namespace event

using AlertEvent = std::variant<event::Alert, event::Row, event::News, event::Connected,
                                event::Disconnected, event::Error, event::ReplayFinished, event::Silent, event::Unreadable>;

}  // namespace alert_monitor_core
