#include "alert_monitor_core/roads/broker/consumer.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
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
#include "alert_monitor_core/roads/broker/error.hpp"
#include "alert_monitor_core/roads/broker/reconnect_policy.hpp"
#include "roads/broker/log.hpp"
#include "roads/broker/delivery_handling.hpp"
#include "roads/broker/liveness_probe.hpp"
#include "roads/broker/queue_lock.hpp"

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

using brenvalta_common::Refusal;

Refusal refusal_of(const BrenvaltaError& error) { return brenvalta_common::classify(error.reply); }

// How consuming stopped: at shutdown, or lost with what ended it.
struct StreamOutcome {
    bool shutdown = false;
    brenvalta_common::amqp::ConnectionFailure failure = brenvalta_common::amqp::ConnectionFailure::none;
    bool broker_closed = false;    // the broker itself closed the connection or channel
    bool left_to_another = false;  // another consumer has the queue (OtherConsumerWatch)
};

// Why consuming stops while the stream still works, set by a task beside the
// stream, which then wakes it; `ended` once the stream is over, for those
// tasks to stop.
enum class Leave : std::uint8_t { stay, queue_gone, left_to_another, ended };

// Sets `leave` unless the stream already ended or is leaving for a reason of
// its own, and wakes the stream.
void leave_stream(std::atomic<Leave>& leave, Leave why, const std::function<void()>& wake) {
    Leave staying = Leave::stay;
    if (leave.compare_exchange_strong(staying, why)) wake();
}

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
// Ends as well once `leave` is set (and the stream woken), and lost once the
// node stopped answering the liveness probe.
asio::awaitable<StreamOutcome> consume_deliveries(DeliveryStream& stream, const SourceOutlet& outlet,
                                                  FeedState& feed, ShutdownReceiver& shutdown,
                                                  const std::atomic<Leave>& leave, RecentAlerts& recent,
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
                break;
            case Action::give_up:
                stream.abandon(fmt::format("no answer to the liveness probe within {} s",
                                           std::chrono::duration_cast<std::chrono::seconds>(probe.give_up_after()).count()));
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
        switch (leave.load()) {
            case Leave::queue_gone:
                log.warn("Consumed queue no longer exists on the broker");
                co_return StreamOutcome{};
            case Leave::left_to_another:
                co_return StreamOutcome{.left_to_another = true};
            default:
                break;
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
                co_return StreamOutcome{.failure = error->failure, .broker_closed = error->reply.has_value()};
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
                                    std::shared_ptr<std::atomic<Leave>> leave, std::function<void()> wake) {
    asio::steady_timer timer(co_await asio::this_coro::executor, kQueueRecheckDelay);
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    if (*leave != Leave::stay) co_return;
    auto channel = co_await pool->get_healthy_channel();
    if (!channel) co_return;  // the stream learns of a lost connection itself
    brenvalta_common::amqp::QueueDeclareOptions probe;
    probe.passive = true;
    auto found = co_await channel->queue_declare(std::move(queue), std::move(probe));
    if (!found && brenvalta_common::classify(found.error().reply) == Refusal::queue_missing) {
        leave_stream(*leave, Leave::queue_gone, wake);
    }
}

// How often a queue consumed without its lock asks for the lock again, and
// how often the holder of a quorum queue's lock counts its consumers.
constexpr auto kLockRecheck = std::chrono::seconds(1);
constexpr auto kShareRecheck = std::chrono::seconds(2);

// Beside the stream, while it consumes (OtherConsumerWatch). Without the lock
// of the queue: holds the queue's mark of a consumer without the lock, and
// asks for the lock again until it is granted (the lost connection's lock has
// gone), or until its holder turns out to consume the queue as well, which
// then is left to it. Holding the lock of a quorum queue: leaves the queue,
// and gives its lock back, to a consumer that has it without the lock.
// `may_mark`: the cluster is not waiting on a node that stopped answering.
// Creating the mark, a new queue, would wait with it (up to a minute until
// the cluster gives the node up), and every command of the connection behind
// it. `marked`: this connection holds the mark.
asio::awaitable<void> keep_watch(RabbitMQPool& pool, const std::string& queue, bool holding, bool may_mark,
                                 brenvalta_common::QueueType type, OtherConsumerWatch watch,
                                 std::atomic<Leave>& leave, const std::function<void()>& wake, bool& marked) {
    using brenvalta_common::QueueMark;
    auto& log = consumer_log();
    asio::steady_timer timer(co_await asio::this_coro::executor);
    std::size_t shared_counts = 0;
    bool lost_nodes_said = false;
    for (;;) {
        // Taken again every time: a stream of this queue before this one
        // gives its mark back when it is over.
        if (!holding && may_mark && co_await pool.lock_queue(queue, QueueMark::unlocked)) marked = true;
        timer.expires_after(holding ? kShareRecheck : kLockRecheck);
        co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        if (leave != Leave::stay) co_return;
        if (!holding) {
            auto locked = co_await pool.lock_queue(queue);
            if (locked) {
                log.info("Holding the lock of queue {} again", queue);
                if (type != brenvalta_common::QueueType::quorum) co_return;
                holding = true;
                // Held on, it would hide from this holder a consumer without the lock.
                if (marked && co_await pool.unlock_queue(queue, QueueMark::unlocked)) marked = false;
                continue;
            }
            // Anything but the refusal: the stream learns of a lost connection itself.
            if (refusal_of(locked.error()) != Refusal::locked) co_return;
        }
        auto consumers = co_await pool.consumer_count(queue);
        if (!consumers) co_return;
        if (!watch.other_consumes(*consumers)) {
            shared_counts = 0;
            lost_nodes_said = false;
            continue;
        }
        if (!holding) {
            log.warn("The holder of the lock of queue {} consumes it too ({} consumers): leaving it", queue,
                     *consumers);
            leave_stream(leave, Leave::left_to_another, wake);
            co_return;
        }
        auto shared = co_await pool.marked_elsewhere(queue, QueueMark::unlocked);
        if (!shared) co_return;
        if (!*shared) {
            if (!std::exchange(lost_nodes_said, true)) {
                log.info("Queue {} counts {} consumers but none without its lock: staying (a lost node's consumer "
                         "stays counted)",
                         queue, *consumers);
            }
            shared_counts = 0;
            continue;
        }
        if (++shared_counts < kSharedCounts) continue;
        log.warn("Queue {} is consumed without its lock as well ({} consumers): leaving it and its lock to "
                 "that consumer",
                 queue, *consumers);
        // Not given back, the lock goes with the connection.
        if (auto unlocked = co_await pool.unlock_queue(queue); !unlocked) log.warn("{}", unlocked.error().to_string());
        leave_stream(leave, Leave::left_to_another, wake);
        co_return;
    }
}

asio::awaitable<void> watch_queue_lock(std::shared_ptr<RabbitMQPool> pool, std::string queue, bool holding,
                                       bool may_mark, brenvalta_common::QueueType type, OtherConsumerWatch watch,
                                       std::shared_ptr<std::atomic<Leave>> leave, std::function<void()> wake) {
    bool marked = false;
    co_await keep_watch(*pool, queue, holding, may_mark, type, watch, *leave, wake, marked);
    // A mark left on a connection that goes on would make a lost node's
    // consumer look like one sharing the queue to its next holder.
    if (marked && pool->is_connected()) {
        (void)co_await pool->unlock_queue(queue, brenvalta_common::QueueMark::unlocked);  // or it went with its connection
    }
}

}  // namespace

// One attempt to consume the queue: what the consuming loop knows of the
// stream before it, and what the attempt did.
struct AlertConsumer::Attempt {
    bool left_unanswering_node = false;  // the last stream's node stopped answering
    bool consumer_left_behind = false;   // see on_lock_refused
    bool left_to_another = false;        // the last stream left the queue to another consumer
    bool may_ask_again = true;           // see on_lock_refused
    bool declared_again = false;         // the queue was gone and is declared again
    std::optional<OtherConsumerWatch> unlocked;  // consuming without the lock
};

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
    if (!pool) co_return types::unexpected(broker_failure(pool.error()).context("Failed to create RabbitMQ pool"));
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
            co_return types::unexpected(broker_failure(queue.error()).context("Failed to setup fanout consumer queue"));
        }
        const std::string text = queue.error().to_string();
        log.error("Failed to set up the queue, trying the next node: {}", text);
        co_await outlet.sink(feed.lost(text, queue.error().refusal, co_await pool_->next_node()));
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
    Attempt attempt;
    for (;;) {
        if (shutdown.value()) {
            log.info("Shutdown requested, stopping consumer");
            co_return types::Result<void, ErrorChain>{};
        }

        attempt.may_ask_again = !attempt.left_unanswering_node && settle_retries < kLockAsks;
        auto stream = co_await consume_own_queue(*queue, attempt);
        std::string refusal;
        if (!stream) {
            const std::string text = stream.error().to_string();
            const auto refused = refusal_of(stream.error());
            if ((refused == Refusal::queue_missing || refused == Refusal::locked) && settle_retries < kSettleRetries) {
                // Most often gone a moment later: said once, and no failure yet.
                if (settle_retries++ == 0) log.warn("{}; asking again in a moment", text);
                asio::steady_timer settle(co_await asio::this_coro::executor, kSettleDelay);
                const auto woken = co_await (settle.async_wait(asio::as_tuple(asio::use_awaitable)) || shutdown.changed());
                if (woken.index() == 1 && shutdown.value()) co_return types::Result<void, ErrorChain>{};
                continue;
            }
            log.error("Failed to connect consumer: {}", text);
            feed.error(text);
            ++failures;
            refusal = stream.error().refusal;
            if (refusal.empty() && refused == Refusal::access_refused) refusal = "access refused";
        } else {
            const std::string target = pool_->current_node().to_string();
            feed.warn(pool_->not_rabbitmq_warning());
            co_await outlet.sink(feed.live(target));
            log.info("Connected to RabbitMQ, consuming from {}", *queue);
            auto leave = std::make_shared<std::atomic<Leave>>(Leave::stay);
            if (attempt.declared_again) {
                asio::co_spawn(executor_, recheck_queue(pool_, *queue, leave, stream->waker()), asio::detached);
            }
            if (attempt.unlocked || queue_type_ == brenvalta_common::QueueType::quorum) {
                const bool holding = !attempt.unlocked;
                auto watch = attempt.unlocked.value_or(OtherConsumerWatch(queue_type_, attempt.consumer_left_behind));
                asio::co_spawn(executor_,
                               watch_queue_lock(pool_, *queue, holding, !attempt.left_unanswering_node, queue_type_,
                                                watch, leave, stream->waker()),
                               asio::detached);
            }
            const auto outcome =
                co_await consume_deliveries(*stream, outlet, feed, shutdown, *leave, recent_, timings_, target);
            *leave = Leave::ended;
            if (outcome.shutdown) co_return types::Result<void, ErrorChain>{};
            using brenvalta_common::amqp::ConnectionFailure;
            attempt.left_unanswering_node =
                outcome.failure == ConnectionFailure::silent || outcome.failure == ConnectionFailure::no_answer;
            attempt.consumer_left_behind = outcome.failure != ConnectionFailure::none && !outcome.broker_closed;
            attempt.left_to_another = outcome.left_to_another;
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
        asio::steady_timer backoff(co_await asio::this_coro::executor, delay);
        const auto woken = co_await (backoff.async_wait(asio::as_tuple(asio::use_awaitable)) || shutdown.changed());
        if (woken.index() == 0) {
            log.info("Reconnecting to RabbitMQ...");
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
// the queue while this one was away), moves on to the next free name; when
// the lock is held by a lost connection only, consumes without it
// (on_lock_refused).
asio::awaitable<types::Result<DeliveryStream, BrenvaltaError>> AlertConsumer::consume_own_queue(std::string& queue,
                                                                                                Attempt& attempt) {
    auto& log = consumer_log();
    attempt.declared_again = false;
    attempt.unlocked.reset();
    bool move_on = std::exchange(attempt.left_to_another, false);
    if (!move_on) {
        if (auto locked = co_await pool_->lock_queue(queue); !locked) {
            if (refusal_of(locked.error()) != Refusal::locked) co_return types::unexpected(std::move(locked).error());
            auto consumers = co_await pool_->consumer_count(queue);
            if (!consumers) co_return types::unexpected(std::move(consumers).error());
            switch (on_lock_refused(queue_type_, *consumers, attempt.consumer_left_behind, attempt.may_ask_again)) {
                case LockRefused::ask_again:
                    co_return types::unexpected(std::move(locked).error());
                case LockRefused::consume_unlocked:
                    log.warn("Queue {} is still locked by a lost connection ({} consumers counted); consuming it "
                             "without the lock until the lock is free",
                             queue, *consumers);
                    attempt.unlocked.emplace(queue_type_, attempt.consumer_left_behind);
                    break;
                case LockRefused::next_name:
                    move_on = true;
                    break;
            }
        }
    }
    if (move_on) {
        log.warn("Queue {} is locked by another consumer, looking for a free one", queue);
        if (auto found = co_await find_free_queue(queue); !found) co_return types::unexpected(std::move(found).error());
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
            attempt.declared_again = true;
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
