#pragma once
// The broker alert source: finds or declares the monitor's queue on the
// evaluated-alerts fanout exchange, consumes it as its only consumer, hands
// every alert to the main loop and acknowledges it, and consumes again after
// any failure: at once on the next node of a cluster, otherwise after 5 s
// (retry_delay). Log target: alert_monitor_core::consumer.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "alert_monitor_core/error_chain.hpp"
#include "alert_monitor_core/roads/source.hpp"
#include "alert_monitor_core/roads/broker/recent_alerts.hpp"
#include "alert_monitor_core/roads/feed_state.hpp"
#include "alert_monitor_core/shutdown_signal.hpp"
#include "brenvalta_common/rabbitmq.hpp"
#include "types/result.hpp"

namespace alert_monitor_core {

// Fixed values of the broker topology the consumer asks for.
inline constexpr std::uint64_t kAlertQueueMessageTtlMs = 5000;
inline constexpr std::uint64_t kAlertDlqTtlMs = 60000;
inline constexpr std::uint32_t kQueueNameAttempts = 10;

// Waits of the consumer; tests shorten them, the program uses the defaults
// and the configured heartbeat.
struct ConsumerTimings {
    std::chrono::steady_clock::duration reconnect_delay = std::chrono::seconds(5);
    std::chrono::steady_clock::duration binding_check_period = std::chrono::seconds(300);
    // AMQP heartbeat of the broker connection in seconds; 0: none.
    std::uint16_t heartbeat_secs = brenvalta_common::amqp::kDefaultHeartbeatSecs;
    // How long a broker command waits for its reply, in seconds.
    std::uint16_t rpc_timeout_secs = brenvalta_common::amqp::kDefaultRpcTimeoutSecs;
    // Nothing received for this long: the liveness probe asks the node
    // (LivenessProbe); zero: never.
    std::chrono::steady_clock::duration probe_quiet = std::chrono::seconds(5);
    // How long one probe waits for its answer.
    std::chrono::steady_clock::duration probe_bound = std::chrono::seconds(3);
};

class AlertConsumer {
public:
    // Connects a pool of one channel slot to `url`, one or several cluster
    // nodes separated by commas ("new"). Errors read
    // "Failed to create RabbitMQ pool" over the broker client's error.
    static boost::asio::awaitable<types::Result<AlertConsumer, ErrorChain>> create(
        std::string url, std::string exchange, std::string consumer_id, std::uint16_t prefetch_count,
        ConsumerTimings timings = {},
        brenvalta_common::QueueType queue_type = brenvalta_common::QueueType::classic);

    // "alert-monitor-{consumer_id}": the base of the queue name and the consumer tag.
    std::string queue_name() const;

    // The broker node of the latest connection (host and port, no
    // credentials); callable from any thread. A lost stream's StreamError
    // names its node and reason as values too.
    brenvalta_common::amqp::NodeAddress node() const;

    // Sets the queue up once, then consumes until the shutdown signal is true,
    // handing rows and the feed's state to `outlet`. Fails only when that
    // set-up fails ("Failed to setup fanout consumer queue").
    boost::asio::awaitable<types::Result<void, ErrorChain>> run(sources::SourceOutlet outlet,
                                                                ShutdownReceiver shutdown);

    // Re-binds `queue` to the exchange at once and then every check period, for
    // as long as the executor runs or until it is started for another queue.
    void start_binding_maintenance(std::string queue);

private:
    AlertConsumer(boost::asio::any_io_executor executor, std::string exchange, std::string consumer_id,
                  std::shared_ptr<brenvalta_common::RabbitMQPool> pool, std::uint16_t prefetch_count,
                  ConsumerTimings timings, brenvalta_common::QueueType queue_type);

    boost::asio::awaitable<types::Result<std::string, ErrorChain>> set_up_queue(const sources::SourceOutlet& outlet,
                                                                                sources::FeedState& feed,
                                                                                ShutdownReceiver& shutdown);
    struct Attempt;
    boost::asio::awaitable<types::Result<brenvalta_common::amqp::DeliveryStream, brenvalta_common::BrenvaltaError>>
    consume_own_queue(std::string& queue, Attempt& attempt);
    boost::asio::awaitable<types::Result<void, brenvalta_common::BrenvaltaError>> find_free_queue(std::string& queue);
    // The search made it under a name of its own: it expires once unused.
    bool is_fallback(const std::string& queue) const;

    boost::asio::any_io_executor executor_;
    std::string exchange_;
    std::string consumer_id_;
    std::shared_ptr<brenvalta_common::RabbitMQPool> pool_;
    std::uint16_t prefetch_count_;
    ConsumerTimings timings_;
    brenvalta_common::QueueType queue_type_;
    RecentAlerts recent_;
    // Set to stop the binding maintenance of the queue consumed before.
    std::shared_ptr<std::atomic<bool>> maintenance_stopped_;
};

}  // namespace alert_monitor_core
