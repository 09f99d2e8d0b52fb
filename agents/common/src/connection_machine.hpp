#pragma once
// What the client decides from the frames of one AMQP connection, without any
// I/O: rabbitmq-c decodes the wire into frames, this class keeps the protocol
// state (channel numbers, consumers, content still arriving) and answers each
// frame with what the driver must do. It never touches a socket, a thread or
// rabbitmq-c's connection state, so it runs on frames built by hand as well.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <amqp.h>

#include "brenvalta_common/amqp.hpp"

namespace brenvalta_common::amqp::detail {

namespace action {

// A complete message for the consumer of `channel`.
struct Deliver {
    std::uint16_t channel = 0;
    Delivery delivery;
};

// A method the broker waits for: a close-ok, cancel-ok or flow-ok.
struct Reply {
    std::uint16_t channel = 0;
    amqp_method_number_t method = 0;
    std::string consumer_tag = {};  // cancel-ok
    bool active = false;            // flow-ok
};

// The broker closed the channel: commands on it fail with `reason` from now on.
struct ChannelClosed {
    std::uint16_t channel = 0;
    BrenvaltaError reason;
};

// The broker ended the consumer of `channel` (its queue was deleted).
struct ConsumerCancelled {
    std::uint16_t channel = 0;
};

// The broker answered a liveness probe (channel.flow) on `channel`.
struct ProbeAnswered {
    std::uint16_t channel = 0;
};

// The broker closed the connection; `broker` carries its text and reply code.
struct ConnectionClosed {
    BrenvaltaError broker;
};

}  // namespace action

using FrameAction = std::variant<action::Deliver, action::Reply, action::ChannelClosed, action::ConsumerCancelled,
                                 action::ProbeAnswered, action::ConnectionClosed>;
// A reply comes before the change it goes with: once the connection is
// closed, nothing more can be sent.
using FrameActions = std::vector<FrameAction>;

// A message whose content frames are still arriving.
struct IncomingContent {
    Delivery delivery;
    std::uint64_t body_size = 0;
    std::uint64_t received = 0;
    bool have_header = false;
    bool keep = false;       // false: a returned message, or one for a consumer that is gone
    bool keep_body = false;  // false as well for a body over the limit
};

class ConnectionMachine {
public:
    ConnectionMachine() = default;
    // `channel_max` as the broker granted it (0: 65535); `max_body_bytes` 0
    // keeps bodies of any size.
    ConnectionMachine(std::uint16_t channel_max, std::uint64_t max_body_bytes);

    // ---- what this side does with its channels
    // A number for channel.open, or nothing when all are in use. Released
    // numbers come back oldest first, so a number is not reused while stray
    // frames of its previous channel may still be queued.
    std::optional<std::uint16_t> take_number();
    void opened(std::uint16_t channel);
    void consuming(std::uint16_t channel, std::string consumer_tag);
    // Closed by this side, or never opened: its frames are dropped from now on
    // and its number is free again.
    void released(std::uint16_t channel);
    std::uint32_t channel_max() const { return channel_max_; }

    // ---- what the broker sends
    // Appends what `frame` asks for to `out`.
    void feed(const amqp_frame_t& frame, FrameActions& out);

private:
    struct ChannelState {
        std::optional<std::string> consumer_tag;
        std::optional<IncomingContent> incoming;
    };

    void method(const amqp_frame_t& frame, FrameActions& out);
    void content(ChannelState& channel, std::uint16_t number, const amqp_frame_t& frame, FrameActions& out);
    ChannelState* find(std::uint16_t channel);

    std::map<std::uint16_t, ChannelState> channels_;
    std::deque<std::uint16_t> free_numbers_;
    std::uint32_t next_fresh_number_ = 1;
    std::uint32_t channel_max_ = 65535;
    std::uint64_t max_body_bytes_ = 0;
};

// The error of a broker channel.close or connection.close: "404 NOT_FOUND - ...".
BrenvaltaError broker_close(std::uint16_t code, amqp_bytes_t text, std::uint16_t class_id, std::uint16_t method_id);

}  // namespace brenvalta_common::amqp::detail
