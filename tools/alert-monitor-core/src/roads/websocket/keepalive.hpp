#pragma once
// TCP settings of a connection to the alert server.

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/stream_traits.hpp>

namespace alert_monitor_core {

// TCP no-delay (a failure is ignored), then keepalive with idle 30 s and
// interval 10 s. True when the keepalive settings were applied.
bool set_tcp_keepalive(boost::asio::ip::tcp::socket& socket);

// The same for a WebSocket stream, plain or TLS: works on the TCP socket at
// the bottom of the layers.
template <class Stream>
bool set_stream_keepalive(Stream& stream) {
    return set_tcp_keepalive(boost::beast::get_lowest_layer(stream).socket());
}

}  // namespace alert_monitor_core
