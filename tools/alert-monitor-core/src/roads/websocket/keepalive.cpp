/*
 * Sets the socket options of a TCP connection one after another; a false return can leave no-delay
 * and plain keepalive switched on, since nothing is rolled back.
 */
#include "roads/websocket/keepalive.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace alert_monitor_core {

namespace asio = boost::asio;

namespace {

constexpr int kKeepaliveIdleSeconds = 30;
constexpr int kKeepaliveIntervalSeconds = 10;

}  // namespace

bool set_tcp_keepalive(asio::ip::tcp::socket& socket) {
    boost::system::error_code ec;
    socket.set_option(asio::ip::tcp::no_delay(true), ec);  // a failure costs latency only

    socket.set_option(asio::socket_base::keep_alive(true), ec);
    if (ec) return false;
    const int fd = socket.native_handle();
    const int idle = kKeepaliveIdleSeconds;
    const int interval = kKeepaliveIntervalSeconds;
    // The interval is tried only if the idle time was accepted, so true means both hold.
    return ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) == 0 &&
           ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) == 0;
}

}  // namespace alert_monitor_core
