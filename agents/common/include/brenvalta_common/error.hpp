#pragma once
// The broker client's one error, from the connection up to the pool. Its text
// is composed by the failing operation and the layers above it; decisions
// read its codes: how a connection failed, what the broker refused, and
// whether trying again can cure it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "brenvalta_common/broker_reply.hpp"
#include "brenvalta_common/node_address.hpp"
#include "types/result.hpp"

namespace brenvalta_common {

namespace amqp {

// How the connection to a node failed or ended, for decisions (which node to
// try next, whether to wait) and for the display.
enum class ConnectionFailure : std::uint8_t {
    none,          // not a connection failure: a refused command, a closed channel
    unreachable,   // no connection could be made (refused, no route, TLS, name)
    no_answer,     // connected, but the broker did not answer in time
    login_refused, // the broker refused the login (403, 530, ...)
    lost,          // an open connection ended (heartbeat, socket, broker close)
    silent,        // an open connection given up: the broker stopped answering the liveness probe
};

}  // namespace amqp

struct BrenvaltaError {
    // The text, without the "RabbitMQ error: " of its printed form; the
    // broker's own for a refused command ("404 NOT_FOUND - no queue 'q' ...").
    std::string message;
    std::optional<BrokerReply> reply = std::nullopt;  // when the broker closed the channel or connection
    amqp::ConnectionFailure failure = amqp::ConnectionFailure::none;
    std::optional<amqp::NodeAddress> node = std::nullopt;  // the node a connection failure is about
    std::string reason = {};  // that failure's cause alone, without the node
    // Set when trying again will not cure it, for the screen: "login
    // refused", "TLS: unknown CA", ...
    std::string refusal = {};

    // "RabbitMQ error: {}" filled with the message.
    std::string to_string() const;
    // The debug form: RabbitMQError("text"), the message quoted and escaped.
    std::string debug_string() const;

    // The same error under what the caller was doing: "outer: message".
    BrenvaltaError context(std::string_view outer) &&;
    // The same error inside another of the client's: "outer: RabbitMQ error:
    // message", its printed form kept whole.
    BrenvaltaError nested_in(std::string_view outer) &&;
};

template <class T>
using BResult = types::Result<T, BrenvaltaError>;

}  // namespace brenvalta_common

// Formats as its message, without the "RabbitMQ error: " of to_string().
template <>
struct fmt::formatter<brenvalta_common::BrenvaltaError> : fmt::formatter<std::string_view> {
    auto format(const brenvalta_common::BrenvaltaError& error, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(error.message, ctx);
    }
};
