#pragma once
// The fixed shapes of what the pool declares: the whitelist message and the
// argument tables of a queue and its dead-letter queue.

#include <cstdint>
#include <string>
#include <string_view>

#include "brenvalta_common/amqp.hpp"
#include "brenvalta_common/rabbitmq.hpp"

namespace brenvalta_common::topology {

// Byte-for-byte membership in KNOWN_EXCHANGES.
bool is_known_exchange(std::string_view exchange);
// The refusal text for an exchange outside the whitelist.
std::string unknown_exchange_message(std::string_view exchange);

// x-dead-letter-exchange "" (S), x-dead-letter-routing-key (S), x-message-ttl (l);
// a quorum queue adds x-queue-type "quorum" (S).
// `expires_ms` > 0 adds x-expires (l): the broker deletes the queue once
// unused that long.
amqp::FieldTable queue_arguments(const std::string& dlq_name, std::uint64_t message_ttl_ms,
                                 QueueType type = QueueType::classic, std::uint64_t expires_ms = 0);
// x-message-ttl (l) only: expired dead letters are dropped; x-queue-type and
// x-expires as above.
amqp::FieldTable dlq_arguments(std::uint64_t dlq_ttl_ms, QueueType type = QueueType::classic,
                               std::uint64_t expires_ms = 0);
// The flags of a declaration: a quorum queue must be durable.
amqp::QueueDeclareOptions declaration(amqp::FieldTable arguments, QueueType type);

}  // namespace brenvalta_common::topology
