/*
 * Opens the connection for a WebSocket URL, plain or over TLS, and hands the connected stream to
 * run_session. One absolute deadline, taken on entry, covers connect, TLS and the WebSocket
 * handshake together. Each step that fails ends the coroutine with a text that names the step, and
 * later steps rely on the earlier ones having succeeded.
 */
#include "ws_connection.hpp"

#include <netdb.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>

#include "ws_session.hpp"

namespace alert_monitor_core {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using Outcome = types::Result<void, std::string>;

namespace {

std::string failed(std::string_view step, const beast::error_code& ec) {
    return fmt::format("{} failed: {}", step, ec.message());
}

// The resolver reports getaddrinfo's failures in its own words; the log
// shows the system's ("Name or service not known"), as on the broker road.
std::string resolve_failure(const beast::error_code& ec) {
    // Only these four resolver errors are mapped; others keep the message of their own category.
    if (ec == asio::error::host_not_found) return ::gai_strerror(EAI_NONAME);
    if (ec == asio::error::host_not_found_try_again) return ::gai_strerror(EAI_AGAIN);
    if (ec == asio::error::service_not_found) return ::gai_strerror(EAI_SERVICE);
    if (ec == asio::error::no_recovery) return ::gai_strerror(EAI_FAIL);
    return ec.message();
}

std::string cannot_connect(const WsUrl& url, const std::string& reason) {
    // A colon in the host means an IPv6 literal, which needs brackets to keep the port apart: host
    // "::1" with port 8080 reads "[::1]:8080".
    const std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
    return fmt::format("cannot connect to {}:{}: {}", host, url.port, reason);
}

// Resolves the host and connects to the addresses in turn; the stream's
// expiry (the handshake deadline) bounds the connect.
asio::awaitable<Outcome> connect_tcp(beast::tcp_stream& stream, const WsUrl& url,
                                     const WebSocketConsumerOptions& options) {
    asio::ip::tcp::resolver resolver(co_await asio::this_coro::executor);
    auto [resolve_ec, endpoints] =
        co_await resolver.async_resolve(url.host, std::to_string(url.port), asio::as_tuple(asio::use_awaitable));
    // The lookup runs on the resolver, not on the stream, but the time it takes still counts
    // because the deadline is absolute.
    if (resolve_ec) co_return types::unexpected(cannot_connect(url, resolve_failure(resolve_ec)));
    auto [connect_ec, endpoint] = co_await stream.async_connect(endpoints, asio::as_tuple(asio::use_awaitable));
    // The stream's expiry reports its own error code; it is told apart here so that the text names
    // the handshake limit instead of a connect failure.
    if (connect_ec == beast::error::timeout) co_return types::unexpected(handshake_timed_out(options));
    if (connect_ec) co_return types::unexpected(cannot_connect(url, connect_ec.message()));
    co_return Outcome{};
}

// The certificate must name the host of the URL; OpenSSL checks it during
// the handshake and reports a mismatch as a verification error. SNI carries
// host names only, never address literals.
bool expect_peer_name(SSL* ssl, const std::string& host) {
    boost::system::error_code ec;
    // Used only as a test: if the host parses as an address, the certificate is matched against
    // that address and no SNI is set.
    asio::ip::make_address(host, ec);
    if (!ec) return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
    return SSL_set1_host(ssl, host.c_str()) == 1 && SSL_set_tlsext_host_name(ssl, host.c_str()) == 1;
}

// "TLS handshake failed: certificate verify failed (hostname mismatch)":
// OpenSSL's reason, with the verification result when that is what failed.
std::string tls_failure(const beast::error_code& ec, SSL* ssl) {
    std::string reason = ec.message();
    if (ec.category() == asio::error::get_ssl_category()) {
        // OpenSSL returns null for codes it has no text for; the message from ec then stays.
        if (const char* text = ERR_reason_error_string(static_cast<unsigned long>(ec.value()))) reason = text;
    }
    // A handshake that failed for another reason can leave the result at X509_V_OK, and then no
    // bracketed part is added.
    if (auto verify = SSL_get_verify_result(ssl); verify != X509_V_OK)
        reason += fmt::format(" ({})", X509_verify_cert_error_string(verify));
    return fmt::format("TLS handshake failed: {}", reason);
}

}  // namespace

asio::awaitable<Outcome> consume_plain(const WsUrl& url, const WebSocketConsumerOptions& options,
                                       const EventSender& events, ShutdownReceiver& shutdown) {
    // With a limit of 10 s, a connect that takes 3 s leaves 7 s for the WebSocket handshake.
    const auto deadline = std::chrono::steady_clock::now() + options.handshake_timeout;
    websocket::stream<beast::tcp_stream> ws(co_await asio::this_coro::executor);
    // Has to be set before the connect, which would otherwise run without this limit. run_session
    // later switches it off and gives the remaining time to the websocket's own timer.
    beast::get_lowest_layer(ws).expires_at(deadline);
    auto connected = co_await connect_tcp(beast::get_lowest_layer(ws), url, options);
    if (!connected) co_return types::unexpected(std::move(connected.error()));
    co_return co_await run_session(ws, url, options, deadline, events, shutdown);
}

// Does the same as consume_plain, with the trust store set up before the connect and the TLS
// handshake put between connect and session.
asio::awaitable<Outcome> consume_tls(const WsUrl& url, const WebSocketConsumerOptions& options,
                                     const EventSender& events, ShutdownReceiver& shutdown) {
    const auto deadline = std::chrono::steady_clock::now() + options.handshake_timeout;
    ssl::context context(ssl::context::tls_client);
    beast::error_code ec;
    context.set_default_verify_paths(ec);
    if (ec) co_return types::unexpected(failed("Loading the system CA store", ec));
    // The extra file adds to the system store and does not replace it. A file that cannot be
    // loaded ends the attempt instead of being skipped.
    if (!options.extra_ca_file.empty()) {
        context.load_verify_file(options.extra_ca_file, ec);
        if (ec) co_return types::unexpected(failed(fmt::format("Loading CA file {}", options.extra_ca_file), ec));
    }
    // OpenSSL's default for a client lets the handshake go on after a failed certificate check.
    // This has to come before the stream is built, because a new SSL object copies the context's
    // settings at that moment.
    context.set_verify_mode(ssl::verify_peer);

    websocket::stream<ssl::stream<beast::tcp_stream>> ws(co_await asio::this_coro::executor, context);
    auto& tls = ws.next_layer();
    // Must come before the handshake: SNI travels in the first TLS message, and the name is
    // compared while the certificate is verified.
    if (!expect_peer_name(tls.native_handle(), url.host))
        co_return types::unexpected(std::string("Setting the TLS server name failed"));

    beast::get_lowest_layer(ws).expires_at(deadline);
    auto connected = co_await connect_tcp(beast::get_lowest_layer(ws), url, options);
    if (!connected) co_return types::unexpected(std::move(connected.error()));

    // The expiry set before the connect is still running and bounds this step too.
    co_await tls.async_handshake(ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
    // Tested before tls_failure, so running out of time is not reported as a TLS fault.
    if (ec == beast::error::timeout) co_return types::unexpected(handshake_timed_out(options));
    if (ec) co_return types::unexpected(tls_failure(ec, tls.native_handle()));
    co_return co_await run_session(ws, url, options, deadline, events, shutdown);
}

}  // namespace alert_monitor_core
