#pragma once
// The fixed shapes of what the pool declares: the whitelist message and the
// argument tables of a queue and its dead-letter queue.

#include <cstdint>
#include <string>
#include <string_view>

#include "brenvalta_common/amqp.hpp"

namespace brenvalta_common::topology {

// Byte-for-byte membership in KNOWN_EXCHANGES.
bool is_known_exchange(std::string_view exchange);
// The refusal text for an exchange outside the whitelist.
std::string unknown_exchange_message(std::string_view exchange);

// x-dead-letter-exchange "" (S), x-dead-letter-routing-key (S), x-message-ttl (l).
amqp::FieldTable queue_arguments(const std::string& dlq_name, std::uint64_t message_ttl_ms);
// x-message-ttl (l) only: expired dead letters are dropped.
amqp::FieldTable dlq_arguments(std::uint64_t dlq_ttl_ms);

}  // namespace brenvalta_common::topology
