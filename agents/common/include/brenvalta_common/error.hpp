#pragma once
// The broker client's error: every failure it reports is a RabbitMQ error
// whose message the failing operation composes from a fixed template.

#include <optional>
#include <string>

#include "brenvalta_common/broker_reply.hpp"

namespace brenvalta_common {

class BrenvaltaError {
public:
    static BrenvaltaError rabbitmq(std::string message) { return BrenvaltaError(std::move(message)); }
    // An error about a command the broker refused with `reply`.
    static BrenvaltaError rabbitmq(std::string message, std::optional<BrokerReply> reply);

    // "RabbitMQ error: {}" filled with the message.
    std::string to_string() const;
    // The debug form: RabbitMQError("text"), the message quoted and escaped.
    std::string debug_string() const;
    // The broker's reply to the refused command this error reports, if any.
    const std::optional<BrokerReply>& broker_reply() const noexcept { return broker_reply_; }
    // Set when trying again will not cure it ("login refused", "TLS: unknown CA").
    const std::string& refusal() const noexcept { return refusal_; }
    BrenvaltaError with_refusal(std::string refusal) && {
        refusal_ = std::move(refusal);
        return std::move(*this);
    }

private:
    explicit BrenvaltaError(std::string message) : message_(std::move(message)) {}
    std::string message_;
    std::optional<BrokerReply> broker_reply_;
    std::string refusal_;
};

}  // namespace brenvalta_common
