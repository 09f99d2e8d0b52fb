#include "alert_monitor_core/roads/broker/source.hpp"

#include <chrono>
#include <memory>
#include <utility>

#include "alert_monitor_core/roads/broker/consumer.hpp"
#include "roads/program_log.hpp"

namespace alert_monitor_core::sources {

namespace asio = boost::asio;

namespace {

// The consumer identifier of the program; the queue is found from
// "alert-monitor-terminal".
constexpr const char* kBrokerConsumerId = "terminal";

asio::awaitable<void> run_consumer(std::shared_ptr<AlertConsumer> consumer, SourceOutlet outlet,
                                   ShutdownReceiver shutdown) {
    const SourceSink sink = outlet.sink;
    auto finished = co_await consumer->run(std::move(outlet), std::move(shutdown));
    // A consumer that gives up ends the program with its error.
    if (!finished) {
        program_log()->error("Alert consumer stopped: {}", finished.error().text());
        co_await sink(SourceState{state::Failed{std::move(finished).error()}});
    }
}

asio::awaitable<types::Result<SourceTask, ErrorChain>> prepare(RabbitMQConfig settings) {
    const ConsumerTimings timings{.heartbeat_secs = settings.heartbeat_secs,
                                  .rpc_timeout_secs = settings.rpc_timeout_secs,
                                  .probe_quiet = std::chrono::seconds(settings.probe_secs)};
    auto created = co_await AlertConsumer::create(settings.url, settings.alerts_exchange, kBrokerConsumerId,
                                                  settings.prefetch_count, timings, settings.queue_type);
    if (!created) {
        auto error = std::move(created).error().context("Failed to create alert consumer");
        // The terminal shows this once; the log keeps it.
        program_log()->error("{}", error.text());
        co_return types::unexpected(std::move(error));
    }
    program_log()->info("Consumer created for queue: {}", created->queue_name());

    auto consumer = std::make_shared<AlertConsumer>(std::move(created).value());
    // The task owns the consumer: the preparing closure may be gone before it runs.
    co_return SourceTask([consumer](SourceOutlet outlet, ShutdownReceiver shutdown) {
        return run_consumer(consumer, std::move(outlet), std::move(shutdown));
    });
}

}  // namespace

types::Result<Source, ErrorChain> open_road(const BrokerPlan& plan) {
    const RabbitMQConfig& settings = plan.settings;
    // An absent [rabbitmq] table leaves the exchange unnamed, and the broker
    // refuses the default exchange: say so before connecting.
    if (settings.alerts_exchange.empty()) {
        return types::unexpected(
            ErrorChain("rabbitmq.alerts_exchange is empty: the configuration has no [rabbitmq] table; add one with "
                       "alerts_exchange = \"brenvalta.alerts.evaluated\"")
                .context("Failed to create alert consumer"));
    }
    // The pool tries the nodes in order: the first is the one being connected to.
    std::string first_node = brenvalta_common::node_address(brenvalta_common::split_node_urls(settings.url).front());
    return Source{
        .road = "broker",
        .initial = state::Connecting{first_node},
        .prepare = [settings] { return prepare(settings); },
    };
}

}  // namespace alert_monitor_core::sources
