#include "rabbitmq_topology.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "brenvalta_common/rabbitmq.hpp"

namespace brenvalta_common::topology {

bool is_known_exchange(std::string_view exchange) {
    return std::find(KNOWN_EXCHANGES.begin(), KNOWN_EXCHANGES.end(), exchange) != KNOWN_EXCHANGES.end();
}

std::string unknown_exchange_message(std::string_view exchange) {
    return fmt::format(
        "Unknown exchange '{}'. Exchange must be declared in KNOWN_EXCHANGES whitelist (common/src/rabbitmq). "
        "Known exchanges: {}",
        exchange, fmt::join(KNOWN_EXCHANGES, ", "));
}

namespace {

amqp::FieldTable with_type(amqp::FieldTable table, QueueType type, std::uint64_t expires_ms) {
    if (type == QueueType::quorum) table.entries.emplace_back("x-queue-type", std::string("quorum"));
    if (expires_ms > 0) table.entries.emplace_back("x-expires", static_cast<std::int64_t>(expires_ms));
    return table;
}

}  // namespace

amqp::FieldTable queue_arguments(const std::string& dlq_name, std::uint64_t message_ttl_ms, QueueType type,
                                 std::uint64_t expires_ms) {
    return with_type(amqp::FieldTable{{
                         {"x-dead-letter-exchange", std::string()},
                         {"x-dead-letter-routing-key", dlq_name},
                         {"x-message-ttl", static_cast<std::int64_t>(message_ttl_ms)},
                     }},
                     type, expires_ms);
}

amqp::FieldTable dlq_arguments(std::uint64_t dlq_ttl_ms, QueueType type, std::uint64_t expires_ms) {
    return with_type(amqp::FieldTable{{{"x-message-ttl", static_cast<std::int64_t>(dlq_ttl_ms)}}}, type, expires_ms);
}

amqp::QueueDeclareOptions declaration(amqp::FieldTable arguments, QueueType type) {
    amqp::QueueDeclareOptions options;
    options.durable = type == QueueType::quorum;
    options.arguments = std::move(arguments);
    return options;
}

}  // namespace brenvalta_common::topology
