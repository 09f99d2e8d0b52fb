// The WebSocket consumer against the scripted ws-test-server: what it sends
// to the main loop, what it answers, what it logs, how it reconnects and
// stops, and TLS with a CA made for the test.

#include "alert_monitor_core/ws_consumer.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include "alert_monitor_core/event_channel.hpp"
#include "alert_monitor_core/message_limits.hpp"
#include "alert_monitor_core/shutdown_signal.hpp"
#include "brenvalta_common/log.hpp"
#include "support/ws_test_server_process.hpp"

namespace asio = boost::asio;
using namespace alert_monitor_core;
using alert_monitor_core::testing::WsTestServerProcess;
using alert_monitor_core::testing::WsTestServerTls;
using namespace std::chrono_literals;

namespace {

constexpr auto kWait = std::chrono::seconds(20);

// Keeps every record of the consumer's target as "LEVEL message".
class RecordingSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        if (msg.logger_name != "alert_monitor_core::ws_consumer") return;
        static const char* names[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "CRITICAL", "OFF"};
        lines_.push_back(std::string(names[msg.level]) + " " + std::string(msg.payload.data(), msg.payload.size()));
    }
    void flush_() override {}

private:
    std::vector<std::string> lines_;
};

std::string describe(const AlertEvent& e) {
    return std::visit(
        [](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, event::Row>) return "Row " + v.row.symbol;
            if constexpr (std::is_same_v<V, event::News>) return "News " + v.news.symbol;
            if constexpr (std::is_same_v<V, event::Connected>) return "Connected";
            if constexpr (std::is_same_v<V, event::Disconnected>) return "Disconnected";
            if constexpr (std::is_same_v<V, event::Error>) return "Error " + v.message;
            return "Alert";
        },
        e);
}

// A consumer running on a two-thread pool, as in the program, with its
// events collected as texts.
class RunningConsumer {
public:
    // `stopped`: the shutdown signal is raised before the consumer starts.
    explicit RunningConsumer(WebSocketConsumer consumer, bool stopped = false) {
        auto [tx, rx] = make_event_channel(pool_.get_executor());
        auto [stop, watch] = make_shutdown_signal();
        stop_.emplace(std::move(stop));
        if (stopped) stop_->send(true);
        finished_ = asio::co_spawn(pool_, consumer.run(std::move(tx), std::move(watch)), asio::use_future);
        asio::co_spawn(pool_, collect(std::move(rx)), asio::detached);
    }
    ~RunningConsumer() {
        if (stop_) stop_->send(true);
        if (!finished()) pool_.stop();  // a hung consumer fails its test, not the whole run
        pool_.join();
    }

    void shutdown() { stop_->send(true); }
    bool finished() { return finished_.wait_for(kWait) == std::future_status::ready; }

    // The first `count` events, once they are there (fewer after a timeout).
    std::vector<std::string> wait_events(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kWait, [&] { return events_.size() >= count; });
        return {events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(std::min(count, events_.size()))};
    }
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    asio::awaitable<void> collect(EventReceiver rx) {
        while (auto e = co_await rx.receive()) {
            std::lock_guard lock(mutex_);
            events_.push_back(describe(*e));
            changed_.notify_all();
        }
    }

    asio::thread_pool pool_{2};
    std::optional<ShutdownSender> stop_;
    std::future<void> finished_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

class WsConsumerTest : public ::testing::Test {
protected:
    void SetUp() override {
        sink_ = std::make_shared<RecordingSink>();
        brenvalta_common::log::install_sink(sink_, spdlog::level::debug);
    }
    void TearDown() override { brenvalta_common::log::remove_sinks(); }

    std::vector<std::string> log() { return sink_->lines(); }
    bool logged(const std::string& line) {
        auto l = log();
        return std::find(l.begin(), l.end(), line) != l.end();
    }
    std::string log_text() {
        std::string all;
        for (auto& l : log()) all += l + "\n";
        return all;
    }

    static WebSocketConsumerOptions quick_retry() {
        WebSocketConsumerOptions o;
        o.reconnect_delay = 50ms;
        return o;
    }

    std::shared_ptr<RecordingSink> sink_;
};

const std::string kAlertRow =
    R"({"timestamp":"2026-03-02T14:30:00Z","symbol":"ACME","alert_type":"hod_break",)"
    R"("alert_type_code":"H","alert_type_display":"HOD Break","price":12.5,"move_amount":0.25,)"
    R"("move_percent":2.04,"volume":150000,"volume_display":"150K","volume_ratio":3.2,"tier":"A",)"
    R"("tier_display":"A","details":"Lvl: $12.25","recommendation":"TAKE","confidence_score":81.5,)"
    R"("reasoning":["strong volume"]})";
const std::string kNews =
    R"({"symbol":"ACME","timestamp":"2026-03-02T14:29:00Z","has_breaking_news":true,"articles":[],)"
    R"("lookback_minutes":30,"keywords":["fda"]})";

}  // namespace

TEST_F(WsConsumerTest, TurnsFramesIntoEventsAnswersPingsAndSurvivesBadFrames) {
    WsTestServerProcess server(
        "accept\n"
        R"(text {"type":"Status","data":{"connected":false}})" "\n"
        R"(text {"type":"Status","data":{"connected":true}})" "\n"
        "text this is not json\n"
        R"(text {"type":"Heartbeat"})" "\n"
        "binary 0123456789\n"
        R"(text {"type":"Ping"})" "\n"
        R"(expect-text {"type":"Pong"})" "\n"
        "ping payload-42\n"
        "expect-pong payload-42\n"
        R"(text {"data":)" + kAlertRow + R"(,"type":"Alert"})" "\n"
        R"(text {"type":"NewsContext","data":)" + kNews + "}\n"
        "close 1000 bye\n"
        // Our Close is answered with the same code; a second pong would show up first.
        "expect-close 1000\n"
        "expect-end\n");
    const std::string url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/alerts?api_key=secret-key";
    RunningConsumer consumer{WebSocketConsumer(url, quick_retry())};

    ASSERT_EQ(server.wait_exit(), 0) << server.transcript();
    EXPECT_EQ(consumer.wait_events(6),
              (std::vector<std::string>{"Connected", "Disconnected", "Connected", "Row ACME", "News ACME",
                                        "Disconnected"}))
        << log_text();
    EXPECT_EQ(server.lines().front(), "connected /alerts?api_key=secret-key");

    const std::string base = "ws://127.0.0.1:" + std::to_string(server.port()) + "/alerts";
    for (const std::string& line : {
             "INFO Connecting to WebSocket: " + base,
             std::string("INFO WebSocket connected (status: 101 Switching Protocols, TCP keepalive: enabled)"),
             std::string("DEBUG Received status: connected=false"),
             std::string("DEBUG Received status: connected=true"),
             std::string("DEBUG Received binary message (ignored)"),
             std::string("INFO Received app-level ping, sending text pong"),
             std::string("INFO Received WS ping, sending WS pong"),
             std::string("DEBUG Received NewsContext for ACME"),
             std::string(R"(INFO Alert WS: received Close frame from server: code 1000, reason "bye")"),
             std::string("ERROR WebSocket error: Connection closed by server"),
         }) {
        EXPECT_TRUE(logged(line)) << line << "\n--- log:\n" << log_text();
    }
    // Both bad frames are reported with their whole text, and the connection went on.
    auto warns = 0;
    for (auto& l : log()) {
        if (l.starts_with("WARN Failed to parse WebSocket message: ")) {
            ++warns;
            EXPECT_TRUE(l.ends_with(" - this is not json") || l.ends_with(R"( - {"type":"Heartbeat"})")) << l;
        }
    }
    EXPECT_EQ(warns, 2) << log_text();
    EXPECT_EQ(log_text().find("secret-key"), std::string::npos) << log_text();
}

// A message over the limit is refused unread: the connection is closed with
// 1009 and made again, and the next alert gets through.
TEST_F(WsConsumerTest, AnOversizedMessageIsRefusedWith1009AndTheNextConnectionCarriesOn) {
    WsTestServerProcess server(
        "accept\n"
        "text-fill " + std::to_string(kMaxMessageBytes) + R"( {"type":"Alert","data":{"company_name":"{fill}"}})" "\n"
        "expect-close 1009\n"
        "accept\n"
        R"(text {"type":"Alert","data":)" + kAlertRow + "}\n"
        "hold\n");
    RunningConsumer consumer{WebSocketConsumer("ws://127.0.0.1:" + std::to_string(server.port()) + "/", quick_retry())};

    EXPECT_EQ(consumer.wait_events(4), (std::vector<std::string>{"Connected", "Disconnected", "Connected", "Row ACME"}))
        << log_text() << server.transcript();
    EXPECT_TRUE(logged("WARN Refused a WebSocket message larger than 1048576 bytes (closed with 1009)")) << log_text();
    EXPECT_TRUE(logged("INFO Reconnecting to WebSocket...")) << log_text();
}

// What a peer sends reaches the log escaped, and a long frame is quoted by its
// first 512 bytes and its size.
TEST_F(WsConsumerTest, BadFramesAreLoggedEscapedAndCut) {
    const std::size_t big = 1000000;
    WsTestServerProcess server(
        "accept\n"
        R"(text {"type":"\u001b]0;pwned\u0007"})" "\n"
        "text-fill " + std::to_string(big) + " \x1b[31m{fill}\n"
        R"(text {"type":"Alert","data":)" + kAlertRow + "}\n"
        "hold\n");
    RunningConsumer consumer{WebSocketConsumer("ws://127.0.0.1:" + std::to_string(server.port()) + "/", quick_retry())};

    ASSERT_EQ(consumer.wait_events(2), (std::vector<std::string>{"Connected", "Row ACME"})) << log_text();
    std::vector<std::string> warns;
    for (auto& l : log()) {
        EXPECT_EQ(l.find_first_of("\x1b\x07"), std::string::npos) << l;
        if (l.starts_with("WARN ")) warns.push_back(l);
    }
    ASSERT_EQ(warns.size(), 2u) << log_text();
    EXPECT_NE(warns[0].find("unknown variant `\\x1b]0;pwned\\x07`"), std::string::npos) << warns[0];
    EXPECT_TRUE(warns[0].ends_with(R"( - {"type":"\u001b]0;pwned\u0007"})")) << warns[0];
    EXPECT_NE(warns[1].find(" - \\x1b[31mxxxx"), std::string::npos) << warns[1];
    EXPECT_TRUE(warns[1].ends_with(fmt::format("x… ({} bytes)", big + 5))) << warns[1];
    EXPECT_LT(warns[1].size(), 1200u);
}

TEST_F(WsConsumerTest, ReconnectsAfterServerCloseThenClosesOnShutdown) {
    WsTestServerProcess server(
        "accept\n"
        "close 1001 going away\n"
        "expect-close\n"
        "accept\n"
        "echo second connection\n"
        "expect-close none\n"
        "expect-end\n");
    RunningConsumer consumer{WebSocketConsumer("ws://127.0.0.1:" + std::to_string(server.port()) + "/", quick_retry())};

    auto events = consumer.wait_events(3);
    ASSERT_EQ(events, (std::vector<std::string>{"Connected", "Disconnected", "Connected"})) << log_text();
    ASSERT_TRUE(server.wait_for_line("second connection"));
    consumer.shutdown();

    ASSERT_TRUE(consumer.finished());
    EXPECT_EQ(server.wait_exit(), 0) << server.transcript();
    // Stopping on the signal is not a lost connection.
    EXPECT_EQ(consumer.events(), events);
    EXPECT_TRUE(logged("INFO Reconnecting to WebSocket...")) << log_text();
    EXPECT_TRUE(logged("INFO Shutdown signal received, closing WebSocket")) << log_text();
    EXPECT_TRUE(logged(R"(INFO Alert WS: received Close frame from server: code 1001, reason "going away")"))
        << log_text();
}

TEST_F(WsConsumerTest, StreamEndWithoutCloseFrameIsAnErrorAndShutdownEndsTheBackoffAtOnce) {
    WsTestServerProcess server(
        "accept\n"
        "drop\n");
    WebSocketConsumerOptions slow;
    slow.reconnect_delay = std::chrono::hours(1);  // only the signal can end this wait
    RunningConsumer consumer{WebSocketConsumer("ws://127.0.0.1:" + std::to_string(server.port()) + "/feed", slow)};

    ASSERT_EQ(consumer.wait_events(2), (std::vector<std::string>{"Connected", "Disconnected"})) << log_text();
    consumer.shutdown();
    ASSERT_TRUE(consumer.finished());
    EXPECT_TRUE(logged("ERROR WebSocket error: WebSocket stream ended")) << log_text();
    // Stopping during the back-off is silent.
    EXPECT_FALSE(logged("INFO Reconnecting to WebSocket...")) << log_text();
    EXPECT_FALSE(logged("INFO Shutdown requested, stopping WebSocket consumer")) << log_text();
}

TEST_F(WsConsumerTest, ShutdownRaisedBeforeStartStopsWithoutConnecting) {
    RunningConsumer consumer{WebSocketConsumer("ws://127.0.0.1:9/"), true};
    ASSERT_TRUE(consumer.finished());
    EXPECT_EQ(log(), (std::vector<std::string>{"INFO Shutdown requested, stopping WebSocket consumer"}));
    EXPECT_TRUE(consumer.events().empty());
}

TEST_F(WsConsumerTest, FailedConnectionAttemptsAreReportedAndRetried) {
    // A port nobody listens on: bound for a moment, then released.
    asio::io_context io;
    asio::ip::tcp::acceptor probe(io, {asio::ip::make_address("127.0.0.1"), 0});
    const auto closed_port = probe.local_endpoint().port();
    probe.close();

    struct Case {
        std::string url;
        std::string error;  // a prefix of the error line
    };
    for (const auto& c : std::vector<Case>{
             {"ws://127.0.0.1:" + std::to_string(closed_port) + "/x?api_key=k",
              "ERROR WebSocket error: cannot connect to 127.0.0.1:" + std::to_string(closed_port) +
                  ": Connection refused"},
             // The system's own words ("Name or service not known", or "Temporary failure in name
             // resolution" without a resolver), not the resolver library's.
             {"ws://no-such-host.invalid/", "ERROR WebSocket error: cannot connect to no-such-host.invalid:80: Name"},
             {"ws://[::1]:" + std::to_string(closed_port) + "/",
              "ERROR WebSocket error: cannot connect to [::1]:" + std::to_string(closed_port) + ": "},
             {"http://127.0.0.1/", "ERROR WebSocket error: unsupported URL scheme: http"},
             {"ws://127.0.0.1:99999/", "ERROR WebSocket error: invalid port in WebSocket URL: 99999"},
         }) {
        SCOPED_TRACE(c.url);
        sink_ = std::make_shared<RecordingSink>();
        brenvalta_common::log::remove_sinks();
        brenvalta_common::log::install_sink(sink_, spdlog::level::debug);
        RunningConsumer consumer{WebSocketConsumer(c.url, quick_retry())};
        // Two failures in a row: it keeps trying.
        EXPECT_EQ(consumer.wait_events(2), (std::vector<std::string>{"Disconnected", "Disconnected"}));
        consumer.shutdown();
        ASSERT_TRUE(consumer.finished());
        const auto lines = log();
        EXPECT_TRUE(std::ranges::any_of(lines, [&](const std::string& l) { return l.starts_with(c.error); }))
            << c.error << "\n--- log:\n" << log_text();
        EXPECT_TRUE(logged("INFO Reconnecting to WebSocket...")) << log_text();
    }
}

// ---- liveness: a server that stops answering is noticed and replaced; one
// that is only quiet is kept. Short timeouts stand in for the 10 s / 30 s of
// the program.

TEST_F(WsConsumerTest, SilentServerIsDeclaredDeadAndAlertsOfTheNextConnectionShow) {
    WsTestServerProcess server(
        "accept\n"
        // Hung like a stopped process: the kernel keeps the link, nothing answers.
        "freeze 3500\n"
        "accept\n"
        R"(text {"type":"Alert","data":)" + kAlertRow + "}\n"
        "expect-close none\n"
        "expect-end\n");
    auto options = quick_retry();
    options.idle_timeout = 2s;
    options.handshake_timeout = 5s;  // the reconnect waits in the backlog until the freeze ends
    RunningConsumer consumer{WebSocketConsumer("ws://127.0.0.1:" + std::to_string(server.port()) + "/", options)};

    ASSERT_EQ(consumer.wait_events(4), (std::vector<std::string>{"Connected", "Disconnected", "Connected", "Row ACME"}))
        << log_text();
    consumer.shutdown();
    ASSERT_TRUE(consumer.finished());
    EXPECT_EQ(server.wait_exit(), 0) << server.transcript();
    EXPECT_TRUE(logged("ERROR WebSocket error: WebSocket server silent for 2 s")) << log_text();
}

TEST_F(WsConsumerTest, QuietServerThatAnswersPingsStaysConnected) {
    WsTestServerProcess server(
        "accept\n"
        "sleep 6000\n"  // three idle periods without a frame; its pongs answer our pings
        R"(text {"type":"Alert","data":)" + kAlertRow + "}\n"
        "hold\n");  // our pings keep coming until we close
    auto options = quick_retry();
    options.idle_timeout = 2s;
    RunningConsumer consumer{WebSocketConsumer("ws://127.0.0.1:" + std::to_string(server.port()) + "/", options)};

    ASSERT_EQ(consumer.wait_events(2), (std::vector<std::string>{"Connected", "Row ACME"})) << log_text();
    consumer.shutdown();
    ASSERT_TRUE(consumer.finished());
    EXPECT_EQ(server.wait_exit(), 0) << server.transcript();
    EXPECT_EQ(consumer.events(), (std::vector<std::string>{"Connected", "Row ACME"})) << log_text();
    const auto received = server.lines();
    EXPECT_TRUE(std::ranges::any_of(received, [](const std::string& l) { return l.starts_with("recv ping"); }))
        << server.transcript();
}

// A CA and a server certificate for "localhost" signed by it, made with the
// openssl command for this test run.
class WssConsumerTest : public WsConsumerTest {
protected:
    static void SetUpTestSuite() {
        dir_ = std::filesystem::temp_directory_path() / ("ws-consumer-tls-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        const auto d = dir_.string();
        std::ofstream(dir_ / "leaf.ext") << "subjectAltName=DNS:localhost\n";
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        const std::string commands =
            "cd " + d + " && " +
            "openssl req -x509" + ec + " -keyout ca.key -out ca.pem -days 2 -subj /CN=ws-test-ca && " +
            "openssl req" + ec + " -keyout server.key -out server.csr -subj /CN=localhost && " +
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2" +
            " -extfile leaf.ext -out server.pem";
        ASSERT_EQ(std::system(("(" + commands + ") >/dev/null 2>&1").c_str()), 0) << commands;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

    static WsTestServerTls server_tls() { return {(dir_ / "server.pem").string(), (dir_ / "server.key").string()}; }
    static WebSocketConsumerOptions trusting_test_ca() {
        auto o = quick_retry();
        o.extra_ca_file = (dir_ / "ca.pem").string();
        return o;
    }

    static inline std::filesystem::path dir_;
};

TEST_F(WssConsumerTest, ConnectsToAServerOfTheTrustedCaAndClosesOnShutdown) {
    WsTestServerProcess server(
        "accept\n"
        R"(text {"type":"Status","data":{"connected":true}})" "\n"
        "expect-close none\n"
        "expect-end\n",
        server_tls());
    RunningConsumer consumer{WebSocketConsumer("wss://localhost:" + std::to_string(server.port()) + "/secure?api_key=k",
                                               trusting_test_ca())};

    ASSERT_EQ(consumer.wait_events(2), (std::vector<std::string>{"Connected", "Connected"})) << log_text();
    consumer.shutdown();
    ASSERT_TRUE(consumer.finished());
    EXPECT_EQ(server.wait_exit(), 0) << server.transcript();
    EXPECT_TRUE(logged("INFO WebSocket connected (status: 101 Switching Protocols, TCP keepalive: enabled)"))
        << log_text();
}

TEST_F(WssConsumerTest, RejectsACertificateForAnotherHostOrFromAnUnknownCa) {
    WsTestServerProcess server("accept\n", server_tls());
    const auto port = std::to_string(server.port());
    struct Case {
        std::string url;
        bool trust_test_ca;
        std::string reason;
    };
    for (const auto& c : std::vector<Case>{
             // The certificate names localhost only.
             {"wss://127.0.0.1:" + port + "/", true, "IP address mismatch"},
             {"wss://localhost:" + port + "/", false, "unable to get local issuer certificate"},
         }) {
        SCOPED_TRACE(c.url);
        sink_ = std::make_shared<RecordingSink>();
        brenvalta_common::log::remove_sinks();
        brenvalta_common::log::install_sink(sink_, spdlog::level::debug);
        RunningConsumer consumer{WebSocketConsumer(c.url, c.trust_test_ca ? trusting_test_ca() : quick_retry())};
        ASSERT_EQ(consumer.wait_events(1), std::vector<std::string>{"Disconnected"}) << log_text();
        consumer.shutdown();
        ASSERT_TRUE(consumer.finished());
        EXPECT_TRUE(logged("ERROR WebSocket error: TLS handshake failed: certificate verify failed (" + c.reason + ")"))
            << log_text();
    }
}

// TCP connect, TLS and the upgrade share one deadline: a server that takes
// the connection and then says nothing is given up either way.
TEST_F(WssConsumerTest, UnansweredHandshakeTimesOutAndTheNextAttemptConnects) {
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "wss" : "ws");
        sink_ = std::make_shared<RecordingSink>();
        brenvalta_common::log::remove_sinks();
        brenvalta_common::log::install_sink(sink_, spdlog::level::debug);
        WsTestServerProcess server(
            "accept-tcp\n"
            "accept\n"
            "echo second connection\n"
            "expect-close none\n"
            "expect-end\n",
            tls ? std::optional(server_tls()) : std::nullopt);
        auto options = tls ? trusting_test_ca() : quick_retry();
        options.handshake_timeout = 1s;
        const std::string url = (tls ? "wss://localhost:" : "ws://127.0.0.1:") + std::to_string(server.port()) + "/";
        RunningConsumer consumer{WebSocketConsumer(url, options)};

        ASSERT_EQ(consumer.wait_events(2), (std::vector<std::string>{"Disconnected", "Connected"})) << log_text();
        ASSERT_TRUE(server.wait_for_line("second connection")) << server.transcript();
        consumer.shutdown();
        ASSERT_TRUE(consumer.finished());
        EXPECT_EQ(server.wait_exit(), 0) << server.transcript();
        EXPECT_TRUE(logged("ERROR WebSocket error: WebSocket handshake timed out after 1 s")) << log_text();
    }
}
