#pragma once
// How a WebSocket connection failed, as values: Beast's and Asio's
// error_codes, plus the client's own below. Decisions compare the step and the
// code; the texts are made only where a failure is logged or shown.

#include <cstdint>
#include <string>
#include <type_traits>

#include <boost/system/error_code.hpp>

namespace alert_monitor_core {

// The client's own failures.
enum class WsError {
    bad_url = 1,          // the URL cannot be connected to as written
    handshake_timeout,    // TCP connect, TLS and the upgrade did not finish in time
    server_silent,        // nothing came from the server for the whole idle time
    message_too_large,    // a message over the size limit (refused with close code 1009)
    http_status_refused,  // the server answered the upgrade with another HTTP status
    unoffered_extension,  // the server's answer names an extension the client never offered
    unoffered_subprotocol,  // the server's answer names a subprotocol the client never offered
};

const boost::system::error_category& ws_error_category() noexcept;
boost::system::error_code make_error_code(WsError e) noexcept;

// Where in the life of a connection it failed.
enum class WsStep { url, resolve, connect, tls_setup, tls_handshake, upgrade, receive };

struct WsFailure {
    WsStep step = WsStep::receive;
    boost::system::error_code code;
    // What `code` needs said besides: the HTTP status (http_status_refused),
    // the server's close code (websocket::error::closed), the seconds waited
    // (the two timeouts), the size limit (message_too_large), the
    // certificate verification result (tls_handshake).
    std::uint32_t number = 0;
    // The program's own words on the place: "host:port", the URL's fault,
    // the CA file; peer text in it is already quoted.
    std::string detail;

    // The log's form: "cannot connect to 127.0.0.1:8080: Connection refused".
    std::string to_string() const;
    // A few words for a status line: "connection refused", "HTTP 403",
    // "closed by server (1001)", "timed out".
    std::string short_text() const;
    // When trying again will not cure it (the server refused the upgrade,
    // the certificate was not accepted): "HTTP 401", "TLS: unknown CA".
    // Empty otherwise.
    std::string refusal() const;
};

}  // namespace alert_monitor_core

template <>
struct boost::system::is_error_code_enum<alert_monitor_core::WsError> : std::true_type {};
