#pragma once
// The lines written to standard error before the display starts.

#include <optional>
#include <string>
#include <string_view>

#include "alert_monitor_tui/run/websocket_target.hpp"

namespace alert_monitor_tui {

// "Starting Alert Monitor", "Config: CONFIG_PATH" and "Connection: CONNECTION",
// both made safe for the screen; CONNECTION must hold no secret.
std::string banner(std::string_view config_path, std::string_view connection);

// Never shows a secret: the password of every broker node is masked, and with an API key
// the WebSocket URL is cut at its query and marked " (with auth)".
std::string banner_text(std::string_view config_path, std::string_view rabbitmq_url,
                        const std::optional<WebSocketTarget>& websocket);

}  // namespace alert_monitor_tui
