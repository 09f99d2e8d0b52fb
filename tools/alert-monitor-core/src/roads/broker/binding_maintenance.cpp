#include <chrono>
#include <memory>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "alert_monitor_core/roads/broker/consumer.hpp"
#include "roads/broker/log.hpp"
#include "types/safe_text.hpp"

namespace alert_monitor_core {

namespace asio = boost::asio;
using brenvalta_common::RabbitMQPool;

namespace {

// Ticks at once, then every `period`; ticks missed while a check ran long
// follow one right after another until the schedule is met again. Ends once
// `stopped` is set (the consumer moved to another queue). A queue that
// expires once unused (`renew`) is declared again at each tick, with its
// dead-letter queue, which nothing else uses.
asio::awaitable<void> maintain_binding(std::shared_ptr<RabbitMQPool> pool, std::string queue, std::string exchange,
                                       std::chrono::steady_clock::duration period,
                                       std::shared_ptr<std::atomic<bool>> stopped, bool renew) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    auto next_tick = std::chrono::steady_clock::now();
    for (;;) {
        timer.expires_at(next_tick);
        auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        if (ec || *stopped) co_return;  // the runtime is shutting down, or the queue is no longer ours
        next_tick += period;
        if (renew) {
            auto renewed = co_await pool->setup_queues_with_message_ttl(queue, queue + ".dlq", kAlertDlqTtlMs,
                                                                        kAlertQueueMessageTtlMs,
                                                                        brenvalta_common::kFallbackQueueExpiryMs);
            if (!renewed) {
                consumer_log().warn("Failed to renew queue {}: {}", queue,
                                    types::quote_for_log(renewed.error().to_string()));
            }
        }
        auto bound = co_await pool->ensure_fanout_binding(queue, exchange);
        if (!bound) {
            consumer_log().warn("Failed to verify binding {} -> {}: {}", queue, exchange,
                                types::quote_for_log(bound.error().to_string()));
        }
    }
}

}  // namespace

void AlertConsumer::start_binding_maintenance(std::string queue) {
    if (maintenance_stopped_) *maintenance_stopped_ = true;
    maintenance_stopped_ = std::make_shared<std::atomic<bool>>(false);
    const bool renew = is_fallback(queue);
    asio::co_spawn(executor_,
                   maintain_binding(pool_, std::move(queue), exchange_, timings_.binding_check_period,
                                    maintenance_stopped_, renew),
                   asio::detached);
    consumer_log().info("Started periodic binding maintenance task (every 5 minutes)");
}

}  // namespace alert_monitor_core
