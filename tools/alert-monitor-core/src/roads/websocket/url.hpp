#pragma once
// The parts of a ws:// or wss:// URL that opening a connection needs.

#include <cstdint>
#include <string>
#include <string_view>

#include "types/result.hpp"

namespace alert_monitor_core {

struct WsUrl {
    bool secure = false;   // wss
    std::string host;      // without the brackets of an IPv6 literal
    std::uint16_t port = 0;
    std::string target;    // path and query, at least "/"

    // The Host header: the host (bracketed when IPv6), with the port when it
    // is not the scheme's default.
    std::string host_header() const;
    // "host:port" (the host bracketed when IPv6): the server as the log and
    // the screen name it, without the path and the query (the key).
    std::string address() const;
};

types::Result<WsUrl, std::string> parse_ws_url(std::string_view url);

// The URL up to, not including, its first '?': what may be logged.
std::string_view url_without_query(std::string_view url);

}  // namespace alert_monitor_core
