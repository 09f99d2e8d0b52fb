// Queues with TTL and dead-lettering, the unique-queue search and consuming,
// against the local broker.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <cstdio>

#include "brenvalta_common/rabbitmq.hpp"
#include "rabbitmq_topology.hpp"
#include "support/broker.hpp"

namespace brenvalta_common {
namespace {

namespace asio = boost::asio;
using testing::LogCapture;
using testing::run;
using testing::unique_name;

// Whitelisted, and not used by the rest of the system's tests.
const std::string kExchange = "brenvalta.pattern-alerts";
constexpr std::uint64_t kTtl = 5000;
constexpr std::uint64_t kDlqTtl = 60000;

struct Family {
    std::string base = unique_name("h3-monitor");
    std::string queue(int suffix = 0) const {
        return suffix == 0 ? kExchange + "." + base : kExchange + "." + base + "-" + std::to_string(suffix);
    }
};

struct Broker {
    std::shared_ptr<RabbitMQPool> pool;
    std::optional<amqp::Connection> other;
    std::vector<amqp::DeliveryStream> consumers;  // other consumers, kept alive
    std::vector<std::string> queues;

    asio::awaitable<amqp::Channel> channel() {
        auto ch = co_await other->open_channel();
        if (!ch) throw std::runtime_error(ch.error().message);
        co_return std::move(*ch);
    }
    asio::awaitable<std::optional<amqp::QueueDeclareOk>> probe(std::string queue) {
        auto ch = co_await channel();
        amqp::QueueDeclareOptions options;
        options.passive = true;
        auto ok = co_await ch.queue_declare(std::move(queue), options);
        if (!ok) co_return std::nullopt;
        co_return *ok;
    }
    // Declares `queue` (with `arguments`) and, when asked, a consumer on it.
    asio::awaitable<void> occupy(std::string queue, amqp::FieldTable arguments, bool consume) {
        queues.push_back(queue);
        queues.push_back(queue + ".dlq");
        auto ch = co_await channel();
        amqp::QueueDeclareOptions options;
        options.arguments = std::move(arguments);
        CO_ASSERT(co_await ch.queue_declare(queue, options));
        if (consume) {
            auto stream = co_await std::move(ch).basic_consume(queue, "h3-other");
            CO_ASSERT(stream);
            consumers.push_back(std::move(*stream));
        }
    }
    asio::awaitable<void> cleanup() {
        consumers.clear();
        for (const auto& q : queues) {
            auto ch = co_await channel();
            (void)co_await ch.queue_delete(q);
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

TEST(UniqueQueue, FreshFamilyCreatesTheBaseQueueWithItsDlqAndBindsIt) {
    Family f;
    run([&]() -> asio::awaitable<void> {
        auto b = co_await connect();
        const auto q = f.queue();
        b.queues = {q, q + ".dlq"};
        LogCapture logs;
        auto chosen = co_await b.pool->setup_fanout_with_unique_queue_ttl(kExchange, f.base, kDlqTtl, kTtl, 10);
        CO_ASSERT(chosen);
        EXPECT_EQ(*chosen, q);
        EXPECT_EQ(logs.messages("info"),
                  (std::vector<std::string>{
                      "Declared fanout exchange: " + kExchange, "Declared queue: " + q + " (message TTL: 5000ms)",
                      "Declared DLQ: " + q + ".dlq (TTL: 60000ms)", "Declared fanout exchange: " + kExchange,
                      "Bound queue " + q + " to exchange " + kExchange,
                      "Created new queue '" + q + "' for consumer '" + f.base + "' (message TTL: 5000ms)"}));

        // The arguments as the broker holds them.
        const std::string listed =
            testing::shell_output("rabbitmqctl list_queues -q name arguments 2>/dev/null | grep -F '" + f.base + "'");
        std::istringstream lines(listed);
        std::map<std::string, std::string> arguments;
        for (std::string line; std::getline(lines, line);) {
            auto tab = line.find('\t');
            if (tab != std::string::npos) arguments[line.substr(0, tab)] = line.substr(tab + 1);
        }
        EXPECT_EQ(arguments[q], "[{\"x-dead-letter-exchange\",[]},{\"x-dead-letter-routing-key\",\"" + q +
                                    ".dlq\"},{\"x-message-ttl\",5000}]")
            << listed;
        EXPECT_EQ(arguments[q + ".dlq"], "[{\"x-message-ttl\",60000}]") << listed;
        co_await b.cleanup();
    }());
}

TEST(UniqueQueue, SkipsCandidatesWithConsumersAndReusesOneWithout) {
    Family f;
    run([&]() -> asio::awaitable<void> {
        auto b = co_await connect();
        co_await b.occupy(f.queue(), topology::queue_arguments(f.queue() + ".dlq", kTtl), true);
        b.queues.push_back(f.queue(1));
        b.queues.push_back(f.queue(1) + ".dlq");
        {
            LogCapture logs;
            auto chosen = co_await b.pool->setup_fanout_with_unique_queue_ttl(kExchange, f.base, kDlqTtl, kTtl, 10);
            CO_ASSERT(chosen);
            EXPECT_EQ(*chosen, f.queue(1));
            EXPECT_EQ(logs.messages("debug").front(), "Queue '" + f.queue() + "' has 1 active consumers, trying next");
            EXPECT_EQ(logs.messages("info").back(),
                      "Created new queue '" + f.queue(1) + "' for consumer '" + f.base + "-1' (message TTL: 5000ms)");
        }
        {  // base-1 now exists without consumers: taken over with its messages
            auto ch = co_await b.channel();
            CO_ASSERT(co_await ch.basic_publish("", f.queue(1), "kept"));
            LogCapture logs;
            auto chosen = co_await b.pool->setup_fanout_with_unique_queue_ttl(kExchange, f.base, kDlqTtl, kTtl, 10);
            CO_ASSERT(chosen);
            EXPECT_EQ(*chosen, f.queue(1));
            auto info = logs.messages("info");
            EXPECT_NE(std::find(info.begin(), info.end(),
                                "Found available queue '" + f.queue(1) +
                                    "' (exists, 0 consumers) - ensuring queue/DLQ config is current"),
                      info.end());
            EXPECT_TRUE(logs.messages("warning").empty());
            auto probe = co_await b.probe(f.queue(1));
            CO_ASSERT(probe);
            EXPECT_EQ(probe->message_count, 1u);
        }
        co_await b.cleanup();
    }());
}

TEST(UniqueQueue, GivesUpWhenEveryCandidateIsTaken) {
    Family f;
    run([&]() -> asio::awaitable<void> {
        auto b = co_await connect();
        for (int i = 0; i < 3; ++i) co_await b.occupy(f.queue(i), {}, true);
        LogCapture logs;
        auto refused = co_await b.pool->setup_fanout_with_unique_queue_ttl(kExchange, f.base, kDlqTtl, kTtl, 3);
        CO_ASSERT(!refused);
        EXPECT_EQ(refused.error().to_string(),
                  "RabbitMQ error: Could not find available queue after 3 attempts (base: " + f.base + ")");
        EXPECT_EQ(logs.messages("debug").size(), 3u);

        auto single = co_await b.pool->setup_fanout_with_unique_queue_ttl(kExchange, f.base, kDlqTtl, kTtl, 0);
        CO_ASSERT(!single);
        EXPECT_EQ(single.error().to_string(),
                  "RabbitMQ error: Could not find available queue after 0 attempts (base: " + f.base + ")");
        co_await b.cleanup();
    }());
}

TEST(QueueWithTtl, ChangedTtlMigratesQueueAndDlq) {
    Family f;
    run([&]() -> asio::awaitable<void> {
        auto b = co_await connect();
        const auto q = f.queue();
        const auto dlq = q + ".dlq";
        co_await b.occupy(q, topology::queue_arguments(dlq, 1000), false);
        auto ch = co_await b.channel();
        const auto old_dlq = topology::dlq_arguments(1000);
        amqp::QueueDeclareOptions dlq_options;
        dlq_options.arguments = old_dlq;
        CO_ASSERT(co_await ch.queue_declare(dlq, dlq_options));
        CO_ASSERT(co_await ch.basic_publish("", q, "dropped by the migration"));

        LogCapture logs;
        auto chosen = co_await b.pool->setup_fanout_with_unique_queue_ttl(kExchange, f.base, kDlqTtl, kTtl, 10);
        CO_ASSERT(chosen);
        EXPECT_EQ(
            logs.messages("warning"),
            (std::vector<std::string>{"Queue " + q + " exists with different arguments, deleting and recreating...",
                                      "DLQ " + dlq + " exists with different arguments, deleting and recreating..."}));
        auto info = logs.messages("info");
        for (const std::string& line : {"Deleted queue: " + q, "Recreated queue: " + q + " with message TTL: 5000ms",
                                        "Deleted DLQ: " + dlq, "Recreated DLQ: " + dlq + " with TTL: 60000ms"}) {
            EXPECT_NE(std::find(info.begin(), info.end(), line), info.end()) << line;
        }
        auto probe = co_await b.probe(q);
        CO_ASSERT(probe);
        EXPECT_EQ(probe->message_count, 0u);

        // Now current: declaring again migrates nothing.
        LogCapture again;
        CO_ASSERT(co_await b.pool->setup_queues_with_message_ttl(q, dlq, kDlqTtl, kTtl));
        EXPECT_EQ(again.messages("info"), (std::vector<std::string>{"Declared queue: " + q + " (message TTL: 5000ms)",
                                                                    "Declared DLQ: " + dlq + " (TTL: 60000ms)"}));
        co_await b.cleanup();
    }());
}

TEST(QueueWithTtl, OtherRefusalsAreReportedWithoutMigrating) {
    run([]() -> asio::awaitable<void> {
        auto b = co_await connect();
        LogCapture logs;
        auto refused = co_await b.pool->setup_queues_with_message_ttl("amq.h3", "amq.h3.dlq", kDlqTtl, kTtl);
        CO_ASSERT(!refused);
        EXPECT_EQ(
            refused.error().to_string().rfind("RabbitMQ error: Failed to declare queue amq.h3: 403 ACCESS_REFUSED", 0),
            0u)
            << refused.error().to_string();
        EXPECT_TRUE(logs.messages("warning").empty());
    }());
}

TEST(Consume, StreamsDeliveriesFromTheBoundQueue) {
    Family f;
    run([&]() -> asio::awaitable<void> {
        auto b = co_await connect();
        const auto q = f.queue();
        b.queues = {q, q + ".dlq"};
        CO_ASSERT(co_await b.pool->setup_fanout_with_unique_queue_ttl(kExchange, f.base, kDlqTtl, kTtl, 10));

        LogCapture logs;
        auto stream = co_await b.pool->consume(q, f.base, 7);
        CO_ASSERT(stream);
        EXPECT_EQ(logs.messages("info"),
                  std::vector<std::string>{"Started consuming from queue: " + q + " (prefetch: 7)"});
        auto probe = co_await b.probe(q);
        CO_ASSERT(probe);
        EXPECT_EQ(probe->consumer_count, 1u);

        auto ch = co_await b.channel();
        CO_ASSERT(co_await ch.basic_publish(kExchange, "", "{\"hello\":1}"));
        auto item = co_await stream->next();
        auto* delivery = std::get_if<amqp::Delivery>(&item);
        CO_ASSERT(delivery != nullptr);
        EXPECT_EQ(delivery->body, "{\"hello\":1}");
        delivery->ack();

        auto missing = unique_name("h3.nothing");
        auto refused = co_await b.pool->consume(missing, "tag", 1);
        CO_ASSERT(!refused);
        EXPECT_EQ(refused.error().to_string(),
                  "RabbitMQ error: Failed to start consuming: 404 NOT_FOUND - no queue '" + missing + "' in vhost '/'");
        co_await b.cleanup();
    }());
}

}  // namespace
}  // namespace brenvalta_common

namespace brenvalta_common {
namespace {

// A quorum queue takes a second exclusive consumer, so a queue nobody consumes
// yet is not free while another connection holds its lock; the name the
// search makes for itself expires once unused.
// The broker's count, also after a missing queue closed the channel asked.
TEST(ConsumerCount, CountsTheQueuesConsumersAndNoneForAMissingQueue) {
    Family f;
    run([&]() -> asio::awaitable<void> {
        auto b = co_await connect();
        auto missing = co_await b.pool->consumer_count(f.queue());
        CO_ASSERT(missing);
        EXPECT_EQ(*missing, 0u);
        co_await b.occupy(f.queue(), {}, true);
        auto counted = co_await b.pool->consumer_count(f.queue());
        CO_ASSERT(counted);
        EXPECT_EQ(*counted, 1u);
        co_await b.cleanup();
    }());
}

TEST(UniqueQueue, ALockedQueueIsPassedOverAndTheSearchesOwnNameExpires) {
    Family f;
    run([&]() -> asio::awaitable<void> {
        auto a = co_await connect();
        auto b = co_await connect();
        b.queues = {f.queue(), f.queue() + ".dlq", f.queue(1), f.queue(1) + ".dlq"};
        auto first = co_await a.pool->setup_fanout_with_unique_queue_ttl(kExchange, f.base, kDlqTtl, kTtl, 10);
        CO_ASSERT(first);
        EXPECT_EQ(*first, f.queue());
        auto relocked = co_await a.pool->lock_queue(f.queue());
        EXPECT_TRUE(relocked) << "the holder's connection takes its lock again";

        LogCapture logs;
        auto second = co_await b.pool->setup_fanout_with_unique_queue_ttl(kExchange, f.base, kDlqTtl, kTtl, 10);
        CO_ASSERT(second);
        EXPECT_EQ(*second, f.queue(1));
        EXPECT_THAT(logs.messages("info"),
                    ::testing::Contains("Queue '" + f.queue() + "' is locked by another consumer, trying next"));
        auto refused = co_await b.pool->lock_queue(f.queue());
        CO_ASSERT(!refused);
        EXPECT_EQ(classify(refused.error().reply), Refusal::locked);

        // x-expires on both queues of the search's own name, none on the base's.
        for (const auto& [queue, arguments, expires] :
             {std::tuple{f.queue(1), topology::queue_arguments(f.queue(1) + ".dlq", kTtl), true},
              std::tuple{f.queue(1) + ".dlq", topology::dlq_arguments(kDlqTtl), true},
              std::tuple{f.queue(), topology::queue_arguments(f.queue() + ".dlq", kTtl), false}}) {
            auto ch = co_await b.channel();
            amqp::QueueDeclareOptions options;
            options.arguments = arguments;
            auto declared = co_await ch.queue_declare(queue, options);
            EXPECT_EQ(!declared, expires) << queue;
        }

        // The lock goes with its connection.
        a.pool.reset();
        a.other.reset();
        auto channel = co_await b.pool->get_healthy_channel();
        CO_ASSERT(channel);
        bool taken = false;
        for (int i = 0; i < 50 && !taken; ++i) {
            taken = static_cast<bool>(co_await b.pool->lock_queue(f.queue()));
            if (!taken) {
                asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(100));
                co_await pause.async_wait(asio::use_awaitable);
            }
        }
        EXPECT_TRUE(taken);
        co_await b.cleanup();
    }());
}

}  // namespace
}  // namespace brenvalta_common
