// Durable fanout exchanges and the bindings of queues to them.

#include "rabbitmq_pool_state.hpp"
#include "rabbitmq_topology.hpp"

namespace brenvalta_common {

namespace asio = boost::asio;

namespace {

// A binding fails with 404 when its exchange is gone (its queue is this
// process's own and is restored elsewhere).
bool exchange_missing(const BrenvaltaError& error) {
    return classify(error.reply) == Refusal::bind_target_missing;
}

}  // namespace

// Declaring an exchange that already exists with the same type and durability changes nothing in
// AMQP, so the methods below can call this freely; a differing one is refused. The name is taken
// by value because it has to live in the coroutine frame across the suspensions.
asio::awaitable<BResult<void>> RabbitMQPool::setup_fanout_exchange(std::string exchange) {
    // Holds the pool until the coroutine ends, even if the caller lets go of it. The body starts
    // when awaited, so until then the caller's own pointer must keep the pool alive.
    auto self = shared_from_this();
    auto channel = co_await get_healthy_channel();
    if (!channel) co_return types::unexpected(std::move(channel).error());
    auto declared = co_await channel->exchange_declare(exchange, "fanout", true);
    if (!declared) {
        co_return types::unexpected(
            std::move(declared).error().context(fmt::format("Failed to declare fanout exchange {}", exchange)));
    }
    pool_log()->info("Declared fanout exchange: {}", exchange);
    co_return BResult<void>{};
}

asio::awaitable<BResult<void>> RabbitMQPool::bind_queue_to_exchange(std::string queue, std::string exchange) {
    auto self = shared_from_this();
    // Checked before anything is sent, so a name outside the topology is neither declared nor
    // bound here.
    if (!topology::is_known_exchange(exchange)) {
        co_return types::unexpected(BrenvaltaError{topology::unknown_exchange_message(exchange)});
    }
    // The exchange comes first: a bind to one that does not exist is answered with a 404, which
    // also closes the channel.
    if (auto declared = co_await setup_fanout_exchange(exchange); !declared) {
        co_return types::unexpected(std::move(declared).error());
    }
    auto channel = co_await get_healthy_channel();
    if (!channel) co_return types::unexpected(std::move(channel).error());
    // A fanout exchange ignores the routing key, so it stays empty.
    auto bound = co_await channel->queue_bind(queue, exchange, "");
    if (!bound) {
        co_return types::unexpected(
            std::move(bound).error().context(fmt::format("Failed to bind queue {} to exchange {}", queue, exchange)));
    }
    pool_log()->info("Bound queue {} to exchange {}", queue, exchange);
    co_return BResult<void>{};
}

asio::awaitable<BResult<void>> RabbitMQPool::ensure_fanout_binding(std::string queue, std::string exchange) {
    auto self = shared_from_this();
    auto log = pool_log();
    auto channel = co_await get_healthy_channel();
    if (!channel) co_return types::unexpected(std::move(channel).error());
    // Repeating a binding that exists succeeds without change, so the bind itself is the check,
    // and the usual case costs no exchange declaration.
    auto bound = co_await channel->queue_bind(queue, exchange, "");
    if (bound) {
        log->debug("Verified binding: queue {} -> exchange {}", queue, exchange);
        co_return BResult<void>{};
    }
    if (!exchange_missing(bound.error())) {
        co_return types::unexpected(
            std::move(bound).error().context(fmt::format("Failed to bind queue {} to exchange {}", queue, exchange)));
    }

    log->info("Exchange {} not found while binding queue {}, re-creating exchange", exchange, queue);
    if (auto declared = co_await setup_fanout_exchange(exchange); !declared) {
        co_return types::unexpected(std::move(declared).error());
    }
    // A refused bind closes its channel under AMQP, so the second try needs another one. There is
    // no third: if this fails too, the caller gets the error.
    auto retry_channel = co_await get_healthy_channel();
    if (!retry_channel) co_return types::unexpected(std::move(retry_channel).error());
    auto rebound = co_await retry_channel->queue_bind(queue, exchange, "");
    if (!rebound) {
        co_return types::unexpected(
            std::move(rebound).error().context(
                fmt::format("Failed to bind queue {} to exchange {} after re-creating", queue, exchange)));
    }
    log->info("Re-established binding: queue {} -> exchange {}", queue, exchange);
    co_return BResult<void>{};
}

}  // namespace brenvalta_common
