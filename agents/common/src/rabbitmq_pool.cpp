// The connection and its channel slots: creation, round robin, slot repair and
// reconnection on demand.

#include "rabbitmq_pool_state.hpp"

namespace brenvalta_common {

namespace asio = boost::asio;

RabbitMQPool::RabbitMQPool(std::unique_ptr<State> state) : state_(std::move(state)) {}
RabbitMQPool::~RabbitMQPool() = default;

asio::awaitable<BResult<std::shared_ptr<RabbitMQPool>>> RabbitMQPool::create(PoolConfig config) {
    if (config.pool_size == 0) {
        co_return types::unexpected(
            BrenvaltaError::rabbitmq("Invalid pool size 0: the pool needs at least one channel"));
    }
    auto log = pool_log();
    log->info("Connecting to RabbitMQ: {}", mask_url_password(config.url));
    auto connection = co_await amqp::Connection::open(config.url);
    if (!connection) {
        co_return types::unexpected(BrenvaltaError::rabbitmq(fmt::format("Failed to connect: {}", connection.error())));
    }
    log->info("Connected to RabbitMQ");

    auto state = std::make_unique<State>(std::move(config), std::move(*connection));
    for (std::size_t i = 0; i < state->config.pool_size; ++i) {
        auto channel = co_await state->connection.open_channel();
        if (!channel) {
            co_return types::unexpected(
                BrenvaltaError::rabbitmq(fmt::format("Failed to create channel {}: {}", i, channel.error())));
        }
        log->debug("Created channel {}", i);
        state->channels.push_back(std::make_unique<State::Slot>(std::move(*channel)));
    }
    co_return std::shared_ptr<RabbitMQPool>(new RabbitMQPool(std::move(state)));
}

std::size_t RabbitMQPool::next_channel_index() {
    return state_->channel_counter.fetch_add(1, std::memory_order_seq_cst) % state_->channels.size();
}

asio::awaitable<BResult<amqp::Channel>> RabbitMQPool::get_healthy_channel() {
    auto self = shared_from_this();
    const std::size_t index = next_channel_index();
    auto& slot = *state_->channels[index];
    {
        auto read = co_await slot.lock.read();
        if (slot.channel.is_open()) co_return co_await create_channel_internal();
    }
    auto write = co_await slot.lock.write();
    if (slot.channel.is_open()) co_return co_await create_channel_internal();  // repaired meanwhile

    auto replacement = co_await create_channel_internal();
    if (!replacement) {
        co_return types::unexpected(BrenvaltaError::rabbitmq(fmt::format(
            "Failed to create replacement channel for slot {}: {}", index, replacement.error().to_string())));
    }
    pool_log()->warn("Replaced closed channel in pool slot {} with new channel", index);
    slot.channel = std::move(*replacement);
    co_return co_await create_channel_internal();
}

asio::awaitable<BResult<void>> RabbitMQPool::reconnect_if_needed() {
    auto self = shared_from_this();
    {
        auto read = co_await state_->connection_lock.read();
        if (state_->connection.is_connected()) co_return BResult<void>{};
    }
    auto write = co_await state_->connection_lock.write();
    if (state_->connection.is_connected()) co_return BResult<void>{};  // another task reconnected

    auto log = pool_log();
    log->warn("RabbitMQ connection is dead, attempting to reconnect...");
    auto connection = co_await amqp::Connection::open(state_->config.url);
    if (!connection) {
        co_return types::unexpected(
            BrenvaltaError::rabbitmq(fmt::format("Failed to reconnect to RabbitMQ: {}", connection.error())));
    }
    state_->connection = std::move(*connection);
    log->info("Successfully reconnected to RabbitMQ");
    co_return BResult<void>{};
}

asio::awaitable<BResult<amqp::Channel>> RabbitMQPool::create_channel_internal() {
    auto self = shared_from_this();
    if (auto alive = co_await reconnect_if_needed(); !alive) co_return types::unexpected(std::move(alive).error());
    auto read = co_await state_->connection_lock.read();
    auto channel = co_await state_->connection.open_channel();
    if (!channel) {
        co_return types::unexpected(
            BrenvaltaError::rabbitmq(fmt::format("Failed to create channel: {}", channel.error())));
    }
    co_return std::move(*channel);
}

asio::awaitable<BResult<amqp::DeliveryStream>> RabbitMQPool::consume(std::string queue, std::string consumer_tag,
                                                                     std::uint16_t prefetch_count) {
    auto self = shared_from_this();
    auto channel = co_await create_channel_internal();
    if (!channel) co_return types::unexpected(std::move(channel).error());
    if (auto qos = co_await channel->basic_qos(prefetch_count, false); !qos) {
        co_return types::unexpected(BrenvaltaError::rabbitmq(fmt::format("Failed to set QoS: {}", qos.error())));
    }
    auto stream = co_await std::move(*channel).basic_consume(queue, consumer_tag);
    if (!stream) {
        co_return types::unexpected(
            BrenvaltaError::rabbitmq(fmt::format("Failed to start consuming: {}", stream.error())));
    }
    pool_log()->info("Started consuming from queue: {} (prefetch: {})", queue, prefetch_count);
    co_return std::move(*stream);
}

}  // namespace brenvalta_common
