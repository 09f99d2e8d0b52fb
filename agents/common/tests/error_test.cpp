#include "brenvalta_common/error.hpp"

#include <gtest/gtest.h>

namespace brenvalta_common {
namespace {

TEST(BrenvaltaError, DisplaysThroughItsTemplateAndKeepsTheBrokersReply) {
    EXPECT_EQ(BrenvaltaError::rabbitmq("x").to_string(), "RabbitMQ error: x");
    EXPECT_EQ(BrenvaltaError::rabbitmq("x").debug_string(), "RabbitMQError(\"x\")");
    EXPECT_FALSE(BrenvaltaError::rabbitmq("x").broker_reply());
    const BrokerReply reply{404, 50, 10};
    EXPECT_EQ(BrenvaltaError::rabbitmq("gone", reply).broker_reply(), reply);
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
