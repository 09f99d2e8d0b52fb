// Exchanges, bindings and queues with TTL against the local broker.

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "brenvalta_common/rabbitmq.hpp"
#include "support/broker.hpp"

namespace brenvalta_common {
namespace {

namespace asio = boost::asio;
using testing::LogCapture;
using testing::run;
using testing::unique_name;

// A whitelisted exchange that no other part of the system publishes to in tests.
constexpr const char* kBindExchange = "brenvalta.watchlist.commands";

amqp::QueueDeclareOptions passive() {
    amqp::QueueDeclareOptions options;
    options.passive = true;
    return options;
}

// A pool plus a second, independent connection for making faults and checks.
struct Broker {
    std::shared_ptr<RabbitMQPool> pool;
    std::optional<amqp::Connection> other;
    std::vector<std::string> queues;     // deleted at the end
    std::vector<std::string> exchanges;  // deleted at the end

    asio::awaitable<amqp::Channel> channel() {
        auto ch = co_await other->open_channel();
        if (!ch) throw std::runtime_error(ch.error().message);
        co_return std::move(*ch);
    }
    asio::awaitable<std::optional<amqp::QueueDeclareOk>> probe(std::string queue) {
        auto ch = co_await channel();
        const auto options = passive();
        auto ok = co_await ch.queue_declare(std::move(queue), options);
        if (!ok) co_return std::nullopt;
        co_return *ok;
    }
    asio::awaitable<void> cleanup() {
        for (const auto& q : queues) {
            auto ch = co_await channel();
            (void)co_await ch.queue_delete(q);
        }
        for (const auto& e : exchanges) {
            auto ch = co_await channel();
            (void)co_await ch.exchange_delete(e);
        }
    }
};

asio::awaitable<Broker> connect() {
    Broker b;
    auto pool = co_await RabbitMQPool::create(PoolConfig{testing::broker_url(), 1});
    if (!pool) throw std::runtime_error(pool.error().to_string());
    b.pool = std::move(*pool);
    auto other = co_await amqp::Connection::open(testing::broker_url());
    if (!other) throw std::runtime_error(other.error().message);
    b.other.emplace(std::move(*other));
    co_return b;
}

// Publishes through `exchange` and reports whether `queue` received it.
asio::awaitable<bool> routes_to(Broker& b, const std::string& exchange, const std::string& queue) {
    auto before = co_await b.probe(queue);
    if (!before) co_return false;
    auto ch = co_await b.channel();
    CO_ASSERT(co_await ch.basic_publish(exchange, "", "ping"));
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (int i = 0; i < 100; ++i) {
        auto now = co_await b.probe(queue);
        if (now && now->message_count > before->message_count) co_return true;
        timer.expires_after(std::chrono::milliseconds(20));
        co_await timer.async_wait(asio::use_awaitable);
    }
    co_return false;
}

// ------------------------------------------------------------------ exchanges and bindings

TEST(Bindings, WhitelistRefusesBeforeAnythingIsSent) {
    run([]() -> asio::awaitable<void> {
        auto b = co_await connect();
        LogCapture logs;
        for (std::string exchange : {"Brenvalta.alerts.evaluated", "", "brenvalta.alerts.evaluated.other"}) {
            auto refused = co_await b.pool->bind_queue_to_exchange("any", exchange);
            CO_ASSERT(!refused);
            EXPECT_EQ(refused.error().to_string(),
                      "RabbitMQ error: Unknown exchange '" + exchange +
                          "'. Exchange must be declared in KNOWN_EXCHANGES whitelist (common/src/rabbitmq). Known "
                          "exchanges: brenvalta.api.commands, brenvalta.alerts, brenvalta.alerts.enriched, "
                          "brenvalta.alerts.evaluated, brenvalta.bars, brenvalta.candles, brenvalta.config.updates, "
                          "brenvalta.market-data, brenvalta.news, brenvalta.news.context, brenvalta.pattern-alerts, "
                          "brenvalta.universe.updates, brenvalta.volume-acceleration, brenvalta.watchlist.commands");
        }
        EXPECT_TRUE(logs.lines().empty());  // no declaration, no channel repair: nothing reached the broker
    }());
}

TEST(Bindings, DeclaringTwiceSucceedsAndAMismatchedExchangeIsReported) {
    run([]() -> asio::awaitable<void> {
        auto b = co_await connect();
        auto exchange = unique_name("h3.fanout");  // outside the whitelist: declaring does not check it
        b.exchanges = {exchange};
        LogCapture logs;
        CO_ASSERT(co_await b.pool->setup_fanout_exchange(exchange));
        CO_ASSERT(co_await b.pool->setup_fanout_exchange(exchange));
        EXPECT_EQ(logs.messages("info"), (std::vector<std::string>(2, "Declared fanout exchange: " + exchange)));

        auto direct = unique_name("h3.direct");
        b.exchanges.push_back(direct);
        auto ch = co_await b.channel();
        CO_ASSERT(co_await ch.exchange_declare(direct, "direct", true));
        auto mismatch = co_await b.pool->setup_fanout_exchange(direct);
        CO_ASSERT(!mismatch);
        const std::string text = mismatch.error().to_string();
        EXPECT_EQ(text.rfind("RabbitMQ error: Failed to declare fanout exchange " + direct +
                                 ": 406 PRECONDITION_FAILED - inequivalent arg 'type'",
                             0),
                  0u)
            << text;
        co_await b.cleanup();
    }());
}

TEST(Bindings, BindConnectsTheQueueToTheExchange) {
    run([]() -> asio::awaitable<void> {
        auto b = co_await connect();
        auto queue = unique_name("h3.bound");
        b.queues = {queue};
        auto ch = co_await b.channel();
        CO_ASSERT(co_await ch.queue_declare(queue, {}));
        LogCapture logs;
        CO_ASSERT(co_await b.pool->bind_queue_to_exchange(queue, kBindExchange));
        EXPECT_EQ(logs.messages("info"),
                  (std::vector<std::string>{std::string("Declared fanout exchange: ") + kBindExchange,
                                            "Bound queue " + queue + " to exchange " + kBindExchange}));
        EXPECT_TRUE(co_await routes_to(b, kBindExchange, queue));

        auto missing = unique_name("h3.nobody");
        auto refused = co_await b.pool->bind_queue_to_exchange(missing, kBindExchange);
        CO_ASSERT(!refused);
        EXPECT_EQ(refused.error().to_string(), "RabbitMQ error: Failed to bind queue " + missing + " to exchange " +
                                                   kBindExchange + ": 404 NOT_FOUND - no queue '" + missing +
                                                   "' in vhost '/'");
        co_await b.cleanup();
    }());
}

TEST(Bindings, EnsureBindingVerifiesRecreatesTheExchangeAndReportsAMissingQueue) {
    run([]() -> asio::awaitable<void> {
        auto b = co_await connect();
        auto exchange = unique_name("h3.ensure");
        auto queue = unique_name("h3.ensured");
        b.queues = {queue};
        b.exchanges = {exchange};
        auto ch = co_await b.channel();
        CO_ASSERT(co_await ch.queue_declare(queue, {}));
        CO_ASSERT(co_await b.pool->setup_fanout_exchange(exchange));

        {  // intact: one bind, logged at DEBUG only
            LogCapture logs;
            CO_ASSERT(co_await b.pool->ensure_fanout_binding(queue, exchange));
            EXPECT_EQ(logs.lines(), std::vector<std::string>{"debug|Verified binding: queue " + queue +
                                                             " -> exchange " + exchange});
            EXPECT_TRUE(co_await routes_to(b, exchange, queue));
        }
        {  // the exchange was deleted by someone else
            auto admin = co_await b.channel();
            CO_ASSERT(co_await admin.exchange_delete(exchange));
            LogCapture logs;
            CO_ASSERT(co_await b.pool->ensure_fanout_binding(queue, exchange));
            EXPECT_EQ(logs.messages("info"),
                      (std::vector<std::string>{
                          "Exchange " + exchange + " not found while binding queue " + queue + ", re-creating exchange",
                          "Declared fanout exchange: " + exchange,
                          "Re-established binding: queue " + queue + " -> exchange " + exchange}));
            EXPECT_TRUE(co_await routes_to(b, exchange, queue));
        }
        {  // the queue was deleted: the exchange is re-declared, the queue stays absent
            auto admin = co_await b.channel();
            CO_ASSERT(co_await admin.queue_delete(queue));
            auto failed = co_await b.pool->ensure_fanout_binding(queue, exchange);
            CO_ASSERT(!failed);
            EXPECT_EQ(failed.error().to_string(), "RabbitMQ error: Failed to bind queue " + queue + " to exchange " +
                                                      exchange + " after re-creating: 404 NOT_FOUND - no queue '" +
                                                      queue + "' in vhost '/'");
            EXPECT_FALSE(co_await b.probe(queue));
        }
        co_await b.cleanup();
    }());
}

}  // namespace
}  // namespace brenvalta_common
