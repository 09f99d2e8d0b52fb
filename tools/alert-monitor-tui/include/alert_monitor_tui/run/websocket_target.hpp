#pragma once

#include <string>

namespace alert_monitor_tui {

// The WebSocket server to use: the URL with the API key appended when there
// is a non-empty key; `has_api_key` is true for any key, even an empty one.
struct WebSocketTarget {
    std::string url;
    bool has_api_key = false;
};

}  // namespace alert_monitor_tui
