// The WebSocket consumer against the scripted ws-test-server, a process of
// its own: one whole conversation over real sockets, and TLS with a CA made
// for the test. The behaviour case by case is tested in process
// (ws_consumer_test.cpp).

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "alert_monitor_core/shutdown_signal.hpp"
#include "alert_monitor_core/roads/websocket/consumer.hpp"
#include "support/source_channel.hpp"
#include "support/ws_consumer_log.hpp"
#include "support/ws_test_server_process.hpp"

namespace asio = boost::asio;
using namespace alert_monitor_core;
using namespace alert_monitor_core::testing;
using namespace std::chrono_literals;

namespace {

// The limit of each wait in RunningConsumer. Waits return as soon as their condition holds, so
// only a failing test takes this long.
constexpr auto kWait = std::chrono::seconds(20);

// A consumer running on a strand of a two-thread pool (one handler at a
// time, whichever thread takes it), with its events collected as texts.
class RunningConsumer {
public:
    // `stopped`: the shutdown signal is raised before the consumer starts.
    explicit RunningConsumer(WebSocketConsumer consumer, bool stopped = false) {
        auto [tx, rx] = make_source_channel(strand_);
        auto [stop, watch] = make_shutdown_signal();
        // Kept as a member because shutdown() and the destructor send through it long after the
        // constructor has returned.
        stop_.emplace(std::move(stop));
        if (stopped) stop_->send(true);
        finished_ = asio::co_spawn(strand_, consumer.run(std::move(tx), std::move(watch)), asio::use_future);
        asio::co_spawn(strand_, collect(std::move(rx)), asio::detached);
    }
    // The consumer's end releases its outlet, which makes collect read nullopt and finish, so join
    // returns by itself. The join has to happen here in the body: mutex_ and events_ are declared
    // after pool_ and thus destroyed before it, while collect may still use them.
    ~RunningConsumer() {
        if (stop_) stop_->send(true);
        if (!finished()) pool_.stop();  // a hung consumer fails its test, not the whole run
        pool_.join();
    }

    void shutdown() { stop_->send(true); }
    // Blocks for up to kWait rather than just looking. It can be asked again, as the future's
    // result is never taken, and a run that ended with an exception counts as finished too.
    bool finished() { return finished_.wait_for(kWait) == std::future_status::ready; }

    // The first `count` events, once they are there (fewer after a timeout).
    std::vector<std::string> wait_events(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kWait, [&] { return events_.size() >= count; });
        // Cut to what is there: 3 events after a timeout with count 8 give 3, and 10 events give
        // the first 8.
        return {events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(std::min(count, events_.size()))};
    }
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    asio::awaitable<void> collect(SourceReceiver rx) {
        // The lock lives only inside the loop body. Held across co_await, it could be released on
        // the other pool thread, which a std::mutex does not allow.
        while (auto e = co_await rx.receive()) {
            std::lock_guard lock(mutex_);
            events_.push_back(describe(*e));
            changed_.notify_all();
        }
    }

    // Declared before strand_, whose initialiser uses it.
    asio::thread_pool pool_{2};
    asio::strand<asio::thread_pool::executor_type> strand_{asio::make_strand(pool_)};
    std::optional<ShutdownSender> stop_;
    std::future<void> finished_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

class WsConsumerTest : public ::testing::Test {
protected:
    // Shortens only the pause between attempts; the other options keep their defaults.
    static WebSocketConsumerOptions quick_retry() {
        WebSocketConsumerOptions o;
        o.reconnect_delay = 50ms;
        return o;
    }

    // Built before the test body and destroyed after its locals, so the sink is in place before a
    // consumer logs and stays until its pool has been joined.
    ConsumerLog log_;
};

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
    // The key has to reach the server but not the log; the test checks both ends.
    const std::string url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/alerts?api_key=secret-key";
    RunningConsumer consumer{WebSocketConsumer(url, quick_retry())};

    // Waiting for the server first means the script has run to its end before events are compared;
    // if it stopped early, the transcript shows how far it came.
    ASSERT_EQ(server.wait_exit(), 0) << server.transcript();
    // The first Live is the connection itself; the two Status messages give ServerFeedDown and the
    // second Live. The non-JSON text and the Heartbeat are the two Unreadable ones, while the
    // binary message and both pings add nothing. The consumer goes on retrying after the close, so
    // more Lost events may follow; asking for 8 leaves them out.
    EXPECT_EQ(consumer.wait_events(8),
              (std::vector<std::string>{"Live", "ServerFeedDown", "Live", "Unreadable", "Unreadable", "Row ACME",
                                        "News ACME", "Lost"}))
        << log_.text();
    EXPECT_EQ(server.lines().front(), "connected /alerts?api_key=secret-key");

    // The address as the log may show it, without the query. ConsumerLog::has compares whole
    // lines, so a logged query would fail the first check below.
    const std::string base = "ws://127.0.0.1:" + std::to_string(server.port()) + "/alerts";
    for (const std::string& line : {
             "INFO Connecting to WebSocket: " + base,
             std::string("INFO WebSocket connected (status: 101 Switching Protocols, TCP keepalive: enabled)"),
             std::string("DEBUG Received status: connected=false"),
             std::string("DEBUG Received status: connected=true"),
             std::string("WARN Received a binary message of 10 bytes (ignored; later ones on this connection are not "
                         "logged)"),
             std::string("INFO Received app-level ping, sending text pong"),
             std::string("INFO Received WS ping, sending WS pong"),
             std::string("DEBUG Received NewsContext for ACME"),
             std::string(R"(INFO Alert WS: received Close frame from server: code 1000, reason "bye")"),
             std::string("ERROR WebSocket error: Connection closed by server"),
         }) {
        EXPECT_TRUE(log_.has(line)) << line << "\n--- log:\n" << log_.text();
    }
    // The first bad frame of the minute is reported with its whole text, the
    // second counted when the connection ended; the connection went on.
    auto warns = 0;
    for (auto& l : log_.lines()) {
        if (l.starts_with("WARN Failed to parse WebSocket message: ")) {
            ++warns;
            EXPECT_TRUE(l.ends_with(" - this is not json")) << l;
        }
    }
    // Two unreadable frames came in: one is logged in full, and the other appears only as the "1
    // more" of the next check.
    EXPECT_EQ(warns, 1) << log_.text();
    EXPECT_TRUE(log_.has("WARN 1 more unreadable messages in the last minute")) << log_.text();
    // Searches the whole log, including the records of any reconnect attempts made by now.
    EXPECT_EQ(log_.text().find("secret-key"), std::string::npos) << log_.text();
}

// A CA and a server certificate for "localhost" signed by it, made with the
// openssl command for this test run.
class WssConsumerTest : public WsConsumerTest {
protected:
    // Runs once for all tests of the suite, which share the files. The process id in the directory
    // name keeps test runs going on at the same time apart.
    static void SetUpTestSuite() {
        dir_ = std::filesystem::temp_directory_path() / ("ws-consumer-tls-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        const auto d = dir_.string();
        // The client checks the host against this name. It is passed in through -extfile when the
        // CA signs, as the request itself does not carry it.
        std::ofstream(dir_ / "leaf.ext") << "subjectAltName=DNS:localhost\n";
        // With -nodes the keys are stored unencrypted; otherwise openssl would ask for a
        // passphrase.
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        const std::string commands =
            "cd " + d + " && " +
            "openssl req -x509" + ec + " -keyout ca.key -out ca.pem -days 2 -subj /CN=ws-test-ca && " +
            "openssl req" + ec + " -keyout server.key -out server.csr -subj /CN=localhost && " +
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2" +
            " -extfile leaf.ext -out server.pem";
        // The parentheses make the redirection cover the whole chain, not just its last command.
        // The chain stops at the first command that fails, and its status is what gets checked.
        ASSERT_EQ(std::system(("(" + commands + ") >/dev/null 2>&1").c_str()), 0) << commands;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

    static WsTestServerTls server_tls() { return {(dir_ / "server.pem").string(), (dir_ / "server.key").string()}; }
    // The only difference from quick_retry is the extra CA, so a test that uses the one or the
    // other varies nothing but trust.
    static WebSocketConsumerOptions trusting_test_ca() {
        auto o = quick_retry();
        o.extra_ca_file = (dir_ / "ca.pem").string();
        return o;
    }

    // Static because SetUpTestSuite fills it before any fixture object exists.
    static inline std::filesystem::path dir_;
};

TEST_F(WssConsumerTest, ConnectsToAServerOfTheTrustedCaAndClosesOnShutdown) {
    WsTestServerProcess server(
        "accept\n"
        R"(text {"type":"Status","data":{"connected":true}})" "\n"
        "expect-close 1001\n"
        "expect-end\n",
        server_tls());
    RunningConsumer consumer{WebSocketConsumer("wss://localhost:" + std::to_string(server.port()) + "/secure?api_key=k",
                                               trusting_test_ca())};

    // One Live is for the connection and one for the Status message. With both in, the shutdown
    // below meets an open connection and has to end it with a Close.
    ASSERT_EQ(consumer.wait_events(2), (std::vector<std::string>{"Live", "Live"})) << log_.text();
    consumer.shutdown();
    ASSERT_TRUE(consumer.finished());
    // The script's last steps expect Close 1001, going away, and then the end of the connection,
    // so status 0 confirms the server's side of the shutdown.
    EXPECT_EQ(server.wait_exit(), 0) << server.transcript();
    EXPECT_TRUE(log_.has("INFO WebSocket connected (status: 101 Switching Protocols, TCP keepalive: enabled)"))
        << log_.text();
}

TEST_F(WssConsumerTest, RejectsACertificateForAnotherHostOrFromAnUnknownCa) {
    WsTestServerProcess server("accept\n", server_tls());
    const auto port = std::to_string(server.port());
    struct Case {
        std::string url;
        bool trust_test_ca;
        std::string reason;
    };
    // Each case has one thing wrong: the first trusts the CA but uses an address the certificate
    // does not name, the second uses the right name without knowing the CA.
    for (const auto& c : std::vector<Case>{
             // The certificate names localhost only.
             {"wss://127.0.0.1:" + port + "/", true, "IP address mismatch"},
             {"wss://localhost:" + port + "/", false, "unable to get local issuer certificate"},
         }) {
        SCOPED_TRACE(c.url);
        // The cases share log_, so a record left by the first must not satisfy the check of the
        // second.
        log_.restart();
        RunningConsumer consumer{WebSocketConsumer(c.url, c.trust_test_ca ? trusting_test_ca() : quick_retry())};
        // Lost with no Live before it shows that the connection never counted as made. Retries may
        // add more Lost events, so only the first is compared.
        ASSERT_EQ(consumer.wait_events(1), std::vector<std::string>{"Lost"}) << log_.text();
        consumer.shutdown();
        ASSERT_TRUE(consumer.finished());
        // The reason is OpenSSL's own wording for the verification error, compared to the letter.
        EXPECT_TRUE(log_.has("ERROR WebSocket error: TLS handshake failed: certificate verify failed (" + c.reason + ")"))
            << log_.text();
    }
}

// TCP connect, TLS and the upgrade share one deadline: a server that takes
// the connection and then says nothing is given up either way.
TEST_F(WssConsumerTest, UnansweredHandshakeTimesOutAndTheNextAttemptConnects) {
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "wss" : "ws");
        log_.restart();
        // The first connection is accepted at TCP level and left unanswered; the second gets the
        // full handshake.
        WsTestServerProcess server(
            "accept-tcp\n"
            "accept\n"
            "echo second connection\n"
            "expect-close 1001\n"
            "expect-end\n",
            tls ? std::optional(server_tls()) : std::nullopt);
        auto options = tls ? trusting_test_ca() : quick_retry();
        // Also the number in the expected log text, "after 1 s". Lost is due after about a second,
        // and the retry starts 50 ms later, far inside kWait.
        options.handshake_timeout = 1s;
        const std::string url = (tls ? "wss://localhost:" : "ws://127.0.0.1:") + std::to_string(server.port()) + "/";
        RunningConsumer consumer{WebSocketConsumer(url, options)};

        ASSERT_EQ(consumer.wait_events(2), (std::vector<std::string>{"Lost", "Live"})) << log_.text();
        // Live speaks only for the client's side. The echoed line shows that the server has
        // finished its accept as well and is moving on to expect the Close.
        ASSERT_TRUE(server.wait_for_line("second connection")) << server.transcript();
        consumer.shutdown();
        ASSERT_TRUE(consumer.finished());
        EXPECT_EQ(server.wait_exit(), 0) << server.transcript();
        EXPECT_TRUE(log_.has("ERROR WebSocket error: WebSocket handshake timed out after 1 s")) << log_.text();
    }
}
