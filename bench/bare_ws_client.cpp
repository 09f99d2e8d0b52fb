// bare-ws-client: the yardstick of the WebSocket flood benchmark. Connects to
// ws://127.0.0.1:PORT/, reads text frames and parses each as a server message,
// nothing else, until an alert row whose symbol is MARKER arrives; then prints
// "last <unix-time-ns> <frames>" and exits.
//
//   bare-ws-client PORT MARKER

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "alert_monitor_core/roads/websocket/server_message.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bare-ws-client PORT MARKER\n");
        return 2;
    }
    namespace asio = boost::asio;
    namespace beast = boost::beast;
    const std::string marker = argv[2];
    asio::io_context io;
    asio::ip::tcp::resolver resolver(io);
    beast::websocket::stream<asio::ip::tcp::socket> ws(io);
    asio::connect(ws.next_layer(), resolver.resolve("127.0.0.1", argv[1]));
    ws.handshake("127.0.0.1", "/");
    beast::flat_buffer buffer;
    long long frames = 0;
    for (;;) {
        buffer.clear();
        ws.read(buffer);
        ++frames;
        auto message = alert_monitor_core::parse_server_message(beast::buffers_to_string(buffer.data()));
        if (!message) continue;
        const auto* alert = std::get_if<alert_monitor_core::server_message::Alert>(&*message);
        if (alert && alert->data.row.symbol == marker) break;
    }
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::printf("last %lld %lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
                frames);
    return 0;
}
