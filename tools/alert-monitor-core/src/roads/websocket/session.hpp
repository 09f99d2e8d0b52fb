#pragma once
// The WebSocket session on a connected stream, plain or TLS: the opening
// handshake, then the receive loop until the server or the shutdown signal
// ends it. Runs on the stream's executor, one handler at a time.

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/beast/websocket/stream_base.hpp>
#include <fmt/format.h>

#include "alert_monitor_core/roads/feed_state.hpp"
#include "alert_monitor_core/roads/message_limits.hpp"
#include "alert_monitor_core/roads/source.hpp"
#include "alert_monitor_core/roads/websocket/error.hpp"
#include "alert_monitor_core/roads/websocket/options.hpp"
#include "alert_monitor_core/roads/websocket/server_message.hpp"
#include "alert_monitor_core/shutdown_signal.hpp"
#include "types/result.hpp"
#include "types/safe_text.hpp"
#include "roads/websocket/frame_reader.hpp"
#include "roads/websocket/keepalive.hpp"
#include "roads/websocket/log.hpp"
#include "roads/websocket/url.hpp"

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

inline ErrorChain handshake_timed_out(Step step, const WebSocketConsumerOptions& options) {
    return ws_failure(step, WsError::handshake_timeout, static_cast<std::uint32_t>(options.handshake_timeout.count()));
}

// What ended the receive loop, as a failure.
inline ErrorChain receive_failure(const boost::beast::error_code& ec, const WebSocketConsumerOptions& options,
                                  const boost::beast::websocket::close_reason& reason) {
    namespace websocket = boost::beast::websocket;
    if (ec == boost::beast::error::timeout) {
        const auto waited = static_cast<std::uint32_t>(options.idle_timeout.count());
        return ws_failure(Step::receive, WsError::server_silent, waited);
    }
    if (ec == websocket::error::message_too_big) {
        return ws_failure(Step::receive, WsError::message_too_large, static_cast<std::uint32_t>(kMaxMessageBytes));
    }
    if (ec == websocket::error::closed) return ws_failure(Step::receive, ec, reason.code);
    return ws_failure(Step::receive, ec);
}

// How long our Close at shutdown waits for the server's: the program gives
// its source 300 ms to stop, and a server still flooding us answers only
// after everything it has queued.
inline constexpr std::chrono::milliseconds kShutdownCloseWait{200};

// Sends our Close frame (going away, without a reason) ahead of anything
// else, waits a moment for the server's, and makes sure the read in flight
// has finished before the stream goes away.
template <class WsStream>
boost::asio::awaitable<void> close_for_shutdown(WsStream& ws, FrameReader<WsStream>& reader) {
    namespace asio = boost::asio;
    boost::beast::websocket::stream_base::timeout timeouts{};
    ws.get_option(timeouts);
    timeouts.handshake_timeout = kShutdownCloseWait;
    ws.set_option(timeouts);
    boost::beast::error_code ignored;
    co_await ws.async_close(boost::beast::websocket::close_code::going_away,
                            asio::redirect_error(asio::use_awaitable, ignored));
    if (reader.pending()) boost::beast::get_lowest_layer(ws).close();
    while (reader.pending()) co_await reader.wait();
}

// Events handed on together at most: the main loop takes a run of them in
// one turn and draws them as one frame.
inline constexpr std::size_t kHandOnLimit = 256;

// Hands the events on, in order; sending waits only while the main loop's
// inbox is full.
inline boost::asio::awaitable<void> hand_on(std::vector<sources::SourceEvent>& ready,
                                            const sources::SourceOutlet& outlet) {
    for (auto& event : ready) co_await outlet.sink(std::move(event));
    ready.clear();
}

// Bytes the server sent that the stream has not taken yet: the read in
// flight will finish without waiting for the network.
template <class WsStream>
bool more_on_the_way(WsStream& ws) {
    if (ws.next_layer().buffered() > 0) return true;
    boost::beast::error_code ec;
    return boost::beast::get_lowest_layer(ws).socket().available(ec) > 0 && !ec;
}

// Whether the server still answers, when it sends nothing: after
// probe_after without a word a ping goes out, and when probe_timeout passes
// without one the connection is reported Silent (once, until the server
// speaks again, when it is reported live).
class LivenessProbe {
public:
    using Clock = std::chrono::steady_clock;

    explicit LivenessProbe(const WebSocketConsumerOptions& options)
        : after_(options.probe_after), timeout_(options.probe_timeout), heard_at_(Clock::now()) {}

    void heard() { heard_at_ = Clock::now(); }

    // When the probe next has something to do; once silent, only a frame wakes it.
    Clock::time_point due() const {
        if (silent_) return Clock::time_point::max();
        return ping_sent_ ? *ping_sent_ + timeout_ : heard_at_ + after_;
    }

    enum class Step { none, ping, silent, answered };
    Step step() {
        const auto now = Clock::now();
        if (ping_sent_ && heard_at_ >= *ping_sent_) {
            ping_sent_.reset();
            if (std::exchange(silent_, false)) return Step::answered;
        }
        if (!ping_sent_ && now - heard_at_ >= after_) {
            ping_sent_ = now;
            return Step::ping;
        }
        if (ping_sent_ && !silent_ && now - *ping_sent_ >= timeout_) {
            silent_ = true;
            return Step::silent;
        }
        return Step::none;
    }

private:
    Clock::duration after_;
    Clock::duration timeout_;
    Clock::time_point heard_at_;
    std::optional<Clock::time_point> ping_sent_;
    bool silent_ = false;
};

template <class WsStream>
boost::asio::awaitable<types::Result<void, ErrorChain>> receive_frames(WsStream& ws,
                                                                      const WebSocketConsumerOptions& options,
                                                                      const sources::SourceOutlet& outlet,
                                                                      sources::FeedState& feed,
                                                                      ShutdownReceiver& shutdown) {
    namespace asio = boost::asio;
    namespace websocket = boost::beast::websocket;

    ws.read_message_max(kMaxMessageBytes);  // Beast refuses more unread, with close code 1009
    auto probe = std::make_shared<LivenessProbe>(options);
    // Beast answers pings itself, with the same payload, while a read runs;
    // this reports the control frames. A pong, like any frame, is the server
    // speaking.
    ws.control_callback([probe](websocket::frame_type kind, boost::beast::string_view) {
        probe->heard();
        if (kind == websocket::frame_type::ping) {
            ws_log()->info("Received WS ping, sending WS pong");
        } else if (kind == websocket::frame_type::pong) {
            ws_log()->debug("Received WebSocket pong");
        }
    });
    UnreadableLog unreadable(ws_log());
    FrameReader<WsStream> reader(ws);
    const auto watch = shutdown.watch(reader.waker());
    reader.start();
    bool binary_seen = false;
    // Events of frames read back to back wait here until the server pauses
    // (or there are kHandOnLimit of them), then go together.
    std::vector<sources::SourceEvent> ready;
    for (;;) {
        // The signal is looked at before every frame, so it wins even while
        // frames keep arriving.
        if (shutdown.value()) {
            co_await hand_on(ready, outlet);
            ws_log()->info("Shutdown signal received, closing WebSocket");
            co_await close_for_shutdown(ws, reader);
            co_return types::Result<void, ErrorChain>{};
        }
        if (auto result = reader.take()) {
            probe->heard();
            const auto ec = *result;
            if (ec) {
                co_await hand_on(ready, outlet);
                if (ec == websocket::error::closed) {
                    ws_log()->info("Alert WS: received Close frame from server: {}", describe_close(ws.reason()));
                } else if (ec == websocket::error::message_too_big) {
                    ws_log()->warn("Refused a WebSocket message larger than {} bytes (closed with 1009)",
                                   kMaxMessageBytes);
                }
                // A protocol fault was answered with Close 1002 and the socket
                // closed at once (streams.hpp): `ec` is its cause.
                co_return types::unexpected(receive_failure(ec, options, ws.reason()));
            }
            if (!ws.got_text()) {
                // The server speaks text; one line per connection says it does not.
                if (!std::exchange(binary_seen, true)) {
                    ws_log()->warn("Received a binary message of {} bytes (ignored; later ones on this connection "
                                   "are not logged)",
                                   reader.size());
                } else {
                    ws_log()->debug("Received binary message (ignored)");
                }
            } else {
                auto frame = read_text_frame(reader.text(), outlet, feed, unreadable);
                if (frame.event) ready.push_back(std::move(*frame.event));
                if (frame.pong_owed) {
                    // Flushed before the next read starts; a failure shows up there.
                    boost::beast::error_code ignored;
                    ws.text(true);
                    co_await ws.async_write(asio::buffer(kPongText.data(), kPongText.size()),
                                            asio::redirect_error(asio::use_awaitable, ignored));
                }
            }
            if (ready.size() >= kHandOnLimit) co_await hand_on(ready, outlet);
            reader.start();
            continue;
        }
        // A read served from data already buffered finishes at its next turn,
        // one the socket serves at the turn after the reactor's: give it both
        // before asking whether the server has paused.
        co_await asio::post(ws.get_executor(), asio::use_awaitable);
        if (reader.pending()) co_await asio::post(ws.get_executor(), asio::use_awaitable);
        if (reader.pending() && !more_on_the_way(ws)) {
            co_await hand_on(ready, outlet);
            switch (probe->step()) {
                case LivenessProbe::Step::ping: {
                    ws_log()->debug("Nothing from the server for a while: sending a ping");
                    boost::beast::error_code ignored;  // a failure shows up in the read
                    co_await ws.async_ping({}, asio::redirect_error(asio::use_awaitable, ignored));
                    break;
                }
                case LivenessProbe::Step::silent:
                    ws_log()->warn("WebSocket server silent: a ping went unanswered");
                    co_await outlet.sink(sources::SourceState{sources::state::Silent{}});
                    break;
                case LivenessProbe::Step::answered:
                    ws_log()->info("WebSocket server answers again");
                    co_await outlet.sink(feed.live());
                    break;
                case LivenessProbe::Step::none: break;
            }
            // Until a frame, the probe's next step or the shutdown signal. A
            // signal sent after this look rings the waker, which ends the wait.
            if (reader.pending() && !shutdown.value()) co_await reader.wait_until(probe->due());
        }
    }
}

// The server's answer may only name extensions and a subprotocol the client
// offered, and it offers neither (RFC 6455 4.1: the client fails the
// connection). The header's text, quoted, is the failure's detail.
inline std::optional<ErrorChain> unoffered_in(const boost::beast::websocket::response_type& response) {
    using boost::beast::http::field;
    for (const auto& [name, code] : {std::pair{field::sec_websocket_extensions, WsError::unoffered_extension},
                                     std::pair{field::sec_websocket_protocol, WsError::unoffered_subprotocol}}) {
        if (const auto value = response[name]; !value.empty()) {
            return ws_failure(Step::upgrade, code, 0, types::quote_for_log(std::string(value)));
        }
    }
    return std::nullopt;
}

// `deadline` ends the opening handshake; the TCP connect and TLS before it
// count against the same deadline.
template <class WsStream>
boost::asio::awaitable<types::Result<void, ErrorChain>> run_session(WsStream& ws, const WsUrl& url,
                                                                   const WebSocketConsumerOptions& options,
                                                                   std::chrono::steady_clock::time_point deadline,
                                                                   const sources::SourceOutlet& outlet,
                                                                   sources::FeedState& feed,
                                                                   ShutdownReceiver& shutdown) {
    namespace asio = boost::asio;
    namespace beast = boost::beast;
    namespace websocket = beast::websocket;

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
    if (ec == beast::error::timeout) co_return types::unexpected(handshake_timed_out(Step::upgrade, options));
    if (ec == websocket::error::upgrade_declined) {
        co_return types::unexpected(ws_failure(Step::upgrade, WsError::http_status_refused, response.result_int()));
    }
    if (ec) co_return types::unexpected(ws_failure(Step::upgrade, ec));
    if (auto unoffered = unoffered_in(response)) {
        // Failing the connection: nothing was said over it yet, so there is
        // nobody to send a Close to.
        beast::get_lowest_layer(ws).close();
        co_return types::unexpected(std::move(*unoffered));
    }

    const bool keepalive = set_stream_keepalive(ws);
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

    co_await outlet.sink(feed.live());
    co_return co_await receive_frames(ws, options, outlet, feed, shutdown);
}

}  // namespace alert_monitor_core
