/*
 * Opens one connection, plain or TLS, and hands the stream to run_session, whose outcome becomes
 * the outcome of the whole attempt. Both paths set a single deadline before the name is resolved,
 * connect through connect_tcp and pass the same deadline on to the session. The TLS path first
 * builds its context and sets the expected peer name, then does the TLS handshake between connect
 * and session. Failures come back as an ErrorChain made for the step that failed, not as
 * exceptions, except where the context's constructor throws.
 */
#include "roads/websocket/connection.hpp"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>

#include "roads/websocket/session.hpp"
#include "roads/websocket/streams.hpp"

namespace alert_monitor_core {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
using Outcome = types::Result<void, ErrorChain>;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

namespace {

// Resolves the host and connects to the addresses in turn; the stream's
// expiry (the handshake deadline) bounds the connect.
asio::awaitable<Outcome> connect_tcp(beast::tcp_stream& stream, const WsUrl& url,
                                     const WebSocketConsumerOptions& options) {
    asio::ip::tcp::resolver resolver(co_await asio::this_coro::executor);
    auto [resolve_ec, endpoints] = co_await resolver.async_resolve(url.host, std::to_string(url.port), use_tuple);
    if (resolve_ec) co_return types::unexpected(ws_failure(Step::resolve, resolve_ec, 0, url.address()));
    auto [connect_ec, endpoint] = co_await stream.async_connect(endpoints, use_tuple);
    // Tested before the general case, since an expired deadline is reported as a handshake timeout
    // and not as a refusal by the address.
    if (connect_ec == beast::error::timeout) co_return types::unexpected(handshake_timed_out(Step::connect, options));
    if (connect_ec) co_return types::unexpected(ws_failure(Step::connect, connect_ec, 0, url.address()));
    co_return Outcome{};
}

// The certificate must name the host of the URL; OpenSSL checks it during
// the handshake and reports a mismatch as a verification error. SNI carries
// host names only, never address literals.
bool expect_peer_name(SSL* ssl, const std::string& host) {
    boost::system::error_code ec;
    asio::ip::make_address(host, ec);
    if (!ec) return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
    return SSL_set1_host(ssl, host.c_str()) == 1 && SSL_set_tlsext_host_name(ssl, host.c_str()) == 1;
}

}  // namespace

asio::awaitable<Outcome> consume_plain(const WsUrl& url, const WebSocketConsumerOptions& options,
                                       const sources::SourceOutlet& outlet, sources::FeedState& feed,
                                       ShutdownReceiver& shutdown) {
    // A point in time, not a duration per step: with a timeout of 10 s, a connect that is done
    // after 4 s leaves 6 s for what follows.
    const auto deadline = std::chrono::steady_clock::now() + options.handshake_timeout;
    PlainWsStream ws(co_await asio::this_coro::executor);
    // Must come before the connect, because a tcp_stream applies its expiry to operations started
    // after it is set.
    beast::get_lowest_layer(ws).expires_at(deadline);
    auto connected = co_await connect_tcp(beast::get_lowest_layer(ws), url, options);
    if (!connected) co_return types::unexpected(std::move(connected.error()));
    co_return co_await run_session(ws, url, options, deadline, outlet, feed, shutdown);
}

asio::awaitable<Outcome> consume_tls(const WsUrl& url, const WebSocketConsumerOptions& options,
                                     const sources::SourceOutlet& outlet, sources::FeedState& feed,
                                     ShutdownReceiver& shutdown) {
    const auto deadline = std::chrono::steady_clock::now() + options.handshake_timeout;
    ssl::context context(ssl::context::tls_client);
    beast::error_code ec;
    context.set_default_verify_paths(ec);
    if (ec) co_return types::unexpected(ws_failure(Step::tls_setup, ec, 0, "Loading the system CA store"));
    // Adds to the store loaded above, so certificates from the system's authorities are still
    // accepted.
    if (!options.extra_ca_file.empty()) {
        context.load_verify_file(options.extra_ca_file, ec);
        if (ec) {
            co_return types::unexpected(
                ws_failure(Step::tls_setup, ec, 0, fmt::format("Loading CA file {}", options.extra_ca_file)));
        }
    }
    // Without this a client handshake goes on even when verification fails, and the name set below
    // would have no effect.
    context.set_verify_mode(ssl::verify_peer);

    // Made only after the context is complete: the SSL object takes over settings such as the
    // verify mode when it is created.
    TlsWsStream ws(co_await asio::this_coro::executor, context);
    auto& tls = ws.next_layer();
    if (!expect_peer_name(tls.native_handle(), url.host)) {
        co_return types::unexpected(
            ws_failure(Step::tls_setup, asio::error::invalid_argument, 0, "Setting the TLS server name"));
    }

    beast::get_lowest_layer(ws).expires_at(deadline);
    auto connected = co_await connect_tcp(beast::get_lowest_layer(ws), url, options);
    if (!connected) co_return types::unexpected(std::move(connected.error()));

    auto [handshake_ec] = co_await tls.async_handshake(ssl::stream_base::client, use_tuple);
    if (handshake_ec == beast::error::timeout) {
        co_return types::unexpected(handshake_timed_out(Step::tls_handshake, options));
    }
    if (handshake_ec) {
        // Stays X509_V_OK when the handshake failed for a reason other than the certificate; the
        // error texts use that to tell the two apart.
        const auto verify = static_cast<std::uint32_t>(SSL_get_verify_result(tls.native_handle()));
        co_return types::unexpected(ws_failure(Step::tls_handshake, handshake_ec, verify));
    }
    co_return co_await run_session(ws, url, options, deadline, outlet, feed, shutdown);
}

}  // namespace alert_monitor_core
