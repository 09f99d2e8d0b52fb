#pragma once
// The broker's own word on a refused command: the reply code of its
// channel.close or connection.close and the method it refused. Decisions on
// broker errors compare these, never the broker's text.

#include <cstdint>
#include <optional>

namespace brenvalta_common {

struct BrokerReply {
    std::uint16_t code = 0;       // AMQP reply code, e.g. 404
    std::uint16_t class_id = 0;   // the refused method; 0 when the broker names none
    std::uint16_t method_id = 0;
    friend bool operator==(const BrokerReply&, const BrokerReply&) = default;
};

// AMQP 0-9-1 reply codes and methods the client decides on.
namespace reply_code {
inline constexpr std::uint16_t kAccessRefused = 403;
inline constexpr std::uint16_t kNotFound = 404;
inline constexpr std::uint16_t kResourceLocked = 405;
inline constexpr std::uint16_t kPreconditionFailed = 406;
}  // namespace reply_code

struct MethodId {
    std::uint16_t class_id;
    std::uint16_t method_id;
};
namespace method {
inline constexpr MethodId kQueueDeclare{50, 10};
inline constexpr MethodId kQueueBind{50, 20};
inline constexpr MethodId kBasicConsume{60, 20};
}  // namespace method

// What a refusal means to the broker client.
enum class Refusal : std::uint8_t {
    none,                  // no broker reply, or one the client takes as it comes
    queue_missing,         // 404 on queue.declare (passive) or basic.consume
    bind_target_missing,   // 404 on queue.bind: its exchange (or queue) is gone
    arguments_differ,      // 406 on queue.declare: the queue exists with other arguments
    access_refused,        // 403 on any method: the user may not do this
    locked,                // 405 on queue.declare: another connection holds the exclusive queue
};

Refusal classify(const std::optional<BrokerReply>& reply);

}  // namespace brenvalta_common
