#pragma once
// The WebSocket session on a connected stream, plain or TLS: the opening
// handshake, then the receive loop until the server or the shutdown signal
// ends it. Runs on the stream's strand.

#include <algorithm>
#include <chrono>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/beast/websocket/stream_base.hpp>
#include <fmt/format.h>

#include "alert_monitor_core/event_channel.hpp"
#include "alert_monitor_core/message_limits.hpp"
#include "alert_monitor_core/server_message.hpp"
#include "alert_monitor_core/shutdown_signal.hpp"
#include "alert_monitor_core/ws_consumer.hpp"
#include "types/result.hpp"
#include "types/safe_text.hpp"
#include "ws_frame_reader.hpp"
#include "ws_log.hpp"
#include "ws_text_frame.hpp"
#include "ws_url.hpp"

namespace alert_monitor_core {

// How long our closing handshake may wait for the server's answer before the
// connection is dropped.
inline constexpr std::chrono::seconds kClosingHandshakeTimeout{5};

// A close frame as the log shows it.
inline std::string describe_close(const boost::beast::websocket::close_reason& reason) {
    if (reason.code == boost::beast::websocket::close_code::none) return "no status code";
    if (reason.reason.empty()) return fmt::format("code {}", reason.code);
    return fmt::format("code {}, reason \"{}\"", reason.code, types::quote_for_log(reason.reason.c_str()));
}

inline std::string handshake_timed_out(const WebSocketConsumerOptions& options) {
    return fmt::format("WebSocket handshake timed out after {} s", options.handshake_timeout.count());
}

inline std::string server_silent(const WebSocketConsumerOptions& options) {
    return fmt::format("WebSocket server silent for {} s", options.idle_timeout.count());
}

inline bool is_end_of_stream(const boost::beast::error_code& ec) {
    return ec == boost::asio::error::eof || ec == boost::asio::ssl::error::stream_truncated;
}

// Sends our Close frame (without code or reason) and makes sure the read in
// flight has finished before the stream goes away.
template <class WsStream>
boost::asio::awaitable<void> close_for_shutdown(WsStream& ws, FrameReader<WsStream>& reader) {
    namespace asio = boost::asio;
    boost::beast::error_code ignored;
    co_await ws.async_close(boost::beast::websocket::close_code::none,
                            asio::redirect_error(asio::use_awaitable, ignored));
    if (reader.pending()) boost::beast::get_lowest_layer(ws).close();
    while (reader.pending()) co_await reader.wait();
}

template <class WsStream>
boost::asio::awaitable<types::Result<void, std::string>> receive_frames(WsStream& ws,
                                                                        const WebSocketConsumerOptions& options,
                                                                        const EventSender& events,
                                                                        ShutdownReceiver& shutdown) {
    namespace asio = boost::asio;
    namespace websocket = boost::beast::websocket;
    using namespace asio::experimental::awaitable_operators;

    ws.read_message_max(kMaxMessageBytes);  // Beast refuses more unread, with close code 1009
    FrameReader<WsStream> reader(ws);
    reader.start();
    for (;;) {
        // The signal is looked at before every frame, so it wins even while
        // frames keep arriving.
        if (shutdown.value()) {
            ws_log()->info("Shutdown signal received, closing WebSocket");
            co_await close_for_shutdown(ws, reader);
            co_return types::Result<void, std::string>{};
        }
        if (auto result = reader.take()) {
            const auto ec = *result;
            if (ec == websocket::error::closed) {
                ws_log()->info("Alert WS: received Close frame from server: {}", describe_close(ws.reason()));
                co_return types::unexpected(std::string("Connection closed by server"));
            }
            if (ec == websocket::error::message_too_big) {
                ws_log()->warn("Refused a WebSocket message larger than {} bytes (closed with 1009)", kMaxMessageBytes);
            }
            if (ec == boost::beast::error::timeout) co_return types::unexpected(server_silent(options));
            if (is_end_of_stream(ec)) co_return types::unexpected(std::string("WebSocket stream ended"));
            if (ec) co_return types::unexpected(fmt::format("WebSocket receive error: {}", ec.message()));

            if (!ws.got_text()) {
                ws_log()->debug("Received binary message (ignored)");
            } else if (co_await handle_text_frame(reader.text(), events) == TextFrameReply::pong) {
                // Flushed before the next read starts; a failure shows up there.
                boost::beast::error_code ignored;
                ws.text(true);
                co_await ws.async_write(asio::buffer(kPongText.data(), kPongText.size()),
                                        asio::redirect_error(asio::use_awaitable, ignored));
            }
            reader.start();
            continue;
        }
        // A read served from data already buffered finishes at its next turn:
        // give it that turn before racing the signal, which costs far more.
        co_await asio::post(ws.get_executor(), asio::use_awaitable);
        if (reader.pending()) {
            // Both waits only wake us; whichever wins, nothing is taken.
            co_await (shutdown.changed() || reader.wait());
        }
    }
}

// `deadline` ends the opening handshake; the TCP connect and TLS before it
// count against the same deadline.
template <class WsStream>
boost::asio::awaitable<types::Result<void, std::string>> run_session(WsStream& ws, const WsUrl& url,
                                                                     const WebSocketConsumerOptions& options,
                                                                     std::chrono::steady_clock::time_point deadline,
                                                                     const EventSender& events,
                                                                     ShutdownReceiver& shutdown) {
    namespace asio = boost::asio;
    namespace beast = boost::beast;
    namespace websocket = beast::websocket;

    // Beast answers pings itself, with the same payload, while a read runs;
    // this only reports the control frames.
    ws.control_callback([](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::ping) {
            ws_log()->info("Received WS ping, sending WS pong");
        } else if (kind == websocket::frame_type::pong) {
            ws_log()->debug("Received WebSocket pong");
        }
    });

    // From here the websocket's own timer keeps time; the TCP stream's
    // expiry would otherwise cut the session at the deadline.
    beast::get_lowest_layer(ws).expires_never();
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = std::max<std::chrono::steady_clock::duration>(
        deadline - std::chrono::steady_clock::now(), std::chrono::milliseconds(1));
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws.set_option(timeouts);

    websocket::response_type response;
    beast::error_code ec;
    co_await ws.async_handshake(response, url.host_header(), url.target,
                                asio::redirect_error(asio::use_awaitable, ec));
    if (ec == beast::error::timeout) co_return types::unexpected(handshake_timed_out(options));
    if (ec) {
        if (ec == websocket::error::upgrade_declined)
            co_return types::unexpected(fmt::format("WebSocket handshake failed: {} (HTTP {} {})", ec.message(),
                                                    response.result_int(), std::string(response.reason())));
        co_return types::unexpected(fmt::format("WebSocket handshake failed: {}", ec.message()));
    }

    const bool keepalive = WebSocketConsumer::set_tcp_keepalive(ws);
    auto reason = response.reason().empty() ? beast::http::obsolete_reason(response.result()) : response.reason();
    ws_log()->info("WebSocket connected (status: {} {}, TCP keepalive: {})", response.result_int(),
                   types::quote_for_log(reason), keepalive ? "enabled" : "unavailable");

    // A ping after half the idle time without a frame; nothing at all
    // (a pong counts) for the whole idle time fails the pending read with
    // beast::error::timeout.
    timeouts.handshake_timeout = kClosingHandshakeTimeout;
    timeouts.idle_timeout = options.idle_timeout;
    timeouts.keep_alive_pings = true;
    ws.set_option(timeouts);

    co_await events.send(event::Connected{});
    co_return co_await receive_frames(ws, options, events, shutdown);
}

}  // namespace alert_monitor_core
