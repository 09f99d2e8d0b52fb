// The connection's decisions, fed frames built by hand as rabbitmq-c would
// decode them from the wire.

#include "connection_machine.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <list>

namespace brenvalta_common::amqp::detail {
namespace {

// A fresh machine hands out numbers from 1 upwards, so these two are what its first two
// take_number calls return; two_channels checks that before anything relies on it.
constexpr std::uint16_t kConsuming = 1;
constexpr std::uint16_t kOther = 2;
const std::string kTag = "monitor";

// The result only points into the string, which must outlive every frame built from it. The
// const_cast is there because amqp_bytes_t holds a non-const pointer.
amqp_bytes_t bytes(const std::string& s) { return amqp_bytes_t{s.size(), const_cast<char*>(s.data())}; }

// Builds frames whose decoded methods and bodies stay alive as long as it does.
class Wire {
public:
    // The frame keeps `decoded` as a bare pointer and does not own it, so the builders below pass
    // elements of this object's lists. Null is usable only for a method whose fields the machine
    // does not read.
    amqp_frame_t method(std::uint16_t channel, amqp_method_number_t id, void* decoded) {
        amqp_frame_t frame{};
        frame.frame_type = AMQP_FRAME_METHOD;
        frame.channel = channel;
        frame.payload.method = amqp_method_t{id, decoded};
        return frame;
    }
    amqp_frame_t deliver(std::uint16_t channel, std::uint64_t tag, const std::string& consumer_tag = kTag) {
        auto& m = delivers_.emplace_back();
        m.consumer_tag = bytes(keep(consumer_tag));
        m.delivery_tag = tag;
        m.redelivered = 1;
        m.exchange = bytes(keep("alerts"));
        m.routing_key = bytes(keep("key"));
        return method(channel, AMQP_BASIC_DELIVER_METHOD, &m);
    }
    // Everything but the class and the body size stays zero, so the header announces no optional
    // properties.
    amqp_frame_t header(std::uint16_t channel, std::uint64_t body_size) {
        amqp_frame_t frame{};
        frame.frame_type = AMQP_FRAME_HEADER;
        frame.channel = channel;
        frame.payload.properties.class_id = AMQP_BASIC_CLASS;
        frame.payload.properties.body_size = body_size;
        return frame;
    }
    amqp_frame_t body(std::uint16_t channel, const std::string& fragment) {
        amqp_frame_t frame{};
        frame.frame_type = AMQP_FRAME_BODY;
        frame.channel = channel;
        frame.payload.body_fragment = bytes(keep(fragment));
        return frame;
    }
    amqp_frame_t heartbeat() {
        amqp_frame_t frame{};
        frame.frame_type = AMQP_FRAME_HEARTBEAT;
        return frame;
    }
    amqp_frame_t cancel(std::uint16_t channel, const std::string& consumer_tag, bool nowait) {
        auto& m = cancels_.emplace_back();
        m.consumer_tag = bytes(keep(consumer_tag));
        m.nowait = nowait ? 1 : 0;
        return method(channel, AMQP_BASIC_CANCEL_METHOD, &m);
    }
    amqp_frame_t channel_close(std::uint16_t channel, std::uint16_t code, const std::string& text) {
        auto& m = channel_closes_.emplace_back();
        m.reply_code = code;
        m.reply_text = bytes(keep(text));
        m.class_id = 50;  // queue
        m.method_id = 10;  // declare
        return method(channel, AMQP_CHANNEL_CLOSE_METHOD, &m);
    }
    amqp_frame_t connection_close(std::uint16_t code, const std::string& text) {
        auto& m = connection_closes_.emplace_back();
        m.reply_code = code;
        m.reply_text = bytes(keep(text));
        // Connection-level methods travel on channel 0, which is why this builder takes no channel
        // number.
        return method(0, AMQP_CONNECTION_CLOSE_METHOD, &m);
    }
    amqp_frame_t flow(std::uint16_t channel, bool active) {
        auto& m = flows_.emplace_back();
        m.active = active ? 1 : 0;
        return method(channel, AMQP_CHANNEL_FLOW_METHOD, &m);
    }
    amqp_frame_t flow_ok(std::uint16_t channel) {
        auto& m = flow_oks_.emplace_back();
        m.active = 1;
        return method(channel, AMQP_CHANNEL_FLOW_OK_METHOD, &m);
    }

private:
    // Frames point at the stored copies, and a std::list never moves its elements as it grows. In
    // a vector, a reallocation would leave earlier frames dangling, down to the characters of
    // short strings, which live inside the string object itself.
    const std::string& keep(const std::string& s) { return texts_.emplace_back(s); }
    std::list<std::string> texts_;
    std::list<amqp_basic_deliver_t> delivers_;
    std::list<amqp_basic_cancel_t> cancels_;
    std::list<amqp_channel_close_t> channel_closes_;
    std::list<amqp_connection_close_t> connection_closes_;
    std::list<amqp_channel_flow_t> flows_;
    std::list<amqp_channel_flow_ok_t> flow_oks_;
};

// A connection with a consumer on channel 1 and a plain channel 2.
ConnectionMachine two_channels(std::uint64_t max_body_bytes = 0) {
    // Zero as the channel maximum means no limit, and zero as the body limit lets bodies of any
    // size used here through whole.
    ConnectionMachine machine(0, max_body_bytes);
    for (std::uint16_t expected : {kConsuming, kOther}) {
        EXPECT_EQ(machine.take_number(), expected);
        machine.opened(expected);
    }
    // Consuming is registered after the channel is opened. Channel 2 never gets this call, so a
    // test that needs a consumer there has to add it.
    machine.consuming(kConsuming, kTag);
    return machine;
}

class ConnectionMachineTest : public ::testing::Test {
protected:

    // The machine appends to `out`, so the result holds the actions of all the frames in the order
    // they arose, and a test can check both their number and their sequence.
    FrameActions feed(std::initializer_list<amqp_frame_t> frames) {
        FrameActions out;
        for (const auto& frame : frames) machine.feed(frame, out);
        return out;
    }
    // A whole message on `channel`: deliver, header, the body in `fragments`.
    FrameActions message(std::uint16_t channel, std::uint64_t tag, const std::vector<std::string>& fragments,
                         const std::string& consumer_tag = kTag) {
        // The header has to announce the total before any body frame arrives: the fragments
        // {"1234", "5678"} give a header of 8, and the message is complete once 8 bytes have come
        // in.
        std::uint64_t size = 0;
        for (const auto& f : fragments) size += f.size();
        auto out = feed({wire.deliver(channel, tag, consumer_tag), wire.header(channel, size)});
        for (const auto& f : fragments) {
            // Checked before each fragment is fed, so a delivery made too early is caught at the
            // next one. Without fragments the loop does not run, and the header with size 0 must
            // complete the message by itself.
            EXPECT_TRUE(out.empty()) << "delivered before its last body frame";
            machine.feed(wire.body(channel, f), out);
        }
        return out;
    }

    Wire wire;
    ConnectionMachine machine = two_channels();
};

// The returned reference points into `actions`, so a caller passing a temporary may use it only
// within the same full expression. With no delivery there is nothing to refer to, hence the throw,
// which fails the test instead of reading a missing element.
const Delivery& delivered(const FrameActions& actions, std::uint16_t channel = kConsuming) {
    EXPECT_EQ(actions.size(), 1u);
    const auto* deliver = actions.empty() ? nullptr : std::get_if<action::Deliver>(&actions.front());
    if (!deliver) throw std::runtime_error("no delivery");
    EXPECT_EQ(deliver->channel, channel);
    return deliver->delivery;
}

TEST_F(ConnectionMachineTest, ContentIsAssembledAcrossItsFramesAndDeliveredOnce) {
    struct Case {
        const char* name;
        std::vector<std::string> fragments;
    };
    const Case cases[] = {
        {"empty body, no body frame", {}},
        {"one body frame", {R"({"symbol":"AAPL"})"}},
        {"three body frames", {"{\"sym", "bol\":\"MS", "FT\"}"}},
        {"a frame of one byte among large ones", {std::string(4000, 'a'), "b", std::string(4000, 'c')}},
    };
    // The tag rises with each case on the same machine, so a delivery left over from an earlier
    // case would show up with the wrong tag.
    std::uint64_t tag = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string whole;
        for (const auto& f : c.fragments) whole += f;
        auto out = message(kConsuming, ++tag, c.fragments);
        const auto& d = delivered(out);
        EXPECT_EQ(d.body, whole);
        EXPECT_EQ(d.body_size, whole.size());
        EXPECT_EQ(d.delivery_tag, tag);
        EXPECT_EQ(d.exchange, "alerts");
        EXPECT_EQ(d.routing_key, "key");
        EXPECT_TRUE(d.redelivered);
    }
}

TEST_F(ConnectionMachineTest, HeartbeatsBetweenContentFramesChangeNothing) {
    // Heartbeats carry channel 0 and fall into every gap of the message here: before the deliver,
    // before the header, and before each of the two body frames. None of them may disturb the 6
    // bytes being collected.
    auto out = feed({wire.heartbeat(), wire.deliver(kConsuming, 7), wire.heartbeat(), wire.header(kConsuming, 6),
                     wire.heartbeat(), wire.body(kConsuming, "abc"), wire.heartbeat(), wire.body(kConsuming, "def")});
    EXPECT_EQ(delivered(out).body, "abcdef");
    EXPECT_TRUE(feed({wire.heartbeat()}).empty());
}

class ConnectionMachineBodyLimit : public ConnectionMachineTest {
protected:
    // The base fixture has already built a machine without a body limit; this replaces it with one
    // that accepts at most 8 bytes.
    ConnectionMachineBodyLimit() { machine = two_channels(8); }
};

TEST_F(ConnectionMachineBodyLimit, ABodyOverTheLimitComesEmptyWithItsAnnouncedSize) {
    // Each fragment has 5 bytes and would fit alone; it is the total of 10 that exceeds the limit
    // of 8. The message is still delivered, so its receiver learns the tag and the real size.
    auto over = message(kConsuming, 1, {"12345", "67890"});
    EXPECT_EQ(delivered(over).body, "");
    EXPECT_EQ(delivered(over).body_size, 10u);
    // The content read past leaves the next message whole.
    auto within = message(kConsuming, 2, {"1234", "5678"});
    // These 8 bytes equal the limit exactly, so the limit itself is still allowed.
    EXPECT_EQ(delivered(within).body, "12345678");
}

TEST_F(ConnectionMachineTest, ContentNobodyWaitsForIsReadPast) {
    EXPECT_TRUE(message(kConsuming, 1, {"of another consumer"}, "someone-else").empty());
    EXPECT_TRUE(message(kOther, 2, {"on a channel without consumer"}).empty());
    // A returned message is followed by a header and body just like a delivery. The machine has to
    // consume them as content of the return, or they would be taken for part of something else on
    // the channel.
    auto returned = feed({wire.method(kConsuming, AMQP_BASIC_RETURN_METHOD, nullptr), wire.header(kConsuming, 3),
                          wire.body(kConsuming, "ret")});
    EXPECT_TRUE(returned.empty());
    EXPECT_EQ(delivered(message(kConsuming, 3, {"next"})).body, "next");
}

TEST_F(ConnectionMachineTest, FramesOfAChannelThatIsGoneAreDropped) {
    machine.released(kConsuming);
    EXPECT_TRUE(message(kConsuming, 1, {"late"}).empty());
    // Neither frame yields an action: the flow-ok does not count as a probe answer and the cancel
    // reports no consumer, although both would on an open consuming channel.
    EXPECT_TRUE(feed({wire.flow_ok(kConsuming), wire.cancel(kConsuming, kTag, true)}).empty());
    const std::uint16_t never_opened = 9;
    EXPECT_TRUE(message(never_opened, 2, {"stray"}).empty());
    // Content whose channel went away halfway is never delivered.
    auto out = feed({wire.deliver(kOther, 3), wire.header(kOther, 4), wire.body(kOther, "ha")});
    // Released after 2 of the 4 announced bytes. The remaining 2 then arrive and complete the
    // count, yet no delivery may come out.
    machine.released(kOther);
    machine.feed(wire.body(kOther, "lf"), out);
    EXPECT_TRUE(out.empty());
}

TEST_F(ConnectionMachineTest, ABrokerCancelEndsTheConsumerAndIsAnswered) {
    // The cancel lands after 2 of 4 body bytes, and the last 2 still follow it. The two actions
    // expected are the answer to the broker and then the notice to the consumer's owner, in that
    // order, with no delivery.
    auto out = feed({wire.deliver(kConsuming, 1), wire.header(kConsuming, 4), wire.body(kConsuming, "ha"),
                     wire.cancel(kConsuming, kTag, false), wire.body(kConsuming, "lf")});
    ASSERT_EQ(out.size(), 2u);
    const auto& reply = std::get<action::Reply>(out[0]);
    EXPECT_EQ(reply.channel, kConsuming);
    EXPECT_EQ(reply.method, AMQP_BASIC_CANCEL_OK_METHOD);
    EXPECT_EQ(reply.consumer_tag, kTag);
    EXPECT_EQ(std::get<action::ConsumerCancelled>(out[1]).channel, kConsuming);
    // The message that was arriving and everything after go nowhere.
    EXPECT_TRUE(message(kConsuming, 2, {"after"}).empty());
    // With its consumer gone the channel no longer counts as the consuming one, so a flow-ok on it
    // answers no probe.
    EXPECT_TRUE(feed({wire.flow_ok(kConsuming)}).empty());
}

TEST_F(ConnectionMachineTest, ACancelOfAnotherConsumerOnlyGetsItsAnswer) {
    // Neither tag is the one registered on the channel. The first cancel asks for an answer and
    // the second, being nowait, does not, so a single reply is left and no cancellation is
    // reported.
    auto out = feed({wire.cancel(kConsuming, "someone-else", false), wire.cancel(kConsuming, "nowait", true)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(std::get<action::Reply>(out[0]).consumer_tag, "someone-else");
    EXPECT_EQ(delivered(message(kConsuming, 1, {"still consuming"})).body, "still consuming");
}

TEST_F(ConnectionMachineTest, ANowaitCancelEndsTheConsumerWithoutAnswer) {
    auto out = feed({wire.cancel(kConsuming, kTag, true)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(std::get<action::ConsumerCancelled>(out[0]).channel, kConsuming);
}

TEST_F(ConnectionMachineTest, ABrokerChannelCloseIsAnsweredAndMarksThatChannelOnly) {
    struct Case {
        std::uint16_t code;
        std::string text;
        std::uint16_t channel;
    };
    const Case cases[] = {
        {403, "ACCESS_REFUSED - queue 'q' in exclusive use", kConsuming},
        {404, "NOT_FOUND - no queue 'q' in vhost '/'", kOther},
        {406, "PRECONDITION_FAILED - inequivalent arg 'x-message-ttl'", kConsuming},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // A close ends its channel for good, so each case needs a new machine.
        machine = two_channels();
        // Channel 2 gets a consumer as well, so whichever channel is closed, the other can prove
        // with a delivery that it still works.
        machine.consuming(kOther, kTag);

        auto out = feed({wire.channel_close(c.channel, c.code, c.text)});
        ASSERT_EQ(out.size(), 2u);
        const auto& reply = std::get<action::Reply>(out[0]);
        EXPECT_EQ(reply.channel, c.channel);
        EXPECT_EQ(reply.method, AMQP_CHANNEL_CLOSE_OK_METHOD);
        const auto& closed = std::get<action::ChannelClosed>(out[1]);
        EXPECT_EQ(closed.channel, c.channel);
        // The message joins code and text with a space, while the code and the class and method
        // ids also stay available as numbers in `reply`.
        EXPECT_EQ(closed.reason.message, fmt::format("{} {}", c.code, c.text));
        ASSERT_TRUE(closed.reason.reply);
        EXPECT_EQ(closed.reason.reply->code, c.code);
        EXPECT_EQ(closed.reason.reply->class_id, 50);
        EXPECT_EQ(closed.reason.reply->method_id, 10);
        // A closed channel is not a failure of the connection, so the reason must not carry a
        // connection failure kind.
        EXPECT_EQ(closed.reason.failure, ConnectionFailure::none);

        const std::uint16_t other = c.channel == kConsuming ? kOther : kConsuming;
        EXPECT_TRUE(message(c.channel, 1, {"after close"}).empty());
        EXPECT_EQ(delivered(message(other, 2, {"other"}), other).body, "other");
    }
}

TEST_F(ConnectionMachineTest, AChannelCloseForAChannelNotOpenIsStillAnswered) {
    // Number 9 was never taken or opened. Both the close-ok and the notice still come out, unlike
    // content or a flow-ok on such a channel, which is dropped.
    auto out = feed({wire.channel_close(9, 404, "NOT_FOUND")});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(std::get<action::Reply>(out[0]).channel, 9);
    EXPECT_EQ(std::get<action::ChannelClosed>(out[1]).channel, 9);
}

TEST_F(ConnectionMachineTest, ABrokerConnectionCloseIsAnsweredAndEndsEveryChannel) {
    // The connection closes while a message of 4 bytes has its header but no body yet, so the late
    // body frame at the end finds nothing to add to.
    auto out = feed({wire.deliver(kConsuming, 1), wire.header(kConsuming, 4),
                     wire.connection_close(320, "CONNECTION_FORCED - broker forced connection closure")});
    ASSERT_EQ(out.size(), 2u);
    const auto& reply = std::get<action::Reply>(out[0]);
    EXPECT_EQ(reply.channel, 0);
    EXPECT_EQ(reply.method, AMQP_CONNECTION_CLOSE_OK_METHOD);
    const auto& closed = std::get<action::ConnectionClosed>(out[1]);
    EXPECT_EQ(closed.broker.message, "320 CONNECTION_FORCED - broker forced connection closure");
    ASSERT_TRUE(closed.broker.reply);
    EXPECT_EQ(closed.broker.reply->code, 320);
    EXPECT_TRUE(feed({wire.body(kConsuming, "late")}).empty());
}

TEST_F(ConnectionMachineTest, AFlowOkOnTheConsumingChannelAnswersTheProbe) {
    // Three answers go in and two actions come out: the flow-ok on channel 2, which has no
    // consumer, is swallowed.
    auto out = feed({wire.flow_ok(kConsuming), wire.flow_ok(kOther), wire.flow_ok(kConsuming)});
    ASSERT_EQ(out.size(), 2u);
    for (const auto& a : out) EXPECT_EQ(std::get<action::ProbeAnswered>(a).channel, kConsuming);
}

TEST_F(ConnectionMachineTest, ABrokerFlowIsAcknowledgedWithItsState) {
    // Both states are tried because a reply with a fixed value would pass with just one of them.
    for (bool active : {false, true}) {
        auto out = feed({wire.flow(kOther, active)});
        ASSERT_EQ(out.size(), 1u);
        const auto& reply = std::get<action::Reply>(out[0]);
        EXPECT_EQ(reply.channel, kOther);
        EXPECT_EQ(reply.method, AMQP_CHANNEL_FLOW_OK_METHOD);
        EXPECT_EQ(reply.active, active);
    }
}

TEST(ConnectionMachineNumbers, ReleasedNumbersComeBackOldestFirstWithinChannelMax) {
    ConnectionMachine machine(3, 0);
    EXPECT_EQ(machine.take_number(), 1);
    EXPECT_EQ(machine.take_number(), 2);
    EXPECT_EQ(machine.take_number(), 3);
    EXPECT_EQ(machine.take_number(), std::nullopt);
    // Released as 2 then 1, so getting 2 back first shows that reuse follows the order of release
    // and not the lowest number.
    machine.released(2);
    machine.released(1);
    EXPECT_EQ(machine.take_number(), 2);
    EXPECT_EQ(machine.take_number(), 1);
    EXPECT_EQ(machine.take_number(), std::nullopt);
    // A maximum of 0 reads back as 65535, the largest number a 16-bit channel field can hold.
    EXPECT_EQ(ConnectionMachine(0, 0).channel_max(), 65535u);  // the broker set no limit
}

}  // namespace
}  // namespace brenvalta_common::amqp::detail
