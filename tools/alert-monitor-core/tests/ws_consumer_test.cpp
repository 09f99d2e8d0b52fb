// The WebSocket consumer case by case, against a server written into each
// test and run in process, on the test's own io_context with the consumer:
// what reaches the main loop, what the server sees, what is logged, how a
// connection ends and how it is made again. Timeouts are short stand-ins for
// the program's.

#include "alert_monitor_core/roads/websocket/consumer.hpp"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include "alert_monitor_core/roads/message_limits.hpp"
#include "alert_monitor_core/shutdown_signal.hpp"
#include "alert_monitor_core/roads/websocket/error.hpp"
#include "support/source_channel.hpp"
#include "support/ws_consumer_log.hpp"
#include "support/ws_frames.hpp"

namespace alert_monitor_core {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using namespace std::chrono_literals;
using testing::ConsumerLog;
using testing::kAlertMessage;
using testing::server_frame;
using ServerWs = websocket::stream<beast::tcp_stream>;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// One connection as the server plays it; it gets the accepted TCP stream
// before the WebSocket handshake.
using Connection = std::function<asio::awaitable<void>(ServerWs&)>;

asio::awaitable<void> accept(ServerWs& ws) {
    auto [ec] = co_await ws.async_accept(use_tuple);
    EXPECT_FALSE(ec) << ec.message();
}

asio::awaitable<void> send_text(ServerWs& ws, const std::string& text) {
    ws.text(true);
    auto [ec, n] = co_await ws.async_write(asio::buffer(text), use_tuple);
    EXPECT_FALSE(ec) << ec.message();
}

// Reads until the client's Close (or the end); its close code, nullopt when
// the connection ended without one.
asio::awaitable<std::optional<std::uint16_t>> read_until_close(ServerWs& ws) {
    beast::flat_buffer buffer;
    for (;;) {
        auto [ec, n] = co_await ws.async_read(buffer, use_tuple);
        if (ec == websocket::error::closed) co_return ws.reason().code;
        if (ec) co_return std::nullopt;
        buffer.clear();
    }
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(use_tuple);
}

// The first frame of the client's bytes as a close code, unmasked; nullopt
// when they do not start with a Close frame.
std::optional<std::uint16_t> client_close_code(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 8 || bytes[0] != 0x88) return std::nullopt;
    return static_cast<std::uint16_t>(((bytes[6] ^ bytes[2]) << 8) | (bytes[7] ^ bytes[3]));
}

// Reads the client's raw bytes until it hangs up.
asio::awaitable<std::vector<std::uint8_t>> read_raw_until_end(asio::ip::tcp::socket& socket) {
    std::vector<std::uint8_t> received;
    std::uint8_t chunk[256];
    for (;;) {
        auto [ec, n] = co_await socket.async_read_some(asio::buffer(chunk), use_tuple);
        received.insert(received.end(), chunk, chunk + n);
        if (ec) co_return received;
    }
}

class WsConsumerInProcess : public ::testing::Test {
protected:
    // Members that pending coroutines refer to are declared before the
    // io_context, so they outlive it.
    ConsumerLog log_;
    std::vector<std::string> events_;
    bool finished_ = false;
    std::optional<ShutdownSender> stop_;
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_{io_, {asio::ip::make_address("127.0.0.1"), 0}};

    std::string url(const std::string& target = "/") const {
        return fmt::format("ws://127.0.0.1:{}{}", acceptor_.local_endpoint().port(), target);
    }

    static WebSocketConsumerOptions quick() {
        WebSocketConsumerOptions o;
        o.reconnect_delay = 10ms;
        o.handshake_timeout = 2s;
        return o;
    }

    // Plays the connections in turn, one per accepted TCP connection.
    void serve(std::vector<Connection> connections) {
        asio::co_spawn(io_, accept_loop(std::deque<Connection>(connections.begin(), connections.end())),
                       asio::detached);
    }

    void start(WebSocketConsumer consumer) {
        auto [tx, rx] = testing::make_source_channel(io_.get_executor());
        auto [stop, watch] = make_shutdown_signal();
        stop_.emplace(std::move(stop));
        asio::co_spawn(io_, consumer.run(std::move(tx), std::move(watch)), [this](std::exception_ptr) {
            finished_ = true;
        });
        asio::co_spawn(io_, collect(std::move(rx)), asio::detached);
    }
    void shutdown() { stop_->send(true); }

    // Runs the test's io_context until `done` holds; false if it does not
    // within the limit (a hang fails the test instead of the whole run).
    bool run_until(const std::function<bool()>& done, std::chrono::seconds limit = 10s) {
        const auto give_up = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            if (io_.stopped()) io_.restart();  // it stops whenever it runs out of work
            io_.run_one_for(10ms);
        }
        return true;
    }
    bool run_until_events(std::size_t count) {
        return run_until([&] { return events_.size() >= count; });
    }

    // One connection's outcome, through connect_and_consume.
    types::Result<void, ErrorChain> consume_once(const std::string& u, WebSocketConsumerOptions options = quick()) {
        auto [tx, rx] = testing::make_source_channel(io_.get_executor());
        auto [stop, watch] = make_shutdown_signal();
        std::optional<types::Result<void, ErrorChain>> outcome;
        asio::co_spawn(
            io_,
            [&, tx = std::move(tx), watch = std::move(watch), options]() mutable
                -> asio::awaitable<void> {
                const WebSocketConsumer consumer(u, options);
                sources::FeedState feed({}, {});
                outcome.emplace(co_await consumer.connect_and_consume(tx, feed, watch));
            },
            asio::detached);
        EXPECT_TRUE(run_until([&] { return outcome.has_value(); }));
        if (!outcome) return types::unexpected(ErrorChain("no outcome"));
        return std::move(*outcome);
    }

private:
    asio::awaitable<void> accept_loop(std::deque<Connection> connections) {
        while (!connections.empty()) {
            auto [ec, socket] = co_await acceptor_.async_accept(use_tuple);
            if (ec) co_return;
            asio::co_spawn(io_, play(std::move(socket), std::move(connections.front())), asio::detached);
            connections.pop_front();
        }
    }
    static asio::awaitable<void> play(asio::ip::tcp::socket socket, Connection connection) {
        ServerWs ws(std::move(socket));
        co_await connection(ws);
    }
    asio::awaitable<void> collect(testing::SourceReceiver rx) {
        while (auto e = co_await rx.receive()) events_.push_back(testing::describe(*e));
    }
};

using Events = std::vector<std::string>;

// ---- the ways a connection ends, and the next one

TEST_F(WsConsumerInProcess, QuittingSendsCloseGoingAwayAndStopsWithoutDisconnected) {
    std::optional<std::uint16_t> close_code;
    bool second_closed = false;
    serve({
        [](ServerWs& ws) -> asio::awaitable<void> {
            co_await accept(ws);
            co_await ws.async_close(websocket::close_reason(websocket::close_code::going_away, "restart"), use_tuple);
        },
        [&](ServerWs& ws) -> asio::awaitable<void> {
            co_await accept(ws);
            close_code = co_await read_until_close(ws);
            second_closed = true;
        },
    });
    start(WebSocketConsumer(url(), quick()));

    ASSERT_TRUE(run_until_events(3)) << log_.text();
    EXPECT_EQ(events_, (Events{"Live", "Lost", "Live"}));
    shutdown();
    ASSERT_TRUE(run_until([&] { return finished_ && second_closed; })) << log_.text();
    EXPECT_EQ(close_code, 1001);
    EXPECT_EQ(events_, (Events{"Live", "Lost", "Live"}));  // stopping is not a lost feed
    for (const std::string line : {
             R"(INFO Alert WS: received Close frame from server: code 1001, reason "restart")",
             "ERROR WebSocket error: Connection closed by server",
             "INFO Reconnecting to WebSocket...",
             "INFO Shutdown signal received, closing WebSocket",
         }) {
        EXPECT_TRUE(log_.has(line)) << line << "\n--- log:\n" << log_.text();
    }
}

TEST_F(WsConsumerInProcess, ServerCloseAndStreamEndAreFailuresWithTheirCodes) {
    serve({
        [](ServerWs& ws) -> asio::awaitable<void> {
            co_await accept(ws);
            co_await ws.async_close(websocket::close_code::try_again_later, use_tuple);
        },
        [](ServerWs& ws) -> asio::awaitable<void> {
            co_await accept(ws);
            beast::get_lowest_layer(ws).socket().shutdown(asio::socket_base::shutdown_send);
            co_await read_until_close(ws);
        },
    });
    auto closed = consume_once(url());
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().code, websocket::error::closed);
    EXPECT_EQ(closed.error().number, 1013u);
    EXPECT_EQ(ws_short_text(closed.error()), "closed by server (1013)");

    auto ended = consume_once(url());
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().code, asio::error::eof);
    EXPECT_EQ(ended.error().outermost(), "WebSocket stream ended");
}

TEST_F(WsConsumerInProcess, ShutdownDuringTheBackoffEndsItAtOnceAndSilently) {
    serve({[](ServerWs& ws) -> asio::awaitable<void> {
        co_await accept(ws);
        beast::get_lowest_layer(ws).close();
    }});
    auto options = quick();
    options.reconnect_delay = std::chrono::hours(1);  // only the signal can end this wait
    start(WebSocketConsumer(url(), options));

    ASSERT_TRUE(run_until_events(2)) << log_.text();
    EXPECT_EQ(events_, (Events{"Live", "Lost"}));
    shutdown();
    ASSERT_TRUE(run_until([&] { return finished_; }));
    EXPECT_FALSE(log_.has("INFO Reconnecting to WebSocket...")) << log_.text();
    EXPECT_FALSE(log_.has("INFO Shutdown requested, stopping WebSocket consumer")) << log_.text();
}

TEST_F(WsConsumerInProcess, ShutdownRaisedBeforeStartStopsWithoutConnecting) {
    start(WebSocketConsumer(url(), quick()));
    shutdown();
    ASSERT_TRUE(run_until([&] { return finished_; }));
    EXPECT_EQ(log_.lines(), (Events{"INFO Shutdown requested, stopping WebSocket consumer"}));
    EXPECT_TRUE(events_.empty());
}

TEST_F(WsConsumerInProcess, FailedAttemptsAreReportedByStepAndCodeAndRetried) {
    asio::ip::tcp::acceptor probe(io_, {asio::ip::make_address("127.0.0.1"), 0});
    const auto closed_port = probe.local_endpoint().port();  // nobody listens once released
    probe.close();

    struct Case {
        std::string url;
        Step step;
        boost::system::error_code code;
        std::string text;  // a prefix of the logged text
        std::string short_text;
    };
    const std::string refused = fmt::format("127.0.0.1:{}", closed_port);
    for (const auto& c : std::vector<Case>{
             {"ws://" + refused + "/x?api_key=k", Step::connect, asio::error::connection_refused,
              "cannot connect to " + refused + ": Connection refused", "connection refused"},
             // The system's own words ("Name or service not known", or "Temporary failure in name
             // resolution" without a resolver), not the resolver library's.
             {"ws://no-such-host.invalid/", Step::resolve, {}, "cannot connect to no-such-host.invalid:80: Name",
              "host not found"},
             {fmt::format("ws://[::1]:{}/", closed_port), Step::connect, {},
              fmt::format("cannot connect to [::1]:{}: ", closed_port), ""},
             {"http://127.0.0.1/", Step::url, WsError::bad_url, "unsupported URL scheme: http", "bad URL"},
             {"ws://127.0.0.1:99999/", Step::url, WsError::bad_url, "invalid port in WebSocket URL: 99999",
              "bad URL"},
         }) {
        SCOPED_TRACE(c.url);
        auto outcome = consume_once(c.url);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().step, c.step);
        if (c.code) EXPECT_EQ(outcome.error().code, c.code);
        EXPECT_TRUE(outcome.error().outermost().starts_with(c.text)) << outcome.error().outermost();
        if (!c.short_text.empty()) EXPECT_EQ(ws_short_text(outcome.error()), c.short_text);
    }

    // The whole road of a failure: logged without the key, Disconnected, tried again.
    start(WebSocketConsumer("ws://" + refused + "/x?api_key=k", quick()));
    ASSERT_TRUE(run_until_events(2)) << log_.text();
    EXPECT_EQ(events_, (Events{"Lost", "Lost"}));
    shutdown();
    ASSERT_TRUE(run_until([&] { return finished_; }));
    EXPECT_TRUE(log_.has("INFO Connecting to WebSocket: ws://" + refused + "/x")) << log_.text();
    EXPECT_TRUE(log_.has("ERROR WebSocket error: cannot connect to " + refused + ": Connection refused"))
        << log_.text();
    EXPECT_TRUE(log_.has("INFO Reconnecting to WebSocket...")) << log_.text();
    EXPECT_EQ(log_.text().find("api_key"), std::string::npos) << log_.text();
}

TEST_F(WsConsumerInProcess, AnUpgradeRefusedWithAnHttpStatusSaysWhichStatus) {
    serve({[](ServerWs& ws) -> asio::awaitable<void> {
        beast::flat_buffer buffer;
        beast::http::request<beast::http::string_body> request;
        co_await beast::http::async_read(ws.next_layer(), buffer, request, use_tuple);
        beast::http::response<beast::http::string_body> response(beast::http::status::forbidden, 11);
        response.prepare_payload();
        co_await beast::http::async_write(ws.next_layer(), response, use_tuple);
    }});
    auto outcome = consume_once(url());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().code, WsError::http_status_refused);
    EXPECT_EQ(outcome.error().number, 403u);
    EXPECT_EQ(ws_short_text(outcome.error()), "HTTP 403");
    EXPECT_EQ(ws_refusal(outcome.error()), "HTTP 403");
    EXPECT_EQ(outcome.error().outermost(), "WebSocket handshake failed: the server answered HTTP 403");
}

// Only what trying again will not cure is a refusal.
TEST(WsRefusal, NamesWhatRetryingWillNotCure) {
    const boost::system::error_code tls_failed = asio::ssl::error::stream_truncated;
    const struct {
        ErrorChain failure;
        std::string refusal;
    } cases[] = {
        {ws_failure(Step::upgrade, WsError::http_status_refused, 401), "HTTP 401"},
        {ws_failure(Step::upgrade, WsError::http_status_refused, 404), "HTTP 404"},
        {ws_failure(Step::tls_handshake, tls_failed, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY), "TLS: unknown CA"},
        {ws_failure(Step::tls_handshake, tls_failed, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT), "TLS: unknown CA"},
        {ws_failure(Step::tls_handshake, tls_failed, X509_V_ERR_IP_ADDRESS_MISMATCH), "TLS: name mismatch"},
        {ws_failure(Step::tls_handshake, tls_failed, X509_V_ERR_CERT_HAS_EXPIRED), "TLS: certificate expired"},
        {ws_failure(Step::tls_handshake, tls_failed, X509_V_OK), ""},  // the link, not the certificate
        {ws_failure(Step::connect, asio::error::connection_refused, 0), ""},
        {ws_failure(Step::receive, WsError::server_silent, 30), ""},
        {ws_failure(Step::upgrade, WsError::handshake_timeout, 10), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ws_refusal(c.failure), c.refusal) << c.failure.outermost();
}

// ---- protocol faults of a server

TEST_F(WsConsumerInProcess, AnExtensionOrSubprotocolTheClientNeverOfferedFailsTheConnection) {
    struct Case {
        beast::http::field header;
        const char* value;
        WsError code;
        const char* logged;
    };
    for (const Case& c : {
             Case{beast::http::field::sec_websocket_extensions, "x-squeeze", WsError::unoffered_extension,
                  "WebSocket handshake failed: the server named an extension that was not offered: x-squeeze"},
             Case{beast::http::field::sec_websocket_protocol, "chat", WsError::unoffered_subprotocol,
                  "WebSocket handshake failed: the server named a subprotocol that was not offered: chat"},
         }) {
        SCOPED_TRACE(c.value);
        serve({[c](ServerWs& ws) -> asio::awaitable<void> {
            ws.set_option(websocket::stream_base::decorator(
                [c](websocket::response_type& response) { response.set(c.header, c.value); }));
            co_await accept(ws);
            co_await read_until_close(ws);
        }});
        auto outcome = consume_once(url());
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().step, Step::upgrade);
        EXPECT_EQ(outcome.error().code, c.code);
        EXPECT_EQ(outcome.error().outermost(), c.logged);
        EXPECT_FALSE(log_.has_prefix("INFO WebSocket connected")) << log_.text();
    }
}

// A frame with a reserved bit set ends the connection with Close 1002; a
// server that never answers that Close does not hide the cause or hold the
// connection: the socket is closed at once.
TEST_F(WsConsumerInProcess, AReservedBitEndsTheConnectionWithItsCauseAndTheSocketClosed) {
    std::optional<std::vector<std::uint8_t>> received;
    serve({[&](ServerWs& ws) -> asio::awaitable<void> {
        co_await accept(ws);
        auto& socket = beast::get_lowest_layer(ws).socket();
        const std::uint8_t frame[] = {0xC1, 0x02, 'h', 'i'};  // FIN, RSV1, text, "hi", unmasked
        co_await asio::async_write(socket, asio::buffer(frame), use_tuple);
        received = co_await read_raw_until_end(socket);  // never answers the client's Close
    }});
    auto options = quick();
    options.idle_timeout = std::chrono::seconds(3600);  // no timer may end this connection
    auto outcome = consume_once(url(), options);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().code, websocket::error::bad_reserved_bits);
    EXPECT_EQ(outcome.error().outermost(),
              "WebSocket receive error: The WebSocket frame contained illegal reserved bits");
    EXPECT_EQ(ws_short_text(outcome.error()), "protocol error");
    ASSERT_TRUE(run_until([&] { return received.has_value(); }));
    EXPECT_EQ(client_close_code(*received), 1002);
}

TEST_F(WsConsumerInProcess, BinaryMessagesAreIgnoredWithOneWarningPerConnection) {
    auto two_binaries_then_an_alert = [](ServerWs& ws) -> asio::awaitable<void> {
        co_await accept(ws);
        ws.binary(true);
        co_await ws.async_write(asio::buffer(kAlertMessage), use_tuple);
        co_await ws.async_write(asio::buffer(std::string(7, 'b')), use_tuple);
        co_await send_text(ws, kAlertMessage);
        co_await ws.async_close(websocket::close_code::normal, use_tuple);
    };
    serve({two_binaries_then_an_alert, two_binaries_then_an_alert});
    start(WebSocketConsumer(url(), quick()));
    ASSERT_TRUE(run_until_events(6)) << log_.text();
    EXPECT_EQ(events_, (Events{"Live", "Row ACME", "Lost", "Live", "Row ACME", "Lost"}));
    const std::string warning = fmt::format(
        "WARN Received a binary message of {} bytes (ignored; later ones on this connection are not logged)",
        kAlertMessage.size());
    int warnings = 0;
    for (const auto& line : log_.lines()) warnings += line.starts_with("WARN Received a binary") ? 1 : 0;
    EXPECT_EQ(warnings, 2) << log_.text();
    EXPECT_TRUE(log_.has(warning)) << log_.text();
}

// ---- what is received, and what the log shows of it

// A message over the limit is refused by its header, unread: Close 1009, the
// connection closed, made again, and the next alert gets through.
TEST_F(WsConsumerInProcess, AnOversizedMessageIsRefusedWith1009AndTheNextConnectionCarriesOn) {
    std::optional<std::uint16_t> refused_with;
    serve({
        [&](ServerWs& ws) -> asio::awaitable<void> {
            co_await accept(ws);
            auto& socket = beast::get_lowest_layer(ws).socket();
            // The header of a text frame one byte over the limit (64-bit length); the payload never comes.
            const std::uint64_t length = kMaxMessageBytes + 1;
            std::vector<std::uint8_t> header{0x81, 127};
            for (int shift = 56; shift >= 0; shift -= 8) header.push_back(static_cast<std::uint8_t>(length >> shift));
            co_await asio::async_write(socket, asio::buffer(header), use_tuple);
            refused_with = client_close_code(co_await read_raw_until_end(socket));
        },
        [](ServerWs& ws) -> asio::awaitable<void> {
            co_await accept(ws);
            co_await send_text(ws, kAlertMessage);
            co_await read_until_close(ws);
        },
    });
    start(WebSocketConsumer(url(), quick()));
    ASSERT_TRUE(run_until_events(4)) << log_.text();
    EXPECT_EQ(events_, (Events{"Live", "Lost", "Live", "Row ACME"}));
    EXPECT_EQ(refused_with, 1009);
    EXPECT_TRUE(log_.has("WARN Refused a WebSocket message larger than 1048576 bytes (closed with 1009)")) << log_.text();
    EXPECT_TRUE(log_.has("ERROR WebSocket error: WebSocket receive error: message larger than 1048576 bytes"))
        << log_.text();
}

// What a peer sends reaches the log escaped, and a long frame is quoted by its
// first 512 bytes and its size; each is an Unreadable event, and only the
// first of the minute is logged in full.
TEST_F(WsConsumerInProcess, BadFramesAreLoggedEscapedAndCut) {
    const std::size_t big = 1000000;
    serve({[&](ServerWs& ws) -> asio::awaitable<void> {
        co_await accept(ws);
        co_await send_text(ws, "\x1b[31m" + std::string(big, 'x'));
        co_await send_text(ws, R"({"type":"\u001b]0;pwned\u0007"})");
        co_await send_text(ws, kAlertMessage);
        co_await read_until_close(ws);
    }});
    start(WebSocketConsumer(url(), quick()));
    ASSERT_TRUE(run_until_events(4)) << log_.text();
    EXPECT_EQ(events_, (Events{"Live", "Unreadable", "Unreadable", "Row ACME"}));
    std::vector<std::string> warns;
    for (auto& l : log_.lines()) {
        EXPECT_EQ(l.find_first_of("\x1b\x07"), std::string::npos) << l;
        if (l.starts_with("WARN ")) warns.push_back(l);
    }
    ASSERT_EQ(warns.size(), 1u) << log_.text();
    EXPECT_NE(warns[0].find(" - \\x1b[31mxxxx"), std::string::npos) << warns[0];
    EXPECT_TRUE(warns[0].ends_with(fmt::format("x… ({} bytes)", big + 5))) << warns[0];
    EXPECT_LT(warns[0].size(), 1200u);
}

// The client's frames, unmasked, as (opcode, payload).
std::vector<std::pair<int, std::string>> client_frames(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::pair<int, std::string>> frames;
    for (std::size_t at = 0; at + 6 <= bytes.size();) {
        const std::size_t size = bytes[at + 1] & 0x7F;  // the client sends only short control frames here
        if (size > 125 || at + 6 + size > bytes.size()) break;
        std::string payload;
        for (std::size_t i = 0; i < size; ++i) payload += static_cast<char>(bytes[at + 6 + i] ^ bytes[at + 2 + i % 4]);
        frames.emplace_back(bytes[at] & 0x0F, payload);
        at += 6 + size;
    }
    return frames;
}

// Messages that arrive together, with a ping, a message in two frames and one
// larger than a read among them, come out in order; the first bad one ends
// the connection with its Close.
TEST_F(WsConsumerInProcess, MessagesArrivingTogetherAreReadInOrderWhateverLiesBetween) {
    const auto alert = [](const std::string& symbol) {
        std::string text = kAlertMessage;
        text.replace(text.find("ACME"), 4, symbol);
        return text;
    };
    const std::string split = alert("BBB");
    std::vector<std::uint8_t> burst;
    for (const auto& frame : {
             server_frame(0x81, alert("AAA")),
             server_frame(0x89, "p"),                       // ping
             server_frame(0x01, split.substr(0, 40)),       // text, not final
             server_frame(0x80, split.substr(40)),          // its final continuation
             server_frame(0x82, std::string(70'000, 'b')),  // binary, 64-bit length
             server_frame(0x81, alert("CCC")),
             server_frame(0x81, "nope"),                    // unreadable
             server_frame(0x81, alert("DDD")),
             server_frame(0x81, "\xff"),                    // not UTF-8
             server_frame(0x81, alert("EEE")),              // never read
         }) {
        burst.insert(burst.end(), frame.begin(), frame.end());
    }
    std::optional<std::vector<std::uint8_t>> received;
    serve({[&](ServerWs& ws) -> asio::awaitable<void> {
        co_await accept(ws);
        auto& socket = beast::get_lowest_layer(ws).socket();
        co_await asio::async_write(socket, asio::buffer(burst), use_tuple);
        received = co_await read_raw_until_end(socket);
    }});
    start(WebSocketConsumer(url(), quick()));
    ASSERT_TRUE(run_until_events(7)) << log_.text();
    EXPECT_EQ(events_, (Events{"Live", "Row AAA", "Row BBB", "Row CCC", "Unreadable", "Row DDD", "Lost"}));
    ASSERT_TRUE(run_until([&] { return received.has_value(); }));
    shutdown();
    ASSERT_TRUE(run_until([&] { return finished_; }));
    const auto frames = client_frames(*received);
    ASSERT_EQ(frames.size(), 2u) << received->size() << " bytes";
    EXPECT_EQ(frames[0], (std::pair<int, std::string>{0xA, "p"}));  // the pong
    EXPECT_EQ(frames[1].first, 0x8);
    EXPECT_EQ(frames[1].second.substr(0, 2), std::string("\x03\xEF"));  // Close 1007
}

// ---- liveness: a server that stops answering is noticed and replaced; one
// that is only quiet is kept.

TEST_F(WsConsumerInProcess, SilentServerIsDeclaredDeadAndAlertsOfTheNextConnectionShow) {
    serve({
        [](ServerWs& ws) -> asio::awaitable<void> {
            co_await accept(ws);
            co_await sleep_for(3s);  // hung: reads nothing, so no pong answers the client's pings
        },
        [](ServerWs& ws) -> asio::awaitable<void> {
            co_await accept(ws);
            co_await send_text(ws, kAlertMessage);
            co_await read_until_close(ws);
        },
    });
    auto options = quick();
    options.idle_timeout = 1s;
    auto silent = consume_once(url(), options);
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().code, WsError::server_silent);
    EXPECT_EQ(silent.error().outermost(), "WebSocket server silent for 1 s");

    start(WebSocketConsumer(url(), options));
    ASSERT_TRUE(run_until_events(2)) << log_.text();
    EXPECT_EQ(events_, (Events{"Live", "Row ACME"}));
}

TEST_F(WsConsumerInProcess, QuietServerThatAnswersPingsStaysConnected) {
    bool alert_sent = false;
    serve({[&](ServerWs& ws) -> asio::awaitable<void> {
        co_await accept(ws);
        int pings = 0;
        ws.control_callback([&](websocket::frame_type kind, beast::string_view) {
            pings += kind == websocket::frame_type::ping ? 1 : 0;
        });
        // Reading answers the client's pings; after three idle periods, an alert.
        asio::co_spawn(co_await asio::this_coro::executor,
                       [&]() -> asio::awaitable<void> {
                           co_await sleep_for(3s);
                           EXPECT_GE(pings, 2);
                           co_await send_text(ws, kAlertMessage);
                           alert_sent = true;
                       },
                       asio::detached);
        co_await read_until_close(ws);
    }});
    auto options = quick();
    options.idle_timeout = 1s;
    start(WebSocketConsumer(url(), options));
    ASSERT_TRUE(run_until_events(2)) << log_.text();
    EXPECT_TRUE(alert_sent);
    EXPECT_EQ(events_, (Events{"Live", "Row ACME"})) << log_.text();
}

}  // namespace
}  // namespace alert_monitor_core
