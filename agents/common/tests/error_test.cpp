#include "brenvalta_common/error.hpp"

#include <gtest/gtest.h>

namespace brenvalta_common {
namespace {

using Kind = BrenvaltaError::Kind;

TEST(BrenvaltaError, StringKindsDisplayThroughTheirTemplatesAndHaveNoCause) {
    struct Case {
        Kind kind;
        const char* display;
        const char* debug;
    };
    const Case cases[] = {
        {Kind::ConfigError, "Configuration error: x", "ConfigError(\"x\")"},
        {Kind::RabbitMQError, "RabbitMQ error: x", "RabbitMQError(\"x\")"},
        {Kind::WebSocketError, "WebSocket error: x", "WebSocketError(\"x\")"},
        {Kind::AsyncError, "Async error: x", "AsyncError(\"x\")"},
        {Kind::HealthCheckError, "Health check failed: x", "HealthCheckError(\"x\")"},
        {Kind::ProcessingError, "Message processing error: x", "ProcessingError(\"x\")"},
        {Kind::ChannelError, "Channel error: x", "ChannelError(\"x\")"},
        {Kind::Other, "Unknown error: x", "Other(\"x\")"},
    };
    for (const auto& c : cases) {
        BrenvaltaError e(c.kind, "x");
        EXPECT_EQ(e.kind(), c.kind);
        EXPECT_EQ(e.to_string(), c.display);
        EXPECT_EQ(e.debug_string(), c.debug);
        EXPECT_FALSE(e.cause().has_value()) << c.display;
    }
}

TEST(BrenvaltaError, EmptyMessageLeavesOnlyThePrefix) {
    EXPECT_EQ(BrenvaltaError::rabbitmq("").to_string(), "RabbitMQ error: ");
}

TEST(BrenvaltaError, NestedDisplayTextShowsBothPrefixesOuterFirst) {
    auto inner = BrenvaltaError::rabbitmq("Failed to reconnect to RabbitMQ: refused");
    auto outer = BrenvaltaError::rabbitmq("Failed to create replacement channel for slot 0: " + inner.to_string());
    EXPECT_EQ(outer.to_string(),
              "RabbitMQ error: Failed to create replacement channel for slot 0: RabbitMQ error: Failed to reconnect "
              "to RabbitMQ: refused");
}

TEST(BrenvaltaError, WrappingKindsShowTheWrappedTextAndExposeItAsCause) {
    auto toml = BrenvaltaError::toml(TomlParseError{"expected '=' at line 3"});
    EXPECT_EQ(toml.to_string(), "TOML parse error: expected '=' at line 3");
    EXPECT_EQ(toml.cause(), "expected '=' at line 3");
    EXPECT_EQ(toml.debug_string(), "TomlError(TomlParseError { message: \"expected '=' at line 3\" })");

    auto io = BrenvaltaError::io(IoFailure{"No such file or directory"});
    EXPECT_EQ(io.to_string(), "IO error: No such file or directory");
    EXPECT_EQ(io.cause(), "No such file or directory");

    auto json = BrenvaltaError::serialization(types::JsonError{"missing field `symbol`", 1, 20});
    EXPECT_EQ(json.kind(), Kind::SerializationError);
    EXPECT_EQ(json.to_string(), "Serialization error: missing field `symbol` at line 1 column 20");
    EXPECT_EQ(json.cause(), "missing field `symbol` at line 1 column 20");
    EXPECT_EQ(json.debug_string(), "SerializationError(Error(\"missing field `symbol`\", line: 1, column: 20))");
}

TEST(BrenvaltaError, DebugFormQuotesAndEscapesTheMessage) {
    auto e = BrenvaltaError::rabbitmq("say \"hi\"\\\n\ttab\x01");
    EXPECT_EQ(e.debug_string(), "RabbitMQError(\"say \\\"hi\\\"\\\\\\n\\ttab\\u{1}\")");
}

TEST(BrenvaltaError, CopiesAndMovesKeepThePayload) {
    auto e = BrenvaltaError::rabbitmq("boom");
    BrenvaltaError copy = e;
    BrenvaltaError moved = std::move(e);
    EXPECT_EQ(copy.to_string(), "RabbitMQ error: boom");
    EXPECT_EQ(moved.to_string(), "RabbitMQ error: boom");
}

}  // namespace
}  // namespace brenvalta_common
