/*
 * Receives alerts from a RabbitMQ queue and reports connections, losses and errors as events until
 * shutdown. create() makes the pool; run() sets the queue up once and then loops: open a stream,
 * hand its deliveries on one by one and, after a loss, wait and open it again. The shutdown signal
 * is looked at before each attempt and each delivery, and it also wakes the waits. A failed setup
 * is the one error run() returns; later ones become events and another attempt.
 */
#include "alert_monitor_core/consumer.hpp"

#include <utility>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "alert_monitor_core/message_limits.hpp"
#include "consumer_log.hpp"
#include "delivery_handling.hpp"

namespace alert_monitor_core {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using brenvalta_common::BrenvaltaError;
using brenvalta_common::RabbitMQPool;
using brenvalta_common::amqp::Delivery;
using brenvalta_common::amqp::DeliveryStream;
using brenvalta_common::amqp::StreamEnd;
using brenvalta_common::amqp::StreamError;

namespace {

ErrorChain chain_of(const BrenvaltaError& error) { return ErrorChain(error.to_string()); }

// A broker that lost the queue (a restart drops non-durable queues) answers
// basic.consume with 404.
bool reports_queue_missing(const BrenvaltaError& error) {
    return brenvalta_common::classify(error.broker_reply()) == brenvalta_common::Refusal::queue_missing;
}

// shutdown makes run() return; lost sends it to the wait and a new attempt.
enum class StreamOutcome { shutdown, lost };

// Hands deliveries on one at a time until shutdown or until the stream fails.
// The shutdown signal is looked at before every delivery, so a raised signal
// stops consuming even while deliveries keep coming; whatever was received
// and not handled then is never acknowledged and goes back to the broker
// with the channel. Raising it wakes a wait for deliveries.
asio::awaitable<StreamOutcome> consume_deliveries(DeliveryStream& stream, const EventSender& events,
                                                  ShutdownReceiver& shutdown) {
    auto& log = consumer_log();
    // Made before the first look at value(): a signal sent earlier is seen there, a later one runs
    // the waker. In the opposite order, one sent in between would not wake the wait for
    // deliveries.
    const auto watch = shutdown.watch(stream.waker());
    for (;;) {
        if (shutdown.value()) {
            log.info("Shutdown signal received");
            co_return StreamOutcome::shutdown;
        }
        // The batch lives until the loop over it ends, so items can be taken by reference. An
        // empty one leads back to the shutdown check.
        for (auto& item : co_await stream.next_batch()) {
            if (shutdown.value()) {
                log.info("Shutdown signal received");
                co_return StreamOutcome::shutdown;
            }
            if (auto* delivery = std::get_if<Delivery>(&item)) {
                // Awaited before the next item is looked at, so deliveries are handled in order,
                // one at a time.
                co_await handle_delivery(*delivery, events, log);
            } else if (auto* error = std::get_if<StreamError>(&item)) {
                log.error("Consumer error: {}", error->message);
                co_await events.send(event::Error{error->message});
                co_return StreamOutcome::lost;
            } else {
                log.warn("Consumer stream ended");
                co_return StreamOutcome::lost;
            }
        }
    }
}

}  // namespace

AlertConsumer::AlertConsumer(asio::any_io_executor executor, std::string exchange, std::string consumer_id,
                             std::shared_ptr<RabbitMQPool> pool, std::uint16_t prefetch_count,
                             ConsumerTimings timings)
    : executor_(std::move(executor)),
      exchange_(std::move(exchange)),
      consumer_id_(std::move(consumer_id)),
      pool_(std::move(pool)),
      prefetch_count_(prefetch_count),
      timings_(timings) {}

asio::awaitable<types::Result<AlertConsumer, ErrorChain>> AlertConsumer::create(std::string url, std::string exchange,
                                                                              std::string consumer_id,
                                                                              std::uint16_t prefetch_count,
                                                                              ConsumerTimings timings) {
    auto pool = co_await RabbitMQPool::create(
        brenvalta_common::PoolConfig{std::move(url), 1, timings.heartbeat_secs, kMaxMessageBytes});
    if (!pool) co_return types::unexpected(chain_of(pool.error()).context("Failed to create RabbitMQ pool"));
    // The consumer takes the executor of the coroutine that calls create().
    co_return AlertConsumer(co_await asio::this_coro::executor, std::move(exchange), std::move(consumer_id),
                            std::move(*pool), prefetch_count, timings);
}

// The id "desk-1" gives "alert-monitor-desk-1". run() passes this to the setup and then consumes
// from the name it gets back, so the two are kept apart.
std::string AlertConsumer::queue_name() const { return fmt::format("alert-monitor-{}", consumer_id_); }

asio::awaitable<types::Result<void, ErrorChain>> AlertConsumer::run(EventSender events, ShutdownReceiver shutdown) {
    auto& log = consumer_log();
    const std::string consumer_name = queue_name();

    auto queue = co_await pool_->setup_fanout_with_unique_queue_ttl(exchange_, consumer_name, kAlertDlqTtlMs,
                                                                     kAlertQueueMessageTtlMs, kQueueNameAttempts);
    // There is no retry at this point; the loop below deals with failures once the queue has been
    // set up.
    if (!queue) {
        co_return types::unexpected(chain_of(queue.error()).context("Failed to setup fanout consumer queue"));
    }
    log.info("Consuming from queue: {}", *queue);
    start_binding_maintenance(*queue);

    for (;;) {
        if (shutdown.value()) {
            log.info("Shutdown requested, stopping consumer");
            co_return types::Result<void, ErrorChain>{};
        }

        auto stream = co_await consume_restoring_queue(*queue);
        if (!stream) {
            const std::string text = stream.error().to_string();
            log.error("Failed to connect consumer: {}", text);
            // A failed attempt sends Error and then Disconnected; a good one sends Connected and,
            // when the stream is lost, Disconnected. A shutdown seen while consuming returns
            // without Disconnected.
            co_await events.send(event::Error{text});
        } else {
            co_await events.send(event::Connected{});
            log.info("Connected to RabbitMQ, consuming from {}", *queue);
            const auto outcome = co_await consume_deliveries(*stream, events, shutdown);
            if (outcome == StreamOutcome::shutdown) co_return types::Result<void, ErrorChain>{};
        }

        co_await events.send(event::Disconnected{});
        asio::steady_timer backoff(co_await asio::this_coro::executor, timings_.reconnect_delay);
        // Whichever finishes first cancels the other. as_tuple returns the timer's error as a
        // value, so a cancelled wait does not throw. Index 0 is the timer, 1 the signal.
        const auto woken = co_await (backoff.async_wait(asio::as_tuple(asio::use_awaitable)) || shutdown.changed());
        if (woken.index() == 0) {
            log.info("Reconnecting to RabbitMQ...");
        } else if (shutdown.value()) {
            // changed() completes for any value sent, so the value decides: a sent false just cuts
            // the wait short and leads to the next attempt.
            co_return types::Result<void, ErrorChain>{};
        }
    }
}

// Consumes `queue`; when the broker no longer has it (non-durable queues do
// not survive a broker restart), declares it again under the same name with
// the same arguments and binding, and consumes at once.
asio::awaitable<types::Result<DeliveryStream, BrenvaltaError>> AlertConsumer::consume_restoring_queue(
    const std::string& queue) {
    auto stream = co_await pool_->consume(queue, queue_name(), prefetch_count_);
    // Other failures go back to run(), which reports them and waits before trying again.
    if (stream || !reports_queue_missing(stream.error())) co_return stream;

    consumer_log().warn("Queue {} no longer exists on the broker, declaring it again", queue);
    // Uses the same TTL constants as the setup in run(): a broker refuses to redeclare an existing
    // queue with other arguments, and the ".dlq" one may still be there.
    auto declared =
        co_await pool_->setup_queues_with_message_ttl(queue, queue + ".dlq", kAlertDlqTtlMs, kAlertQueueMessageTtlMs);
    if (!declared) co_return types::unexpected(std::move(declared).error());
    // A new queue has no binding to this exchange; without one, consuming would succeed but no
    // alert would arrive.
    auto bound = co_await pool_->bind_queue_to_exchange(queue, exchange_);
    if (!bound) co_return types::unexpected(std::move(bound).error());
    // Tried once more and no further: a second failure goes to run() like any other.
    co_return co_await pool_->consume(queue, queue_name(), prefetch_count_);
}

}  // namespace alert_monitor_core
