#include "alert_monitor_core/error_chain.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/beast/websocket/error.hpp>
#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include "alert_monitor_core/config/config.hpp"
#include "alert_monitor_core/roads/broker/error.hpp"
#include "alert_monitor_core/roads/websocket/error.hpp"

namespace alert_monitor_core {
namespace {

using brenvalta_common::BrenvaltaError;
using brenvalta_common::BrokerReply;
using brenvalta_common::amqp::ConnectionFailure;

// A road's failure reaches the log and the start-up line in the words it had
// as the road's own error, and its codes come through every context added
// on the way up, for a caller to decide on.
TEST(ErrorChain, ARoadsCodesSurviveItsContextsAndItsTextIsKept) {
    struct Case {
        ErrorChain error;
        boost::system::error_code code;
        Step step;
        std::uint32_t number;
        std::string text;  // the log's line
    };
    const BrenvaltaError login_refused{.message = "403 ACCESS_REFUSED - Login was refused",
                                       .reply = BrokerReply{403, 10, 50},
                                       .failure = ConnectionFailure::login_refused,
                                       .refusal = "login refused"};
    const BrenvaltaError unknown_exchange{.message = "Unknown exchange 'x'"};
    const std::vector<Case> cases{
        {ws_failure(Step::upgrade, WsError::http_status_refused, 401).context("Alert feed lost"),
         WsError::http_status_refused, Step::upgrade, 401,
         "Alert feed lost: WebSocket handshake failed: the server answered HTTP 401"},
        {ws_failure(Step::connect, boost::asio::error::connection_refused, 0, "127.0.0.1:9"),
         boost::asio::error::connection_refused, Step::connect, 0,
         "cannot connect to 127.0.0.1:9: Connection refused"},
        {ws_failure(Step::receive, boost::beast::websocket::error::closed, 1001),
         boost::beast::websocket::error::closed, Step::receive, 1001, "Connection closed by server"},
        {ws_failure(Step::tls_handshake, boost::asio::error::connection_reset, X509_V_ERR_HOSTNAME_MISMATCH),
         boost::asio::error::connection_reset, Step::tls_handshake, X509_V_ERR_HOSTNAME_MISMATCH,
         "TLS handshake failed: Connection reset by peer (hostname mismatch)"},
        {broker_failure(login_refused)
             .context("Failed to create RabbitMQ pool")
             .context("Failed to create alert consumer"),
         BrokerError::login_refused, Step::none, 403,
         "Failed to create alert consumer: Failed to create RabbitMQ pool: RabbitMQ error: 403 ACCESS_REFUSED - Login "
         "was refused"},
        // A refused command inside another of the client's errors: the text keeps both, the code the broker's.
        {broker_failure(BrenvaltaError{.message = "404 NOT_FOUND - no queue 'q'", .reply = BrokerReply{404, 50, 10}}
                            .nested_in("Failed to declare queue q"))
             .context("Failed to setup fanout consumer queue"),
         BrokerError::refused, Step::none, 404,
         "Failed to setup fanout consumer queue: RabbitMQ error: Failed to declare queue q: RabbitMQ error: 404 "
         "NOT_FOUND - no queue 'q'"},
        {broker_failure(BrenvaltaError{.message = "refused", .failure = ConnectionFailure::unreachable}),
         BrokerError::unreachable, Step::none, 0, "RabbitMQ error: refused"},
        {broker_failure(unknown_exchange), BrokerError::failed, Step::none, 0, "RabbitMQ error: Unknown exchange 'x'"},
        {ErrorChain("stream did not contain valid UTF-8").context("Failed to read config: c.toml"), {}, Step::none, 0,
         "Failed to read config: c.toml: stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.error.code, c.code) << c.error.code.message();
        EXPECT_EQ(c.error.step, c.step);
        EXPECT_EQ(c.error.number, c.number);
        EXPECT_EQ(c.error.text(), c.text);
    }
    // The start-up line prints the chain as it always has.
    EXPECT_EQ(cases[4].error.render(),
              "Error: Failed to create alert consumer\n\nCaused by:\n    0: Failed to create RabbitMQ pool\n"
              "    1: RabbitMQ error: 403 ACCESS_REFUSED - Login was refused\n");
    EXPECT_EQ(cases[1].error.render(), "Error: cannot connect to 127.0.0.1:9: Connection refused\n");
}

// A configuration's mistake keeps its place as numbers, for the reload
// notice to put first, and prints it after the cause as it always has.
TEST(ErrorChain, AConfigurationsPlaceIsKeptAsNumbersAndPrintedAfterItsCause) {
    const auto config = Config::from_toml("[agent]\n[display]\nmin_tier = 1\n", "c.toml");
    ASSERT_FALSE(config);
    const ErrorChain& error = config.error();
    EXPECT_EQ(error.line, 3u);
    EXPECT_EQ(error.column, 12u);
    EXPECT_EQ(error.messages.back(), "invalid type for `display.min_tier`: expected a string, found an integer");
    EXPECT_EQ(error.render(),
              "Error: Failed to parse config: c.toml\n\nCaused by:\n    invalid type for `display.min_tier`: expected "
              "a string, found an integer at line 3, column 12\n");
    EXPECT_EQ(ErrorChain(error).context("Failed to load config from c.toml").text(),
              "Failed to load config from c.toml: Failed to parse config: c.toml: invalid type for `display.min_tier`: "
              "expected a string, found an integer at line 3, column 12");
}

// What the status line says of a WebSocket failure is read from its codes,
// through any context added above it.
TEST(ErrorChain, AWebSocketFailuresShortTextComesFromItsCodes) {
    EXPECT_EQ(ws_short_text(ws_failure(Step::receive, boost::beast::websocket::error::closed, 1001)),
              "closed by server (1001)");
    EXPECT_EQ(ws_short_text(ws_failure(Step::upgrade, WsError::http_status_refused, 403).context("outer")), "HTTP 403");
    EXPECT_EQ(ws_refusal(ws_failure(Step::upgrade, WsError::http_status_refused, 403).context("outer")), "HTTP 403");
    EXPECT_EQ(ws_short_text(ws_failure(Step::connect, WsError::handshake_timeout, 10)), "timed out");
}

}  // namespace
}  // namespace alert_monitor_core
