#pragma once
// How a WebSocket connection failed, as values: Beast's and Asio's
// error_codes, plus the client's own below, in the core's error. Decisions
// compare the step and the code; the short texts are made where a failure is
// shown.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include <boost/system/error_code.hpp>

#include "alert_monitor_core/error_chain.hpp"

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

// A connection's failure as the core's error: `step`, `code` and `number`
// as they came, and the log's text as its message ("cannot connect to
// 127.0.0.1:8080: Connection refused"). `number` is what `code` needs said
// besides: the HTTP status (http_status_refused), the server's close code
// (websocket::error::closed), the seconds waited (the two timeouts), the
// size limit (message_too_large), the certificate verification result
// (tls_handshake). `detail` is the program's own words on the place:
// "host:port", the URL's fault, the CA file; peer text in it is already
// quoted.
ErrorChain ws_failure(Step step, boost::system::error_code code, std::uint32_t number = 0,
                      std::string_view detail = {});

// A few words on a connection's failure for a status line: "connection
// refused", "HTTP 403", "closed by server (1001)", "timed out".
std::string ws_short_text(const ErrorChain& failure);

// When trying again will not cure a connection's failure (the server refused
// the upgrade, the certificate was not accepted): "HTTP 401", "TLS: unknown
// CA". Empty otherwise.
std::string ws_refusal(const ErrorChain& failure);

}  // namespace alert_monitor_core

template <>
struct boost::system::is_error_code_enum<alert_monitor_core::WsError> : std::true_type {};
