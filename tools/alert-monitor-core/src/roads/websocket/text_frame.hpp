#pragma once
// What the consumer does with one text frame from the alert server.

#include <optional>
#include <string_view>

#include "alert_monitor_core/roads/feed_state.hpp"
#include "alert_monitor_core/roads/source.hpp"
#include "alert_monitor_core/roads/unreadable_log.hpp"

namespace alert_monitor_core {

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
