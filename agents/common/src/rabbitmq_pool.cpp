// The connection and its channel slots: creation, round robin, slot repair and
// reconnection on demand.

#include "rabbitmq_pool_state.hpp"

namespace brenvalta_common {

namespace asio = boost::asio;

namespace {

// An open connection and the index in the node list it came from, which the pool keeps to know
// where the next round starts.
struct NodeConnection {
    amqp::Connection connection;
    std::size_t node;
};

// Where the pool keeps what one round learns: which nodes failed, whether the
// broker was already found not to be RabbitMQ.
struct RoundMemory {
    // References, so that what a round learns stays with its caller even when the round fails.
    // create lends its locals and moves them into the state later; reconnect_if_needed lends the
    // state's own fields.
    std::vector<bool>& suspect;
    bool& told_not_rabbitmq;
};

// Message TTL and dead-lettering are RabbitMQ's arguments; another AMQP broker
// may take the declarations and keep neither.
void check_product(const amqp::ServerInfo& server, bool& told) {
    // One warning per pool: the flag lives on in the state, so a reconnection to the same kind of
    // broker does not repeat it.
    if (told || server.product == "RabbitMQ") return;
    told = true;
    pool_log()->warn("The broker is {} {}, not RabbitMQ: message TTL and dead-lettering may not be honoured",
                     server.product.empty() ? "an unnamed product" : server.product, server.version);
}

// What the nodes of one round said before one answered, or all of them when
// none did. `refusal`: every node refused, the first's refusal.
struct RoundFailures {
    std::string reasons;
    std::string refusal;
};

// One round over the nodes in connect_order from `first`: the first that
// answers wins. The error holds every node's reason; each names its host and port.
asio::awaitable<types::Result<NodeConnection, RoundFailures>> connect_round(const std::vector<std::string>& nodes,
                                                                            std::size_t first,
                                                                            const PoolConfig& config,
                                                                            RoundMemory memory,
                                                                            std::string* skipped = nullptr) {
    auto log = pool_log();
    RoundFailures failures;
    bool all_refused = true;
    // The order is computed once, before the loop, so the marks set below affect the next round
    // and not this one.
    for (const std::size_t node : connect_order(first, memory.suspect)) {
        log->info("Connecting to RabbitMQ: {}", mask_url_password(nodes[node]));
        auto connection = co_await amqp::Connection::open(nodes[node], config.heartbeat_secs, config.max_body_bytes,
                                                          config.rpc_timeout_secs);
        if (connection) {
            // A node that answers is cleared at once and regains its place among the preferred
            // ones.
            memory.suspect[node] = false;
            check_product(connection->server(), memory.told_not_rabbitmq);
            // Written on success alone; it stays empty when the first node tried answered.
            if (skipped) *skipped = std::move(failures.reasons);
            co_return NodeConnection{std::move(*connection), node};
        }
        memory.suspect[node] = true;
        if (nodes.size() > 1) log->warn("RabbitMQ node unavailable: {}", connection.error().message);
        if (!failures.reasons.empty()) failures.reasons += "; ";
        failures.reasons += connection.error().message;
        // One node that failed without a refusal, say because it was unreachable, means that
        // trying again may help. With two nodes, a refusal from the first and a timeout from the
        // second leave `refusal` empty; two refusals keep the first's text.
        if (connection.error().refusal.empty()) all_refused = false;
        if (failures.refusal.empty()) failures.refusal = connection.error().refusal;
    }
    if (!all_refused) failures.refusal.clear();
    co_return types::unexpected(std::move(failures));
}

// Joins the context and the reasons, as in "Failed to connect: reason A; reason B", and hands the
// refusal on in its own field so that callers need not search the message for it.
BrenvaltaError round_error(std::string_view context, RoundFailures failures) {
    return BrenvaltaError{.message = fmt::format("{}: {}", context, failures.reasons),
                          .refusal = std::move(failures.refusal)};
}

// Every node is checked before the first connects, so that a mistyped node
// fails start-up instead of the first failover.
types::Result<std::vector<std::string>, std::string> checked_nodes(std::string_view urls) {
    // The position is added when there are several nodes: a bad second URI of three ends in "(node
    // 2 of 3)". The first bad one ends the check.
    auto nodes = split_node_urls(urls);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (auto valid = amqp::Connection::check_uri(nodes[i]); !valid) {
            if (nodes.size() == 1) return types::unexpected(std::move(valid).error().message);
            return types::unexpected(fmt::format("{} (node {} of {})", valid.error().message, i + 1, nodes.size()));
        }
    }
    return nodes;
}

}  // namespace

// Rotates the nodes to start at `first`, in two passes: those not suspect, then the suspects, so
// each index appears once and a suspect is still tried as a last resort. With first 1 and node 1
// of three suspect, the result is 2, 0, 1. When all are suspect it is the plain rotation. An empty
// list gives an empty order, and the modulo is never reached.
std::vector<std::size_t> connect_order(std::size_t first, const std::vector<bool>& suspect) {
    std::vector<std::size_t> order;
    const std::size_t count = suspect.size();
    for (bool suspects_now : {false, true}) {
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t node = (first + k) % count;
            if (suspect[node] == suspects_now) order.push_back(node);
        }
    }
    return order;
}

// Endings that count against the node itself. After any other ending the node keeps its standing,
// though reconnection still begins with the node after it.
bool blames_node(amqp::ConnectionFailure ended_by) {
    return ended_by == amqp::ConnectionFailure::lost || ended_by == amqp::ConnectionFailure::unreachable ||
           ended_by == amqp::ConnectionFailure::silent;
}

RabbitMQPool::RabbitMQPool(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where State is a complete type, which unique_ptr needs to delete it.
RabbitMQPool::~RabbitMQPool() = default;

asio::awaitable<BResult<std::shared_ptr<RabbitMQPool>>> RabbitMQPool::create(PoolConfig config) {
    // next_channel_index divides by the number of channels, so an empty pool must not come into
    // being.
    if (config.pool_size == 0) {
        co_return types::unexpected(BrenvaltaError{"Invalid pool size 0: the pool needs at least one channel"});
    }
    auto nodes = checked_nodes(config.url);
    if (!nodes) {
        co_return types::unexpected(BrenvaltaError{fmt::format("Failed to connect: {}", nodes.error())});
    }
    std::vector<bool> suspect(nodes->size());
    bool told_not_rabbitmq = false;
    std::string skipped;
    // Creation starts at the first node listed, with none suspect yet, so the nodes are tried in
    // the order they were configured.
    auto connected = co_await connect_round(*nodes, 0, config, {suspect, told_not_rabbitmq}, &skipped);
    if (!connected) co_return types::unexpected(round_error("Failed to connect", std::move(connected).error()));
    auto log = pool_log();
    log->info("Connected to RabbitMQ");

    auto state = std::make_unique<State>(std::move(config), std::move(*nodes), std::move(connected->connection));
    state->current_node = connected->node;
    state->suspect = std::move(suspect);
    state->told_not_rabbitmq = told_not_rabbitmq;
    state->skipped_at_creation = std::move(skipped);
    state->address = state->connection.node();
    // The pool is made whole or not at all: if one channel fails, the state goes, and the
    // connection with it.
    for (std::size_t i = 0; i < state->config.pool_size; ++i) {
        auto channel = co_await state->connection.open_channel();
        if (!channel) {
            co_return types::unexpected(
                std::move(channel).error().context(fmt::format("Failed to create channel {}", i)));
        }
        log->debug("Created channel {}", i);
        state->channels.push_back(std::make_unique<State::Slot>(std::move(*channel)));
    }
    co_return std::shared_ptr<RabbitMQPool>(new RabbitMQPool(std::move(state)));
}

std::size_t RabbitMQPool::node_count() const { return state_->nodes.size(); }

bool RabbitMQPool::is_connected() const { return state_->connection.is_connected(); }

const std::string& RabbitMQPool::skipped_at_creation() const { return state_->skipped_at_creation; }

// Tells where a reconnection would go first, without connecting or marking anything. It must keep
// to the same marking and the same starting point as reconnect_if_needed, or the two disagree.
asio::awaitable<std::string> RabbitMQPool::next_node() {
    auto self = shared_from_this();
    auto read = co_await state_->connection_lock.read();
    // A copy, since the read lock allows no change to the shared marks.
    std::vector<bool> suspect = state_->suspect;
    if (!state_->connection.is_connected() && blames_node(state_->connection.ended_by())) {
        suspect[state_->current_node] = true;  // as reconnect_if_needed will mark it
    }
    const auto order = connect_order((state_->current_node + 1) % state_->nodes.size(), suspect);
    co_return node_address(state_->nodes[order.front()]);
}

// Takes the mutex rather than connection_lock, which has to be awaited, so plain functions on any
// thread can call it.
amqp::NodeAddress RabbitMQPool::current_node() const {
    std::lock_guard lock(state_->address_mutex);
    return state_->address;
}

// Round robin over the slots. The counter is never reset; the modulo keeps the index in range,
// even after the counter wraps.
std::size_t RabbitMQPool::next_channel_index() {
    return state_->channel_counter.fetch_add(1, std::memory_order_seq_cst) % state_->channels.size();
}

// Checks the next slot, replaces its channel if closed, then returns a newly opened channel, not
// the slot's own. A caller whose request is refused thus loses its own channel and nobody else's.
// Slots are repaired one at a time, as the round robin reaches them. The slot lock is taken before
// connection_lock, which create_channel_internal acquires; code that took them in the reverse
// order could deadlock.
asio::awaitable<BResult<amqp::Channel>> RabbitMQPool::get_healthy_channel() {
    auto self = shared_from_this();
    const std::size_t index = next_channel_index();
    auto& slot = *state_->channels[index];
    {
        auto read = co_await slot.lock.read();
        if (slot.channel.is_open()) co_return co_await create_channel_internal();
    }
    auto write = co_await slot.lock.write();
    // The read lock was let go before the write lock was granted, so the channel has to be looked
    // at again.
    if (slot.channel.is_open()) co_return co_await create_channel_internal();  // repaired meanwhile

    auto replacement = co_await create_channel_internal();
    if (!replacement) {
        co_return types::unexpected(std::move(replacement).error().nested_in(
            fmt::format("Failed to create replacement channel for slot {}", index)));
    }
    pool_log()->warn("Replaced closed channel in pool slot {} with new channel", index);
    slot.channel = std::move(*replacement);
    co_return co_await create_channel_internal();
}

asio::awaitable<BResult<void>> RabbitMQPool::reconnect_if_needed() {
    auto self = shared_from_this();
    {
        // The scope ends the read lock before the write lock is requested; holding both, the task
        // would wait for itself.
        auto read = co_await state_->connection_lock.read();
        if (state_->connection.is_connected()) co_return BResult<void>{};
    }
    auto write = co_await state_->connection_lock.write();
    if (state_->connection.is_connected()) co_return BResult<void>{};  // another task reconnected

    auto log = pool_log();
    log->warn("RabbitMQ connection is dead, attempting to reconnect...");
    // Marked before the round, which derives its order from the marks. With three nodes and the
    // connection to node 0 lost, the round tries 1, 2, 0; with a single node it starts at that
    // node again.
    if (blames_node(state_->connection.ended_by())) state_->suspect[state_->current_node] = true;
    const std::size_t next = (state_->current_node + 1) % state_->nodes.size();
    auto connected = co_await connect_round(state_->nodes, next, state_->config,
                                            {state_->suspect, state_->told_not_rabbitmq});
    if (!connected) {
        // The dead connection and current_node stay as they were, so the next caller starts a new
        // round from the same place, now with the failed nodes suspect.
        co_return types::unexpected(round_error("Failed to reconnect to RabbitMQ", std::move(connected).error()));
    }
    // The write lock keeps create_channel_internal from opening a channel on a connection that is
    // being replaced. The slots are left alone; get_healthy_channel repairs them.
    state_->connection = std::move(connected->connection);
    state_->current_node = connected->node;
    {
        std::lock_guard lock(state_->address_mutex);
        state_->address = state_->connection.node();
    }
    log->info("Successfully reconnected to RabbitMQ");
    co_return BResult<void>{};
}

asio::awaitable<BResult<amqp::Channel>> RabbitMQPool::create_channel_internal() {
    auto self = shared_from_this();
    if (auto alive = co_await reconnect_if_needed(); !alive) co_return types::unexpected(std::move(alive).error());
    // Taken after reconnect_if_needed has released its locks, so the connection may have changed
    // or died in between. That is not checked again: an error from open_channel goes to the
    // caller.
    auto read = co_await state_->connection_lock.read();
    auto channel = co_await state_->connection.open_channel();
    if (!channel) {
        co_return types::unexpected(std::move(channel).error().context("Failed to create channel"));
    }
    co_return std::move(*channel);
}

asio::awaitable<BResult<amqp::DeliveryStream>> RabbitMQPool::consume(std::string queue, std::string consumer_tag,
                                                                     std::uint16_t prefetch_count, bool exclusive) {
    auto self = shared_from_this();
    auto channel = co_await create_channel_internal();
    if (!channel) co_return types::unexpected(std::move(channel).error());
    // Must come before basic_consume: in RabbitMQ a non-global prefetch limit applies to consumers
    // started later on the channel.
    if (auto qos = co_await channel->basic_qos(prefetch_count, false); !qos) {
        co_return types::unexpected(std::move(qos).error().context("Failed to set QoS"));
    }
    // The channel is given up to the call and must not be used afterwards, which is why each
    // consumer gets one of its own.
    auto stream = co_await std::move(*channel).basic_consume(queue, consumer_tag, exclusive);
    if (!stream) {
        co_return types::unexpected(std::move(stream).error().context("Failed to start consuming"));
    }
    pool_log()->info("Started consuming from queue: {} (prefetch: {})", queue, prefetch_count);
    co_return std::move(*stream);
}

}  // namespace brenvalta_common
