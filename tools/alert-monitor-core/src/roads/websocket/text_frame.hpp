#pragma once
// What the consumer does with one text frame from the alert server.

#include <optional>
#include <string>

#include "alert_monitor_core/roads/alert_event.hpp"
#include "alert_monitor_core/roads/event_channel.hpp"
#include "alert_monitor_core/roads/unreadable_log.hpp"

namespace alert_monitor_core {

struct TextFrame {
    std::optional<AlertEvent> event;  // what the frame stands for, if anything
    bool pong_owed = false;           // an application-level ping to answer
};

// Shows the frame to the sender's tap, parses and logs it. A frame that does
// not parse stands for an Unreadable event; it is logged as `unreadable`
// allows (one per connection or replay).
TextFrame read_text_frame(const std::string& text, const EventSender& events, UnreadableLog& unreadable);

}  // namespace alert_monitor_core
