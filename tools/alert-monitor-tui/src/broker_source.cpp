/*
 * Makes alert sources fed by a message broker, in two stages. Calling the source runs prepare,
 * which creates the consumer and hands a failure back as a value; the task it returns on success
 * then runs that consumer with the event sender and shutdown receiver it is given. Both stages log
 * why they failed, and the consumer lives as long as a task or a run still holds it.
 */
#include "alert_monitor_tui/broker_source.hpp"

#include <memory>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "alert_monitor_core/consumer.hpp"
#include "alert_monitor_tui/logging.hpp"
#include "brenvalta_common/log.hpp"

namespace alert_monitor_tui {

namespace asio = boost::asio;
using alert_monitor_core::AlertConsumer;
using alert_monitor_core::ErrorChain;
using alert_monitor_core::EventSender;
using alert_monitor_core::ShutdownReceiver;

namespace {

auto logger() { return brenvalta_common::log::get(kLogTarget); }

// The consumer comes by value, so the coroutine's own frame keeps it alive across the wait, even
// once the task that started it is gone.
asio::awaitable<void> run_consumer(std::shared_ptr<AlertConsumer> consumer, EventSender events,
                                   ShutdownReceiver shutdown) {
    auto finished = co_await consumer->run(std::move(events), std::move(shutdown));
    // The screen only shows that the feed stopped; the log keeps the reason.
    if (!finished) {
        logger()->error("Alert consumer stopped: {}", fmt::join(finished.error().messages, ": "));
    }
}

asio::awaitable<types::Result<SourceTask, ErrorChain>> prepare(alert_monitor_core::RabbitMQConfig settings) {
    auto created = co_await AlertConsumer::create(
        settings.url, settings.alerts_exchange, kBrokerConsumerId, settings.prefetch_count,
        {.heartbeat_secs = settings.heartbeat_secs, .rpc_timeout_secs = settings.rpc_timeout_secs},
        settings.queue_type);
    if (!created) {
        // The context goes on before logging, so the log and the caller get the same chain of
        // messages.
        auto error = std::move(created).error().context("Failed to create alert consumer");
        // The terminal shows this once; the log keeps it.
        logger()->error("{}", fmt::join(error.messages, ": "));
        co_return types::unexpected(std::move(error));
    }
    logger()->info("Consumer created for queue: {}", created->queue_name());

    auto consumer = std::make_shared<AlertConsumer>(std::move(created).value());
    // The task owns the consumer: the preparing closure may be gone before it runs.
    co_return SourceTask([consumer](EventSender events, ShutdownReceiver shutdown) {
        return run_consumer(consumer, std::move(events), std::move(shutdown));
    });
}

}  // namespace

// Each call copies the settings into its own coroutine, so the source can be called again and then
// creates a new consumer.
AlertSource broker_source(alert_monitor_core::RabbitMQConfig settings) {
    return [settings = std::move(settings)] { return prepare(settings); };
}

}  // namespace alert_monitor_tui
