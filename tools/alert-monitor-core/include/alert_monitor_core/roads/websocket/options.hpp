#pragma once
// The waits and the trust of the WebSocket road.

#include <chrono>
#include <string>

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
    // server, and a Silent state when it is not answered within
    // probe_timeout; the connection stays until the idle timeout.
    std::chrono::milliseconds probe_after{5000};
    std::chrono::milliseconds probe_timeout{3000};
    // A PEM file of certificate authorities trusted for wss in addition to
    // the system store (a private server's own CA); empty for none.
    std::string extra_ca_file;
};

}  // namespace alert_monitor_core
