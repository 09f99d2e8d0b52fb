#pragma once
// What the consumer does with one text frame from the alert server.

#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "alert_monitor_core/event_channel.hpp"

namespace alert_monitor_core {

enum class TextFrameReply { none, pong };

// Parses the frame, sends the event it stands for (waiting while the main
// loop's inbox is full) and logs; tells whether the application-level pong is
// owed. A frame that does not parse is logged and dropped.
boost::asio::awaitable<TextFrameReply> handle_text_frame(std::string text, const EventSender& events);

}  // namespace alert_monitor_core
