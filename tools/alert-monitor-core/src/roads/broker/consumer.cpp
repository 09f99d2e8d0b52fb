#include "alert_monitor_core/roads/broker/consumer.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "alert_monitor_core/roads/message_limits.hpp"
#include "alert_monitor_core/roads/broker/reconnect_policy.hpp"
#include "roads/broker/log.hpp"
#include "roads/broker/delivery_handling.hpp"
#include "roads/broker/liveness_probe.hpp"

namespace alert_monitor_core {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using brenvalta_common::BrenvaltaError;
using brenvalta_common::RabbitMQPool;
using brenvalta_common::amqp::Delivery;
using brenvalta_common::amqp::DeliveryStream;
using brenvalta_common::amqp::StreamEnd;
using brenvalta_common::amqp::StreamError;
using sources::FeedState;
using sources::SourceOutlet;
using sources::SourceState;

namespace {

ErrorChain chain_of(const BrenvaltaError& error) { return ErrorChain(error.to_string()); }

using brenvalta_common::Refusal;

Refusal refusal_of(const BrenvaltaError& error) { return brenvalta_common::classify(error.broker_reply()); }

// How consuming stopped: at shutdown, or lost with what ended it.
struct StreamOutcome {
    bool shutdown = false;
    brenvalta_common::amqp::ConnectionFailure failure = brenvalta_common::amqp::ConnectionFailure::none;
};

// How often the consuming loop looks at the liveness probe while it waits.
constexpr auto kProbeTick = std::chrono::milliseconds(250);

// Wakes the wait for deliveries every kProbeTick until `stopped` is set.
asio::awaitable<void> tick_probe(std::function<void()> wake, std::shared_ptr<std::atomic<bool>> stopped) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (!*stopped) {
        timer.expires_after(kProbeTick);
        co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        if (!*stopped) wake();
    }
}

// Hands deliveries on one at a time until shutdown or until the stream fails.
// The shutdown signal is looked at before every delivery, so a raised signal
// stops consuming even while deliveries keep coming; whatever was received
// and not handled then is never acknowledged and goes back to the broker
// with the channel. Raising it wakes a wait for deliveries.
// Ends lost as well once `queue_gone` is set (and the stream woken), and
// once the node stopped answering the liveness probe.
asio::awaitable<StreamOutcome> consume_deliveries(DeliveryStream& stream, const SourceOutlet& outlet,
                                                  FeedState& feed, ShutdownReceiver& shutdown,
                                                  const std::atomic<bool>& queue_gone, RecentAlerts& recent,
                                                  const ConsumerTimings& timings, const std::string& target) {
    using Action = LivenessProbe::Action;
    auto& log = consumer_log();
    const auto watch = shutdown.watch(stream.waker());
    auto ticker_stopped = std::make_shared<std::atomic<bool>>(false);
    struct StopTicker {
        std::shared_ptr<std::atomic<bool>> stopped;
        ~StopTicker() { *stopped = true; }
    } stop_ticker{ticker_stopped};
    if (timings.probe_quiet != std::chrono::steady_clock::duration::zero()) {
        asio::co_spawn(co_await asio::this_coro::executor, tick_probe(stream.waker(), ticker_stopped), asio::detached);
    }
    LivenessProbe probe(timings.probe_quiet, timings.probe_bound, std::chrono::steady_clock::now());
    const auto act = [&](Action action) -> asio::awaitable<void> {
        switch (action) {
            case Action::probe:
                stream.probe();
                break;
            case Action::silent:
                log.warn("No answer from {} to the liveness probe within {} s", target,
                         std::chrono::duration_cast<std::chrono::seconds>(timings.probe_bound).count());
                co_await outlet.sink(SourceState{sources::state::Silent{}});
                stream.probe();
                break;
            case Action::give_up:
                stream.abandon(fmt::format("no answer to the liveness probe within {} s",
                                           std::chrono::duration_cast<std::chrono::seconds>(2 * timings.probe_bound).count()));
                break;
            case Action::answered:
                log.info("{} answers again", target);
                co_await outlet.sink(feed.live(target));
                break;
            case Action::none:
                break;
        }
    };
    for (;;) {
        if (shutdown.value()) {
            log.info("Shutdown signal received");
            co_return StreamOutcome{.shutdown = true};
        }
        if (queue_gone) {
            log.warn("Consumed queue no longer exists on the broker");
            co_return StreamOutcome{};
        }
        auto batch = co_await stream.next_batch();
        if (std::any_of(batch.begin(), batch.end(), [](const auto& item) { return std::holds_alternative<Delivery>(item); })) {
            co_await act(probe.heard(std::chrono::steady_clock::now()));
        }
        for (auto& item : batch) {
            if (shutdown.value()) {
                log.info("Shutdown signal received");
                co_return StreamOutcome{.shutdown = true};
            }
            if (auto* delivery = std::get_if<Delivery>(&item)) {
                co_await handle_delivery(*delivery, outlet, log, recent);
            } else if (auto* error = std::get_if<StreamError>(&item)) {
                log.error("Consumer error: {}", error->message);
                feed.error(error->message);
                co_return StreamOutcome{.failure = error->failure};
            } else {
                log.warn("Consumer stream ended");
                co_return StreamOutcome{};
            }
        }
        co_await act(probe.tick(std::chrono::steady_clock::now(), stream.probe_answers()));
    }
}

// A queue declared again during a failover can go once more when the cluster
// finishes removing the lost node's queues, while its consumer stays silent:
// after a moment the broker is asked whether the queue still exists.
constexpr auto kQueueRecheckDelay = std::chrono::seconds(3);

asio::awaitable<void> recheck_queue(std::shared_ptr<RabbitMQPool> pool, std::string queue,
                                    std::shared_ptr<std::atomic<bool>> gone, std::function<void()> wake) {
    asio::steady_timer timer(co_await asio::this_coro::executor, kQueueRecheckDelay);
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    auto channel = co_await pool->get_healthy_channel();
    if (!channel) co_return;  // the stream learns of a lost connection itself
    brenvalta_common::amqp::QueueDeclareOptions probe;
    probe.passive = true;
    auto found = co_await channel->queue_declare(std::move(queue), std::move(probe));
    if (!found && brenvalta_common::classify(found.error().reply) == Refusal::queue_missing) {
        *gone = true;
        wake();
    }
}

}  // namespace

LockRefused on_lock_refused(brenvalta_common::QueueType queue_type, bool left_unanswering_node, bool may_wait) {
    if (left_unanswering_node) {
        return queue_type == brenvalta_common::QueueType::quorum ? LockRefused::consume_unlocked : LockRefused::next_name;
    }
    return may_wait ? LockRefused::wait : LockRefused::next_name;
}

AlertConsumer::AlertConsumer(asio::any_io_executor executor, std::string exchange, std::string consumer_id,
                             std::shared_ptr<RabbitMQPool> pool, std::uint16_t prefetch_count,
                             ConsumerTimings timings, brenvalta_common::QueueType queue_type)
    : executor_(std::move(executor)),
      exchange_(std::move(exchange)),
      consumer_id_(std::move(consumer_id)),
      pool_(std::move(pool)),
      prefetch_count_(prefetch_count),
      timings_(timings),
      queue_type_(queue_type) {}

asio::awaitable<types::Result<AlertConsumer, ErrorChain>> AlertConsumer::create(
    std::string url, std::string exchange, std::string consumer_id, std::uint16_t prefetch_count,
    ConsumerTimings timings, brenvalta_common::QueueType queue_type) {
    auto pool = co_await RabbitMQPool::create(brenvalta_common::PoolConfig{
        std::move(url), 1, timings.heartbeat_secs, kMaxMessageBytes, timings.rpc_timeout_secs, queue_type});
    if (!pool) co_return types::unexpected(chain_of(pool.error()).context("Failed to create RabbitMQ pool"));
    co_return AlertConsumer(co_await asio::this_coro::executor, std::move(exchange), std::move(consumer_id),
                            std::move(*pool), prefetch_count, timings, queue_type);
}

std::string AlertConsumer::queue_name() const { return fmt::format("alert-monitor-{}", consumer_id_); }

brenvalta_common::amqp::NodeAddress AlertConsumer::node() const { return pool_->current_node(); }

bool AlertConsumer::is_fallback(const std::string& queue) const {
    return queue.starts_with(fmt::format("{}.{}-", exchange_, queue_name()));
}

// The queue is set up once; a node whose connection went during the set-up
// (most often: it left the set-up unanswered, a cluster waiting up to a
// minute on a frozen member) is left for the next, and only when twice as
// many attempts as there are nodes failed in a row does the set-up fail. Any
// other failure (a refusal) fails it at once.
asio::awaitable<types::Result<std::string, ErrorChain>> AlertConsumer::set_up_queue(const SourceOutlet& outlet,
                                                                                   FeedState& feed,
                                                                                   ShutdownReceiver& shutdown) {
    auto& log = consumer_log();
    for (std::size_t failures = 1;; ++failures) {
        auto queue = co_await pool_->setup_fanout_with_unique_queue_ttl(exchange_, queue_name(), kAlertDlqTtlMs,
                                                                         kAlertQueueMessageTtlMs, kQueueNameAttempts);
        if (queue) co_return std::move(*queue);
        if (pool_->is_connected() || failures >= 2 * pool_->node_count() || shutdown.value()) {
            co_return types::unexpected(chain_of(queue.error()).context("Failed to setup fanout consumer queue"));
        }
        const std::string text = queue.error().to_string();
        log.error("Failed to set up the queue, trying the next node: {}", text);
        co_await outlet.sink(feed.lost(text, queue.error().refusal(), co_await pool_->next_node()));
    }
}

asio::awaitable<types::Result<void, ErrorChain>> AlertConsumer::run(SourceOutlet outlet, ShutdownReceiver shutdown) {
    auto& log = consumer_log();
    // Every live state names its node.
    FeedState feed({}, std::chrono::duration_cast<std::chrono::milliseconds>(timings_.reconnect_delay));

    if (!pool_->skipped_at_creation().empty()) {
        // The screen still names the first node: it was passed over.
        co_await outlet.sink(feed.lost(pool_->skipped_at_creation(), {}, pool_->current_node().to_string()));
    }
    auto queue = co_await set_up_queue(outlet, feed, shutdown);
    if (!queue) co_return types::unexpected(std::move(queue).error());
    log.info("Consuming from queue: {}", *queue);
    start_binding_maintenance(*queue);

    std::size_t failures = 0;  // attempts to consume that failed since consuming last stopped
    std::size_t settle_retries = 0;
    bool left_unanswering_node = false;  // the connection left last stopped answering
    for (;;) {
        if (shutdown.value()) {
            log.info("Shutdown requested, stopping consumer");
            co_return types::Result<void, ErrorChain>{};
        }

        bool declared_again = false;
        auto stream =
            co_await consume_own_queue(*queue, declared_again, left_unanswering_node, settle_retries < kSettleRetries);
        bool settling = false;
        std::string refusal;
        if (!stream) {
            const std::string text = stream.error().to_string();
            log.error("Failed to connect consumer: {}", text);
            feed.error(text);
            ++failures;
            const auto refused = refusal_of(stream.error());
            settling = (refused == Refusal::queue_missing || refused == Refusal::locked) && settle_retries < kSettleRetries;
            refusal = stream.error().refusal();
            if (refusal.empty() && refusal_of(stream.error()) == Refusal::access_refused) refusal = "access refused";
        } else {
            const std::string target = pool_->current_node().to_string();
            co_await outlet.sink(feed.live(target));
            log.info("Connected to RabbitMQ, consuming from {}", *queue);
            left_unanswering_node = false;
            auto queue_gone = std::make_shared<std::atomic<bool>>(false);
            if (declared_again) {
                asio::co_spawn(executor_, recheck_queue(pool_, *queue, queue_gone, stream->waker()), asio::detached);
            }
            const auto outcome =
                co_await consume_deliveries(*stream, outlet, feed, shutdown, *queue_gone, recent_, timings_, target);
            if (outcome.shutdown) co_return types::Result<void, ErrorChain>{};
            using brenvalta_common::amqp::ConnectionFailure;
            left_unanswering_node =
                outcome.failure == ConnectionFailure::silent || outcome.failure == ConnectionFailure::no_answer;
            failures = 0;
            settle_retries = 0;
        }

        // Every second spent here the exchange may have no queue of ours bound
        // (a classic queue goes with its node): another node is tried at once.
        auto delay = retry_delay(pool_->node_count(), failures, timings_.reconnect_delay);
        if (delay == std::chrono::steady_clock::duration::zero()) {
            const std::string next = co_await pool_->next_node();
            co_await outlet.sink(feed.lost({}, std::move(refusal), next));
            log.info("Trying the next RabbitMQ node at once: {}", next);
            continue;
        }
        co_await outlet.sink(feed.lost({}, std::move(refusal)));
        if (settling) {
            ++settle_retries;
            delay = kSettleDelay;
        }
        asio::steady_timer backoff(co_await asio::this_coro::executor, delay);
        const auto woken = co_await (backoff.async_wait(asio::as_tuple(asio::use_awaitable)) || shutdown.changed());
        if (woken.index() == 0) {
            if (!settling) log.info("Reconnecting to RabbitMQ...");
        } else if (shutdown.value()) {
            co_return types::Result<void, ErrorChain>{};
        }
    }
}

// Moves to the next free name of the family, as at start, and consumes that
// from now on.
asio::awaitable<types::Result<void, BrenvaltaError>> AlertConsumer::find_free_queue(std::string& queue) {
    auto found = co_await pool_->setup_fanout_with_unique_queue_ttl(exchange_, queue_name(), kAlertDlqTtlMs,
                                                                    kAlertQueueMessageTtlMs, kQueueNameAttempts);
    if (!found) co_return types::unexpected(std::move(found).error());
    queue = std::move(*found);
    consumer_log().info("Consuming from queue: {}", queue);
    start_binding_maintenance(queue);
    co_return types::Result<void, BrenvaltaError>{};
}

// Consumes `queue` as its only consumer, holding its lock. When the broker no
// longer has it (non-durable queues do not survive a broker restart or the
// loss of their node), declares it again under the same name with the same
// arguments and binding. When another consumer holds it or its lock (it took
// the queue while this one was away), moves on to the next free name.
asio::awaitable<types::Result<DeliveryStream, BrenvaltaError>> AlertConsumer::consume_own_queue(
    std::string& queue, bool& declared_again, bool left_unanswering_node, bool may_wait) {
    auto& log = consumer_log();
    if (auto locked = co_await pool_->lock_queue(queue); !locked) {
        if (refusal_of(locked.error()) != Refusal::locked) co_return types::unexpected(std::move(locked).error());
        switch (on_lock_refused(queue_type_, left_unanswering_node, may_wait)) {
            case LockRefused::wait:
                co_return types::unexpected(std::move(locked).error());
            case LockRefused::consume_unlocked:
                log.warn("Queue {} is still locked by the connection to the node that stopped answering; consuming "
                         "it without the lock",
                         queue);
                break;
            case LockRefused::next_name:
                log.warn("Queue {} is locked by another consumer, looking for a free one", queue);
                if (auto found = co_await find_free_queue(queue); !found) {
                    co_return types::unexpected(std::move(found).error());
                }
                break;
        }
    }
    auto stream = co_await pool_->consume(queue, queue_name(), prefetch_count_, true);
    if (stream) co_return stream;
    switch (refusal_of(stream.error())) {
        case Refusal::queue_missing: {
            log.warn("Queue {} no longer exists on the broker, declaring it again", queue);
            auto declared = co_await pool_->setup_queues_with_message_ttl(
                queue, queue + ".dlq", kAlertDlqTtlMs, kAlertQueueMessageTtlMs,
                is_fallback(queue) ? brenvalta_common::kFallbackQueueExpiryMs : 0);
            if (!declared) co_return types::unexpected(std::move(declared).error());
            auto bound = co_await pool_->bind_queue_to_exchange(queue, exchange_);
            if (!bound) co_return types::unexpected(std::move(bound).error());
            declared_again = true;
            break;
        }
        case Refusal::access_refused: {
            // Mostly another monitor's exclusive consumer; a refused permission
            // ends in the same refusal on the queue the search returns.
            log.warn("Queue {} refused this consumer ({}), looking for a free one", queue,
                     stream.error().to_string());
            if (auto found = co_await find_free_queue(queue); !found) co_return types::unexpected(std::move(found).error());
            break;
        }
        default:
            co_return stream;
    }
    co_return co_await pool_->consume(queue, queue_name(), prefetch_count_, true);
}

}  // namespace alert_monitor_core
