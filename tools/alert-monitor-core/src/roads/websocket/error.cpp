/*
 * Describes WebSocket client failures in three lengths. ws_failure builds the ErrorChain and fixes
 * its full log text at once through log_text; ws_short_text and ws_refusal later read the code,
 * step and number kept in the chain and derive a few words from them. The step says where it
 * failed, the code why, and the meaning of the number depends on both: seconds, bytes, an HTTP
 * status, a close code or an OpenSSL verification result. The client's own reasons are WsError
 * values in an error category of their own, so they travel as ordinary error codes beside those of
 * Asio, Beast and OpenSSL.
 */
#include "alert_monitor_core/roads/websocket/error.hpp"

#include <netdb.h>

#include <openssl/err.h>
#include <openssl/x509.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/websocket/error.hpp>
#include <fmt/format.h>

namespace alert_monitor_core {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;

namespace {

class WsErrorCategory final : public boost::system::error_category {
public:
    const char* name() const noexcept override { return "alert_monitor_core::ws"; }
    std::string message(int value) const override {
        switch (static_cast<WsError>(value)) {
            case WsError::bad_url: return "the URL cannot be connected to";
            case WsError::handshake_timeout: return "the handshake timed out";
            case WsError::server_silent: return "the server is silent";
            case WsError::message_too_large: return "message too large";
            case WsError::http_status_refused: return "the server refused the upgrade";
            case WsError::unoffered_extension: return "the server named an extension that was not offered";
            case WsError::unoffered_subprotocol: return "the server named a subprotocol that was not offered";
        }
        // Reached only by a value outside the enum; with no default label above, the compiler can
        // warn about an enumerator that was left out.
        return "unknown WebSocket client error";
    }
};

// The resolver reports getaddrinfo's failures in its own words; the log
// shows the system's ("Name or service not known"), as on the broker road.
std::string resolve_failure(const boost::system::error_code& ec) {
    if (ec == asio::error::host_not_found) return ::gai_strerror(EAI_NONAME);
    if (ec == asio::error::host_not_found_try_again) return ::gai_strerror(EAI_AGAIN);
    if (ec == asio::error::service_not_found) return ::gai_strerror(EAI_SERVICE);
    if (ec == asio::error::no_recovery) return ::gai_strerror(EAI_FAIL);
    return ec.message();
}

// OpenSSL's reason, with the verification result when that is what failed:
// "certificate verify failed (hostname mismatch)".
std::string tls_failure(const boost::system::error_code& ec, std::uint32_t verify_result) {
    std::string reason = ec.message();
    // Only in this category is the value an OpenSSL error code that can be looked up; an errno
    // value would find a wrong reason or none. When OpenSSL has no text, the message from above
    // stays.
    if (ec.category() == asio::error::get_ssl_category()) {
        if (const char* text = ERR_reason_error_string(static_cast<unsigned long>(ec.value()))) reason = text;
    }
    if (verify_result != X509_V_OK) {
        reason += fmt::format(" ({})", X509_verify_cert_error_string(static_cast<long>(verify_result)));
    }
    return reason;
}

// A peer that drops the connection shows as eof on plain TCP, and as stream_truncated on TLS when
// it sent no close_notify.
bool is_end_of_stream(const boost::system::error_code& ec) {
    return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
}

// The log's form: "cannot connect to 127.0.0.1:8080: Connection refused".
std::string log_text(Step step, const boost::system::error_code& code, std::uint32_t number,
                     std::string_view detail) {
    // Must come before the switch, because the timeout can strike in several steps and its number
    // is in seconds. In the TLS handshake step a timeout of 10 s would otherwise be read as
    // verification result 10, an expired certificate.
    if (code == WsError::handshake_timeout) return fmt::format("WebSocket handshake timed out after {} s", number);
    switch (step) {
        case Step::none: break;
        case Step::url: return std::string(detail);
        case Step::resolve: return fmt::format("cannot connect to {}: {}", detail, resolve_failure(code));
        case Step::connect: return fmt::format("cannot connect to {}: {}", detail, code.message());
        case Step::tls_setup: return fmt::format("{} failed: {}", detail, code.message());
        // Here the number is the verification result, and X509_V_OK adds nothing to the text.
        case Step::tls_handshake: return fmt::format("TLS handshake failed: {}", tls_failure(code, number));
        case Step::upgrade:
            if (code == WsError::http_status_refused) {
                return fmt::format("WebSocket handshake failed: the server answered HTTP {}", number);
            }
            if (code == WsError::unoffered_extension || code == WsError::unoffered_subprotocol) {
                return fmt::format("WebSocket handshake failed: {}: {}", code.message(), detail);
            }
            return fmt::format("WebSocket handshake failed: {}", code.message());
        case Step::receive:
            if (code == websocket::error::closed) return "Connection closed by server";
            if (is_end_of_stream(code)) return "WebSocket stream ended";
            if (code == WsError::server_silent) return fmt::format("WebSocket server silent for {} s", number);
            if (code == WsError::message_too_large) {
                return fmt::format("WebSocket receive error: message larger than {} bytes", number);
            }
            return fmt::format("WebSocket receive error: {}", code.message());
    }
    return code.message();
}

}  // namespace

const boost::system::error_category& ws_error_category() noexcept {
    // One instance for the whole program: categories without an id are compared by address, so a
    // second one would make equal codes differ.
    static const WsErrorCategory category;
    return category;
}

// Found by argument-dependent lookup when a WsError is compared with an error_code or passed as
// one.
boost::system::error_code make_error_code(WsError e) noexcept {
    return {static_cast<int>(e), ws_error_category()};
}

ErrorChain ws_failure(Step step, boost::system::error_code code, std::uint32_t number, std::string_view detail) {
    // The detail goes into the text only and is not kept, so whatever ws_short_text and ws_refusal
    // need has to be in code, step or number.
    return ErrorChain(code, step, number, log_text(step, code, number, detail));
}

std::string ws_short_text(const ErrorChain& failure) {
    const auto& code = failure.code;
    const auto number = failure.number;
    // Before the switch for the same reason as in log_text: the step does not matter for a
    // timeout.
    if (code == WsError::handshake_timeout) return "timed out";
    switch (failure.step) {
        case Step::none: break;
        case Step::url: return "bad URL";
        case Step::resolve: return "host not found";
        case Step::connect:
            if (code == asio::error::connection_refused) return "connection refused";
            return code.message();
        case Step::tls_setup:
        case Step::tls_handshake: return "TLS failed";
        case Step::upgrade:
            if (code == WsError::http_status_refused) return fmt::format("HTTP {}", number);
            return "handshake failed";
        case Step::receive:
            if (code == websocket::error::closed) {
                // The number is the close code, 0 when there is none: 1001 gives "closed by server
                // (1001)".
                return number != 0 ? fmt::format("closed by server ({})", number) : "closed by server";
            }
            if (is_end_of_stream(code)) return "connection ended";
            if (code == WsError::server_silent) return "server silent";
            if (code == WsError::message_too_large) return "message too large";
            // A condition, not a single code: it matches the whole group of Beast errors for a
            // peer that breaks the protocol.
            if (code == websocket::condition::protocol_violation) return "protocol error";
            return code.message();
    }
    return code.message();
}

// Names a refusal by the server's answer or by its certificate, and is empty for any other
// failure. An upgrade answered with 403 gives "HTTP 403"; a refused TCP connection gives an empty
// string.
std::string ws_refusal(const ErrorChain& failure) {
    if (failure.step == Step::upgrade && failure.code == WsError::http_status_refused) {
        return fmt::format("HTTP {}", failure.number);
    }
    // A TLS handshake that failed with the certificate in order, such as one without a common
    // protocol version, is no refusal in this sense.
    if (failure.step != Step::tls_handshake || failure.number == X509_V_OK) return {};
    switch (static_cast<long>(failure.number)) {
        // These five share one cause: the chain does not lead to an authority in the loaded
        // stores.
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE: return "TLS: unknown CA";
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH: return "TLS: name mismatch";
        case X509_V_ERR_CERT_HAS_EXPIRED: return "TLS: certificate expired";
        case X509_V_ERR_CERT_NOT_YET_VALID: return "TLS: certificate not yet valid";
        default: return "TLS: certificate refused";
    }
}

}  // namespace alert_monitor_core
