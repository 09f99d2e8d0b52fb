#pragma once
// The broker client's error kinds, each with a fixed display template.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "brenvalta_common/broker_reply.hpp"
#include "types/json_error.hpp"

namespace brenvalta_common {

// Errors of other facilities that three kinds wrap and expose as their cause.
struct TomlParseError {
    std::string message;  // the TOML reader's own text
};
struct IoFailure {
    std::string message;  // the operating system's text
};

class BrenvaltaError {
public:
    enum class Kind : std::uint8_t {
        ConfigError,
        RabbitMQError,
        WebSocketError,
        SerializationError,
        TomlError,
        IoError,
        AsyncError,
        HealthCheckError,
        ProcessingError,
        ChannelError,
        Other,
    };

    // A string kind (every kind but the three wrapping ones).
    BrenvaltaError(Kind kind, std::string message);
    static BrenvaltaError rabbitmq(std::string message) { return {Kind::RabbitMQError, std::move(message)}; }
    // A RabbitMQError about a command the broker refused with `reply`.
    static BrenvaltaError rabbitmq(std::string message, std::optional<BrokerReply> reply);
    static BrenvaltaError serialization(types::JsonError error);
    static BrenvaltaError toml(TomlParseError error);
    static BrenvaltaError io(IoFailure error);

    Kind kind() const noexcept { return kind_; }
    // "RabbitMQ error: {}" and the other templates, filled with the payload.
    std::string to_string() const;
    // The variant name and the payload's debug form: RabbitMQError("text").
    std::string debug_string() const;
    // The wrapped error's display text for the three wrapping kinds.
    std::optional<std::string> cause() const;
    // The broker's reply to the refused command this error reports, if any.
    const std::optional<BrokerReply>& broker_reply() const noexcept { return broker_reply_; }

private:
    using Payload = std::variant<std::string, types::JsonError, TomlParseError, IoFailure>;
    struct Wrapped {};
    BrenvaltaError(Wrapped, Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}
    Kind kind_;
    Payload payload_;
    std::optional<BrokerReply> broker_reply_;
};

}  // namespace brenvalta_common
