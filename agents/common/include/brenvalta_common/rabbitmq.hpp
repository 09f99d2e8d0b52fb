#pragma once
// The broker client: one AMQP connection with channel slots, exchanges with a
// whitelist, queues with message TTL and dead-lettering, and consuming.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "brenvalta_common/amqp.hpp"
#include "brenvalta_common/error.hpp"
#include "brenvalta_common/queue_type.hpp"
#include "types/result.hpp"

namespace brenvalta_common {

// The platform's exchanges; only these can have queues bound to them.
inline constexpr std::array<std::string_view, 14> KNOWN_EXCHANGES{
    "brenvalta.api.commands",     "brenvalta.alerts",
    "brenvalta.alerts.enriched",  "brenvalta.alerts.evaluated",
    "brenvalta.bars",             "brenvalta.candles",
    "brenvalta.config.updates",   "brenvalta.market-data",
    "brenvalta.news",             "brenvalta.news.context",
    "brenvalta.pattern-alerts",   "brenvalta.universe.updates",
    "brenvalta.volume-acceleration", "brenvalta.watchlist.commands",
};

// How long a queue the search made under a name of its own (not the base
// name) outlives its last use; the binding maintenance renews it well within.
inline constexpr std::uint64_t kFallbackQueueExpiryMs = 15 * 60 * 1000;

// The exclusive, auto-deleted queues a consumer holds beside the queue it
// consumes, whatever its type, each held by one connection at a time:
// - lock: "<queue>.lock", the right to consume the queue;
// - unlocked: "<queue>.unlocked", held by a consumer that goes on without the
//   lock (its holder a lost connection). A quorum queue goes on counting a
//   lost node's consumer; by this mark the lock's holder tells a consumer
//   sharing the queue from that.
enum class QueueMark : std::uint8_t { lock, unlocked };

struct PoolConfig {
    // One AMQP URI, or the nodes of one cluster as URIs separated by commas
    // (a comma inside a password is written %2C).
    std::string url;
    std::size_t pool_size = 1;
    std::uint16_t heartbeat_secs = amqp::kDefaultHeartbeatSecs;
    std::uint64_t max_body_bytes = 0;  // larger bodies are not kept (0: no limit); see Connection::open
    std::uint16_t rpc_timeout_secs = amqp::kDefaultRpcTimeoutSecs;
    QueueType queue_type = QueueType::classic;
};

// The order in which a reconnection tries the nodes: from `first` round robin,
// but nodes under suspicion (their connection was lost or could not be made)
// after all others, so a dead node costs no wait while another answers.
std::vector<std::size_t> connect_order(std::size_t first, const std::vector<bool>& suspect);

// Whether a connection that ended so puts its node under suspicion: it went
// away, could not be made, or stopped answering the liveness probe (frozen).
// A node that only failed to answer a command in time (a cluster waiting on a
// frozen member) is not to blame for it.
bool blames_node(amqp::ConnectionFailure ended_by);

// The node URIs of a PoolConfig::url, blanks around each removed; "" is one
// (empty) node.
std::vector<std::string> split_node_urls(std::string_view urls);

// "amqp://user:****@host:5672/%2f": the password of the user-information part
// replaced, the rest as given. A URL without a password is returned unchanged.
std::string mask_url_password(std::string_view url);

// Every node of a PoolConfig::url masked, separated by ", ".
std::string mask_node_urls(std::string_view urls);

// "host:port" of one node URI (an IPv6 host in brackets): what may be shown of
// it, never the user or the password. "" when the URI cannot be read.
std::string node_address(std::string_view uri);

// One connection with `pool_size` channel slots; every caller gets a channel of
// its own. With several cluster nodes the connection goes to the first node
// that answers, in order; a lost connection moves on to the next node, round
// robin, one whole round per reconnection attempt, nodes just seen failing
// last (connect_order). Shared through
// std::shared_ptr between the consumer and the binding maintenance task. Log
// target: brenvalta_common::rabbitmq.
class RabbitMQPool : public std::enable_shared_from_this<RabbitMQPool> {
public:
    // Connects and opens pool_size slot channels ("new").
    static boost::asio::awaitable<BResult<std::shared_ptr<RabbitMQPool>>> create(PoolConfig config);

    ~RabbitMQPool();

    boost::asio::awaitable<BResult<amqp::Channel>> get_healthy_channel();
    boost::asio::awaitable<BResult<amqp::Channel>> create_channel_internal();
    boost::asio::awaitable<BResult<void>> reconnect_if_needed();
    std::size_t next_channel_index();

    // The nodes configured, at least one.
    std::size_t node_count() const;
    // The node of the latest connection made (host and port, no credentials);
    // callable from any thread.
    amqp::NodeAddress current_node() const;
    // Empty while the latest connection is to RabbitMQ; otherwise a short
    // warning that the queue's TTL and dead-lettering may not be honoured.
    std::string not_rabbitmq_warning() const;
    // Whether the latest connection is still up (a dead one is replaced at
    // the next request); not while a request of another task may reconnect.
    bool is_connected() const;
    // "host:port" of the node a reconnection would try first.
    boost::asio::awaitable<std::string> next_node();
    // What the nodes tried before the one the pool connected to at creation
    // said ("" when the first answered).
    const std::string& skipped_at_creation() const;

    boost::asio::awaitable<BResult<void>> setup_fanout_exchange(std::string exchange);
    boost::asio::awaitable<BResult<void>> bind_queue_to_exchange(std::string queue, std::string exchange);
    boost::asio::awaitable<BResult<void>> ensure_fanout_binding(std::string queue, std::string exchange);

    // `expires_ms` > 0: both queues go once unused that long (x-expires);
    // declaring them again renews that.
    boost::asio::awaitable<BResult<void>> setup_queues_with_message_ttl(std::string queue_name, std::string dlq_name,
                                                                        std::uint64_t dlq_ttl_ms,
                                                                        std::uint64_t message_ttl_ms,
                                                                        std::uint64_t expires_ms = 0);
    // The first name of the family that has no consumer and whose lock this
    // connection gets (lock_queue; refused, asked for again for about a
    // second, as a monitor that has just quit releases it a moment after its
    // consumer). The names after the base name are the search's own:
    // declared with x-expires kFallbackQueueExpiryMs, they go once no monitor
    // uses them.
    boost::asio::awaitable<BResult<std::string>> setup_fanout_with_unique_queue_ttl(
        std::string exchange, std::string base_name, std::uint64_t dlq_ttl_ms, std::uint64_t message_ttl_ms,
        std::uint32_t max_attempts);

    // Takes `mark` of `queue` for this connection; the broker releases it
    // when the connection ends. Held by another connection, it is refused
    // with 405 (Refusal::locked).
    boost::asio::awaitable<BResult<void>> lock_queue(std::string queue, QueueMark mark = QueueMark::lock);
    // Gives `mark` of `queue` back before the connection ends (deletes it; a
    // mark this connection no longer holds stays).
    boost::asio::awaitable<BResult<void>> unlock_queue(std::string queue, QueueMark mark = QueueMark::lock);
    // Whether another connection holds `mark` of `queue` (a passive
    // queue.declare refused with 405).
    boost::asio::awaitable<BResult<bool>> marked_elsewhere(std::string queue, QueueMark mark);
    // The consumers the broker counts on `queue` (a passive queue.declare); a
    // queue that does not exist has none.
    boost::asio::awaitable<BResult<std::uint32_t>> consumer_count(std::string queue);

    // A fresh channel with basic.qos(prefetch_count, global=false) and
    // basic.consume(queue, consumer_tag, exclusive); the stream owns the channel.
    boost::asio::awaitable<BResult<amqp::DeliveryStream>> consume(std::string queue, std::string consumer_tag,
                                                                  std::uint16_t prefetch_count,
                                                                  bool exclusive = false);

private:
    struct State;
    explicit RabbitMQPool(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace brenvalta_common
