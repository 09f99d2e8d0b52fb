#include "rabbitmq_topology.hpp"

#include <gtest/gtest.h>

namespace brenvalta_common::topology {
namespace {

TEST(KnownExchanges, OnlyExactNamesPass) {
    EXPECT_TRUE(is_known_exchange("brenvalta.alerts.evaluated"));
    EXPECT_TRUE(is_known_exchange("brenvalta.watchlist.commands"));
    for (const char* name : {"", "Brenvalta.alerts.evaluated", "brenvalta.alerts.evaluated ", "brenvalta.alerts.eval",
                             "brenvalta.alerts.evaluated.x", "amq.fanout"}) {
        EXPECT_FALSE(is_known_exchange(name)) << "'" << name << "'";
    }
}

TEST(KnownExchanges, RefusalNamesTheExchangeAndListsAllFourteenInOrder) {
    EXPECT_EQ(unknown_exchange_message("Brenvalta.alerts"),
              "Unknown exchange 'Brenvalta.alerts'. Exchange must be declared in KNOWN_EXCHANGES whitelist "
              "(common/src/rabbitmq). Known exchanges: brenvalta.api.commands, brenvalta.alerts, "
              "brenvalta.alerts.enriched, brenvalta.alerts.evaluated, brenvalta.bars, brenvalta.candles, "
              "brenvalta.config.updates, brenvalta.market-data, brenvalta.news, brenvalta.news.context, "
              "brenvalta.pattern-alerts, brenvalta.universe.updates, brenvalta.volume-acceleration, "
              "brenvalta.watchlist.commands");
    EXPECT_EQ(unknown_exchange_message("").rfind("Unknown exchange ''. ", 0), 0u);
}

TEST(QueueArguments, MainQueueDeadLettersToItsDlqThroughTheDefaultExchange) {
    auto table = queue_arguments("q.dlq", 5000);
    ASSERT_EQ(table.entries.size(), 3u);
    EXPECT_EQ(table.entries[0].first, "x-dead-letter-exchange");
    EXPECT_EQ(std::get<std::string>(table.entries[0].second), "");
    EXPECT_EQ(table.entries[1].first, "x-dead-letter-routing-key");
    EXPECT_EQ(std::get<std::string>(table.entries[1].second), "q.dlq");
    EXPECT_EQ(table.entries[2].first, "x-message-ttl");
    EXPECT_EQ(std::get<std::int64_t>(table.entries[2].second), 5000);  // 'l': signed 64-bit

    auto dlq = dlq_arguments(60000);
    ASSERT_EQ(dlq.entries.size(), 1u);
    EXPECT_EQ(dlq.entries[0].first, "x-message-ttl");
    EXPECT_EQ(std::get<std::int64_t>(dlq.entries[0].second), 60000);
}

// A quorum queue keeps the TTL and dead-lettering and adds its type; it must be durable.
TEST(QueueArguments, QuorumQueuesAreTypedAndDurable) {
    for (const auto& table : {queue_arguments("q.dlq", 5000, QueueType::quorum), dlq_arguments(60000, QueueType::quorum)}) {
        ASSERT_FALSE(table.entries.empty());
        EXPECT_EQ(table.entries.back().first, "x-queue-type");
        EXPECT_EQ(std::get<std::string>(table.entries.back().second), "quorum");
        EXPECT_TRUE(declaration(table, QueueType::quorum).durable);
    }
    EXPECT_EQ(queue_arguments("q.dlq", 5000, QueueType::quorum).entries.size(), 4u);
    EXPECT_FALSE(declaration(queue_arguments("q.dlq", 5000), QueueType::classic).durable);
}

TEST(QueueArguments, TtlBeyond32BitsStaysIntact) {
    auto table = dlq_arguments(std::uint64_t{1} << 40);
    EXPECT_EQ(std::get<std::int64_t>(table.entries[0].second), std::int64_t{1} << 40);
}

}  // namespace
}  // namespace brenvalta_common::topology
