// The channel pool against the local broker: creation, round robin, slot
// repair and reconnection after real broker faults.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "brenvalta_common/rabbitmq.hpp"
#include "support/broker.hpp"

namespace brenvalta_common {
namespace {

namespace asio = boost::asio;
using testing::LogCapture;
using testing::run;

asio::awaitable<std::shared_ptr<RabbitMQPool>> make_pool(std::string url, std::size_t size = 1) {
    auto pool = co_await RabbitMQPool::create(PoolConfig{std::move(url), size});
    if (!pool) throw std::runtime_error(pool.error().to_string());
    co_return std::move(*pool);
}

// The broker closes every connection of the vhost; returns once the pool's
// connection is seen dead (a channel of it closed).
asio::awaitable<void> drop_connections(RabbitMQPool& pool, const testing::TestVhost& vhost) {
    auto witness = co_await pool.get_healthy_channel();
    CO_ASSERT(witness);
    vhost.close_all_connections();
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (witness->is_open()) {
        timer.expires_after(std::chrono::milliseconds(20));
        co_await timer.async_wait(asio::use_awaitable);
    }
}

TEST(RabbitMQPoolCreate, RefusesZeroSlotsAndUnreachableBrokers) {
    run([]() -> asio::awaitable<void> {
        auto empty = co_await RabbitMQPool::create(PoolConfig{testing::broker_url(), 0});
        CO_ASSERT(!empty);
        EXPECT_EQ(empty.error().to_string(),
                  "RabbitMQ error: Invalid pool size 0: the pool needs at least one channel");

        LogCapture logs;
        auto unreachable = co_await RabbitMQPool::create(PoolConfig{"amqp://guest:secret@127.0.0.1:1/%2f", 1});
        CO_ASSERT(!unreachable);
        EXPECT_EQ(unreachable.error().to_string().rfind("RabbitMQ error: Failed to connect: cannot connect to "
                                                        "127.0.0.1:1",
                                                        0),
                  0u)
            << unreachable.error().to_string();
        EXPECT_EQ(logs.lines(),
                  std::vector<std::string>{"info|Connecting to RabbitMQ: amqp://guest:****@127.0.0.1:1/%2f"});
    }());
}

TEST(RabbitMQPoolCreate, OpensEverySlotAndVisitsThemRoundRobin) {
    run([]() -> asio::awaitable<void> {
        LogCapture logs;
        auto pool = co_await make_pool(testing::broker_url(), 3);
        EXPECT_EQ(logs.lines(),
                  (std::vector<std::string>{"info|Connecting to RabbitMQ: amqp://guest:****@localhost:5672/%2f",
                                            "info|Connected to RabbitMQ", "debug|Created channel 0",
                                            "debug|Created channel 1", "debug|Created channel 2"}));
        std::vector<std::size_t> visited;
        for (int i = 0; i < 7; ++i) visited.push_back(pool->next_channel_index());
        EXPECT_EQ(visited, (std::vector<std::size_t>{0, 1, 2, 0, 1, 2, 0}));
    }());
}

TEST(RabbitMQPool, EveryRequestGetsAChannelOfItsOwn) {
    run([]() -> asio::awaitable<void> {
        auto pool = co_await make_pool(testing::broker_url());
        LogCapture logs;
        auto first = co_await pool->get_healthy_channel();
        auto second = co_await pool->get_healthy_channel();
        CO_ASSERT(first && second);
        EXPECT_NE(first->number(), second->number());

        // A refused command closes the caller's channel, not the pool's slot.
        amqp::QueueDeclareOptions passive;
        passive.passive = true;
        auto refused = co_await first->queue_declare(testing::unique_name("h3.absent"), passive);
        CO_ASSERT(!refused);
        EXPECT_FALSE(first->is_open());
        auto third = co_await pool->get_healthy_channel();
        CO_ASSERT(third);
        EXPECT_TRUE(third->is_open());
        EXPECT_TRUE(logs.lines().empty());
    }());
}

TEST(RabbitMQPoolRepair, ReconnectsAndReplacesTheSlotOnceWhenTheBrokerDroppedUs) {
    testing::TestVhost vhost;
    run(
        [&]() -> asio::awaitable<void> {
            auto pool = co_await make_pool(vhost.url());
            co_await drop_connections(*pool, vhost);

            LogCapture logs;
            // Two requests at once find the same dead connection and closed slot.
            using namespace asio::experimental::awaitable_operators;
            auto [a, b] = co_await (pool->get_healthy_channel() && pool->get_healthy_channel());
            CO_ASSERT(a && b);
            EXPECT_TRUE(a->is_open());
            EXPECT_TRUE(b->is_open());
            EXPECT_EQ(logs.lines(),
                      (std::vector<std::string>{"warning|RabbitMQ connection is dead, attempting to reconnect...",
                                                "info|Connecting to RabbitMQ: " + mask_url_password(vhost.url()),
                                                "info|Successfully reconnected to RabbitMQ",
                                                "warning|Replaced closed channel in pool slot 0 with new channel"}));

            auto after = co_await pool->get_healthy_channel();
            CO_ASSERT(after);
            EXPECT_EQ(logs.lines().size(), 4u);  // healthy again: nothing more logged
        }(),
        2);
}

TEST(RabbitMQPoolRepair, FailsWhileTheBrokerRefusesAndRecoversAfterwards) {
    testing::TestVhost vhost;
    run([&]() -> asio::awaitable<void> {
        auto pool = co_await make_pool(vhost.url());
        vhost.refuse_guest();
        co_await drop_connections(*pool, vhost);

        LogCapture logs;
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto refused = co_await pool->get_healthy_channel();
            CO_ASSERT(!refused);
            const std::string text = refused.error().to_string();
            EXPECT_EQ(text.rfind("RabbitMQ error: Failed to create replacement channel for slot 0: RabbitMQ error: "
                                 "Failed to reconnect to RabbitMQ: login failed at localhost:5672: 530 NOT_ALLOWED",
                                 0),
                      0u)
                << text;
        }
        EXPECT_EQ(logs.messages("warning"),
                  (std::vector<std::string>(2, "RabbitMQ connection is dead, attempting to reconnect...")));

        vhost.admit_guest();
        auto repaired = co_await pool->get_healthy_channel();
        CO_ASSERT(repaired);
        EXPECT_TRUE(repaired->is_open());
        const std::string connecting = "Connecting to RabbitMQ: " + mask_url_password(vhost.url());
        EXPECT_EQ(logs.messages("info"), (std::vector<std::string>{connecting, connecting, connecting,
                                                                   "Successfully reconnected to RabbitMQ"}));
    }());
}

// Several nodes: the first that answers wins; a lost connection tries the
// next node first and goes once round all of them.
TEST(RabbitMQPoolNodes, ConnectsToTheFirstNodeThatAnswersAndGoesRoundOnLoss) {
    testing::TestVhost vhost;
    run([&]() -> asio::awaitable<void> {
        const std::string down = "amqp://guest:secret@127.0.0.1:1/%2f";
        const std::string refused = "RabbitMQ node unavailable: cannot connect to 127.0.0.1:1: Connection refused";
        const std::string connect_down = "info|Connecting to RabbitMQ: " + mask_url_password(down);
        const std::string connect_up = "info|Connecting to RabbitMQ: " + mask_url_password(vhost.url());

        LogCapture logs;
        auto pool = co_await make_pool(down + " , " + vhost.url());
        EXPECT_EQ(logs.lines(), (std::vector<std::string>{connect_down, "warning|" + refused, connect_up,
                                                          "info|Connected to RabbitMQ", "debug|Created channel 0"}));

        co_await drop_connections(*pool, vhost);
        LogCapture again;
        auto repaired = co_await pool->get_healthy_channel();
        CO_ASSERT(repaired);
        EXPECT_EQ(again.lines(),
                  (std::vector<std::string>{"warning|RabbitMQ connection is dead, attempting to reconnect...",
                                            connect_down, "warning|" + refused, connect_up,
                                            "info|Successfully reconnected to RabbitMQ",
                                            "warning|Replaced closed channel in pool slot 0 with new channel"}));

        // Nobody answers: one round, every node's reason, no password.
        PoolConfig none{down + "," + "amqp://guest:secret@127.0.0.1:2/%2f", 1};
        auto failed = co_await RabbitMQPool::create(std::move(none));
        CO_ASSERT(!failed);
        EXPECT_EQ(failed.error().to_string(),
                  "RabbitMQ error: Failed to connect: cannot connect to 127.0.0.1:1: Connection refused; "
                  "cannot connect to 127.0.0.1:2: Connection refused");
    }());
}

// The same broker under two names stands for two nodes of a cluster.
TEST(RabbitMQPoolNodes, NamesTheNodeItIsConnectedTo) {
    testing::TestVhost vhost;
    run([&]() -> asio::awaitable<void> {
        std::string other = vhost.url();
        other.replace(other.find("localhost"), 9, "127.0.0.1");
        auto pool = co_await make_pool(vhost.url() + "," + other);
        EXPECT_EQ(pool->current_node().to_string(), "localhost:5672");
        co_await drop_connections(*pool, vhost);
        CO_ASSERT(co_await pool->get_healthy_channel());
        EXPECT_EQ(pool->current_node().to_string(), "127.0.0.1:5672");
    }());
}

}  // namespace
}  // namespace brenvalta_common
