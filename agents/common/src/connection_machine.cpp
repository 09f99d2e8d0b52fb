#include "connection_machine.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "amqp_bytes.hpp"

namespace brenvalta_common::amqp::detail {
namespace {

// A body is reserved up to this size at once and grows as its frames come.
constexpr std::uint64_t kBodyReserveMax = 1 << 20;

}  // namespace

BrenvaltaError broker_close(std::uint16_t code, amqp_bytes_t text, std::uint16_t class_id, std::uint16_t method_id) {
    return {fmt::format("{} {}", code, string_of(text)), BrokerReply{code, class_id, method_id}};
}

ConnectionMachine::ConnectionMachine(std::uint16_t channel_max, std::uint64_t max_body_bytes)
    : channel_max_(channel_max == 0 ? 65535 : channel_max), max_body_bytes_(max_body_bytes) {}

// ------------------------------------------------------------------ channels of this side

std::optional<std::uint16_t> ConnectionMachine::take_number() {
    if (!free_numbers_.empty()) {
        auto n = free_numbers_.front();
        free_numbers_.pop_front();
        return n;
    }
    if (next_fresh_number_ <= channel_max_) return static_cast<std::uint16_t>(next_fresh_number_++);
    return std::nullopt;
}

void ConnectionMachine::opened(std::uint16_t channel) { channels_[channel] = ChannelState{}; }

void ConnectionMachine::consuming(std::uint16_t channel, std::string consumer_tag) {
    if (auto* state = find(channel)) state->consumer_tag = std::move(consumer_tag);
}

void ConnectionMachine::released(std::uint16_t channel) {
    channels_.erase(channel);
    free_numbers_.push_back(channel);
}

ConnectionMachine::ChannelState* ConnectionMachine::find(std::uint16_t channel) {
    auto it = channels_.find(channel);
    return it == channels_.end() ? nullptr : &it->second;
}

// ------------------------------------------------------------------ frames of the broker

void ConnectionMachine::feed(const amqp_frame_t& frame, FrameActions& out) {
    if (frame.frame_type == AMQP_FRAME_METHOD) {
        method(frame, out);
        return;
    }
    // Heartbeats are the library's; content of a channel already let go is dropped.
    if (frame.frame_type != AMQP_FRAME_HEADER && frame.frame_type != AMQP_FRAME_BODY) return;
    auto* channel = find(frame.channel);
    if (channel && channel->incoming) content(*channel, frame.channel, frame, out);
}

// Content (header and body frames) is gathered per channel as it comes, so a
// message never makes the driver wait for the rest of it, and its body is
// copied once, out of rabbitmq-c's frame buffer into the delivery. A body over
// the limit is read past frame by frame, never held.
void ConnectionMachine::content(ChannelState& channel, std::uint16_t number, const amqp_frame_t& frame,
                                FrameActions& out) {
    auto& content = *channel.incoming;
    if (frame.frame_type == AMQP_FRAME_HEADER) {
        content.have_header = true;
        content.body_size = frame.payload.properties.body_size;
        content.delivery.body_size = content.body_size;
        content.keep_body = content.keep && (max_body_bytes_ == 0 || content.body_size <= max_body_bytes_);
        if (content.keep_body) {
            content.delivery.body.reserve(std::min<std::uint64_t>(content.body_size, kBodyReserveMax));
        }
    } else if (content.have_header) {
        const auto& fragment = frame.payload.body_fragment;
        if (content.keep_body) content.delivery.body.append(static_cast<const char*>(fragment.bytes), fragment.len);
        content.received += fragment.len;
    }
    if (!content.have_header || content.received < content.body_size) return;
    // The consumer may have been cancelled while the content came.
    if (content.keep && channel.consumer_tag) out.emplace_back(action::Deliver{number, std::move(content.delivery)});
    channel.incoming.reset();
}

void ConnectionMachine::method(const amqp_frame_t& frame, FrameActions& out) {
    const std::uint16_t number = frame.channel;
    const void* decoded = frame.payload.method.decoded;
    switch (frame.payload.method.id) {
        case AMQP_BASIC_DELIVER_METHOD: {
            auto* channel = find(number);
            if (!channel) return;
            const auto* deliver = static_cast<const amqp_basic_deliver_t*>(decoded);
            IncomingContent content;
            content.keep = channel->consumer_tag &&
                           *channel->consumer_tag == std::string_view(static_cast<const char*>(deliver->consumer_tag.bytes),
                                                                      deliver->consumer_tag.len);
            content.delivery.delivery_tag = deliver->delivery_tag;
            content.delivery.exchange = string_of(deliver->exchange);
            content.delivery.routing_key = string_of(deliver->routing_key);
            content.delivery.redelivered = deliver->redelivered != 0;
            channel->incoming = std::move(content);
            return;
        }
        case AMQP_BASIC_RETURN_METHOD:
            // Returned messages are dropped; their content still has to be read.
            if (auto* channel = find(number)) channel->incoming.emplace();
            return;
        case AMQP_BASIC_CANCEL_METHOD: {
            const auto* cancel = static_cast<const amqp_basic_cancel_t*>(decoded);
            std::string tag = string_of(cancel->consumer_tag);
            auto* channel = find(number);
            const bool ours = channel && channel->consumer_tag == tag;
            if (!cancel->nowait) out.emplace_back(action::Reply{number, AMQP_BASIC_CANCEL_OK_METHOD, std::move(tag)});
            if (ours) {
                channel->consumer_tag.reset();
                out.emplace_back(action::ConsumerCancelled{number});
            }
            return;
        }
        case AMQP_CHANNEL_FLOW_METHOD: {
            // The broker holds back our publishes or lets them go again; it
            // waits for the acknowledgement either way.
            const bool active = static_cast<const amqp_channel_flow_t*>(decoded)->active != 0;
            out.emplace_back(action::Reply{number, AMQP_CHANNEL_FLOW_OK_METHOD, {}, active});
            return;
        }
        case AMQP_CHANNEL_FLOW_OK_METHOD:
            if (auto* channel = find(number); channel && channel->consumer_tag) {
                out.emplace_back(action::ProbeAnswered{number});
            }
            return;
        case AMQP_CHANNEL_CLOSE_METHOD: {
            const auto* close = static_cast<const amqp_channel_close_t*>(decoded);
            out.emplace_back(action::Reply{number, AMQP_CHANNEL_CLOSE_OK_METHOD});
            if (auto* channel = find(number)) *channel = ChannelState{};
            out.emplace_back(action::ChannelClosed{
                number, broker_close(close->reply_code, close->reply_text, close->class_id, close->method_id)});
            return;
        }
        case AMQP_CONNECTION_CLOSE_METHOD: {
            const auto* close = static_cast<const amqp_connection_close_t*>(decoded);
            out.emplace_back(action::Reply{0, AMQP_CONNECTION_CLOSE_OK_METHOD});
            channels_.clear();
            out.emplace_back(action::ConnectionClosed{
                broker_close(close->reply_code, close->reply_text, close->class_id, close->method_id)});
            return;
        }
        default:
            return;  // late close-oks, acks of other clients' modes
    }
}

}  // namespace brenvalta_common::amqp::detail
