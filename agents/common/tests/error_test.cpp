/*
 * Checks that an error's text and its machine-readable fields are handled separately. The display
 * form adds a fixed prefix to the message and the debug form quotes and escapes it, while wrapping
 * an error with context or nested_in changes the text alone. The broker's reply, the failure kind,
 * the node and the reasons must survive wrapping, copying and moving, because callers such as
 * classify decide on them and not on the text.
 */
#include "brenvalta_common/error.hpp"

#include <gtest/gtest.h>

namespace brenvalta_common {
namespace {

TEST(BrenvaltaError, DisplaysThroughItsTemplateAndKeepsTheBrokersReply) {
    EXPECT_EQ(BrenvaltaError{"x"}.to_string(), "RabbitMQ error: x");
    EXPECT_EQ(BrenvaltaError{"x"}.debug_string(), "RabbitMQError(\"x\")");
    EXPECT_FALSE(BrenvaltaError{"x"}.reply);
    const BrokerReply reply{404, 50, 10};
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ((BrenvaltaError{"gone", reply}.reply), reply);
}

TEST(BrenvaltaError, EmptyMessageLeavesOnlyThePrefix) {
    EXPECT_EQ(BrenvaltaError{""}.to_string(), "RabbitMQ error: ");
}

TEST(BrenvaltaError, NestedDisplayTextShowsBothPrefixesOuterFirst) {
    auto inner = BrenvaltaError{"Failed to reconnect to RabbitMQ: refused"};
    // nested_in takes the inner error's full display text, prefix included, which is why "RabbitMQ
    // error: " appears twice in the result.
    auto outer = std::move(inner).nested_in("Failed to create replacement channel for slot 0");
    EXPECT_EQ(outer.to_string(),
              "RabbitMQ error: Failed to create replacement channel for slot 0: RabbitMQ error: Failed to reconnect "
              "to RabbitMQ: refused");
}

// What the caller adds is text: the codes a decision reads come through as
// the failing command left them, whichever way the text is composed.
TEST(BrenvaltaError, ContextAddsTextAndKeepsEveryCode) {
    // Builds a new error on each call, so each wrapping starts from a full set of fields and the
    // comparison below has an untouched original.
    const auto refused = [] {
        return BrenvaltaError{.message = "403 ACCESS_REFUSED - login refused",
                              .reply = BrokerReply{403, 10, 50},
                              .failure = amqp::ConnectionFailure::login_refused,
                              .node = amqp::NodeAddress{"rabbit-a", 5672},
                              .reason = "403 ACCESS_REFUSED - login refused",
                              .refusal = "login refused"};
    };
    struct Case {
        BrenvaltaError error;
        std::string text;
    };
    // context prepends to the bare message, giving one prefix; nested_in prepends to the display
    // text, giving two.
    for (const auto& c : {Case{refused().context("Failed to declare queue q"),
                               "RabbitMQ error: Failed to declare queue q: 403 ACCESS_REFUSED - login refused"},
                          Case{refused().nested_in("Failed to create DLQ channel"),
                               "RabbitMQ error: Failed to create DLQ channel: RabbitMQ error: 403 ACCESS_REFUSED - "
                               "login refused"}}) {
        const auto original = refused();
        EXPECT_EQ(c.error.to_string(), c.text);
        EXPECT_EQ(c.error.reply, original.reply) << c.text;
        EXPECT_EQ(classify(c.error.reply), Refusal::access_refused) << c.text;
        EXPECT_EQ(c.error.failure, original.failure) << c.text;
        EXPECT_EQ(c.error.node, original.node) << c.text;
        EXPECT_EQ(c.error.reason, original.reason) << c.text;
        EXPECT_EQ(c.error.refusal, original.refusal) << c.text;
    }
}

TEST(BrenvaltaError, DebugFormQuotesAndEscapesTheMessage) {
    auto e = BrenvaltaError{"say \"hi\"\\\n\ttab\x01"};
    // Newline and tab become two-character escapes, while the control character 0x01 is written as
    // its hex value in braces, without padding.
    EXPECT_EQ(e.debug_string(), "RabbitMQError(\"say \\\"hi\\\"\\\\\\n\\ttab\\u{1}\")");
}

TEST(BrenvaltaError, CopiesAndMovesKeepThePayload) {
    auto e = BrenvaltaError{"boom", BrokerReply{406, 50, 10}};
    // The copy is taken before the move, since `e` should not be read afterwards.
    BrenvaltaError copy = e;
    BrenvaltaError moved = std::move(e);
    EXPECT_EQ(copy.to_string(), "RabbitMQ error: boom");
    EXPECT_EQ(moved.to_string(), "RabbitMQ error: boom");
    EXPECT_EQ(copy.reply, moved.reply);
}

}  // namespace
}  // namespace brenvalta_common
