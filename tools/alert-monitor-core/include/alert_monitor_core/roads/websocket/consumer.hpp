#pragma once
// The WebSocket alert source: connects to the alert server (ws or wss), turns
// its messages into AlertEvents, answers its pings and reconnects after any
// failure until the shutdown signal is raised.

#include <chrono>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/stream_traits.hpp>

#include "alert_monitor_core/roads/event_channel.hpp"
#include "alert_monitor_core/shutdown_signal.hpp"
#include "alert_monitor_core/roads/websocket/error.hpp"
#include "types/result.hpp"

namespace alert_monitor_core {

struct WebSocketConsumerOptions {
    // Wait between a failed or lost connection and the next attempt.
    std::chrono::milliseconds reconnect_delay{5000};
    // TCP connect, TLS and the upgrade together must finish within this.
    std::chrono::seconds handshake_timeout{10};
    // Once connected: a ping goes out after half of this without anything
    // from the server, and the connection is dead after all of it. A server
    // that stops answering (frozen, half-open link) is noticed this way; TCP
    // keepalive alone is not enough, as a frozen server's kernel answers it.
    std::chrono::seconds idle_timeout{30};
    // Once connected: a ping goes out after this without anything from the
    // server, and a Silent event when it is not answered within
    // probe_timeout; the connection stays until the idle timeout.
    std::chrono::milliseconds probe_after{5000};
    std::chrono::milliseconds probe_timeout{3000};
    // A PEM file of certificate authorities trusted for wss in addition to
    // the system store (a private server's own CA); empty for none.
    std::string extra_ca_file;
};

class WebSocketConsumer {
public:
    explicit WebSocketConsumer(std::string url, WebSocketConsumerOptions options = {});

    const std::string& url() const { return url_; }

    // Whether `url` can be connected to as written: a ws or wss URL with a
    // host, a port from 1 to 65535 and IPv6 addresses in brackets. The error
    // says what is wrong without repeating the query (where the key is).
    static types::Result<void, std::string> check_url(std::string_view url);

    // Connects, consumes and reconnects until the shutdown signal is raised.
    // Works on its own copy of the consumer, so the caller's object may go
    // before the task ends.
    boost::asio::awaitable<void> run(EventSender events, ShutdownReceiver shutdown) const;

    // One connection: connect, receive until something ends it. Success means
    // the connection was closed because of the shutdown signal; otherwise the
    // failure says what ended it.
    boost::asio::awaitable<types::Result<void, WsFailure>> connect_and_consume(
        const EventSender& events, ShutdownReceiver& shutdown) const;

    // TCP no-delay (a failure is ignored), then keepalive with idle 30 s and
    // interval 10 s. True when the keepalive settings were applied.
    static bool set_tcp_keepalive(boost::asio::ip::tcp::socket& socket);

    // The same for a WebSocket stream, plain or TLS: works on the TCP socket
    // at the bottom of the layers.
    template <class Stream>
    static bool set_tcp_keepalive(Stream& stream) {
        return set_tcp_keepalive(boost::beast::get_lowest_layer(stream).socket());
    }

private:
    std::string url_;
    WebSocketConsumerOptions options_;
};

}  // namespace alert_monitor_core
