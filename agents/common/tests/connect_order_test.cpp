/*
 * Pins down how a reconnection picks its next node: connect_order turns a starting index and one
 * suspect flag per node into a visiting order, and blames_node tells which connection failures
 * count against the node.
 */
#include <gtest/gtest.h>

#include "brenvalta_common/rabbitmq.hpp"

namespace brenvalta_common {
namespace {

// Which node a reconnection tries first decides whether a failover waits for
// a dead node's timeouts.
TEST(ConnectOrder, NextNodeFirstAndNodesJustSeenFailingLast) {
    const struct {
        const char* what;
        // The round robin starts at this index and wraps around. Starting at 2 with suspects
        // {true, false, true}, the plain walk is 2, 0, 1; moving the suspects behind the others
        // without reordering either group gives 1, 2, 0.
        std::size_t first;
        std::vector<bool> suspect;
        std::vector<std::size_t> order;
    } cases[] = {
        {"one node", 0, {false}, {0}},
        {"one node that failed is still tried", 0, {true}, {0}},
        {"two nodes, round robin from the next", 1, {false, false}, {1, 0}},
        {"the lost node goes last", 0, {true, false}, {1, 0}},
        {"a node that only timed out a command keeps its turn", 1, {true, false}, {1, 0}},
        {"three nodes, one lost", 1, {false, true, false}, {2, 0, 1}},
        {"three nodes, two lost, round robin among each group", 2, {true, false, true}, {1, 2, 0}},
        {"every node lost: plain round robin", 2, {true, true, true}, {2, 0, 1}},
    };
    for (const auto& c : cases) {
        // Each result holds every index once, so a suspect is postponed but never skipped.
        EXPECT_EQ(connect_order(c.first, c.suspect), c.order) << c.what;
    }
}

TEST(ConnectOrder, ANodeThatWentAwayOrFrozeIsSuspectedNotOneThatTimedOutACommand) {
    using amqp::ConnectionFailure;
    EXPECT_TRUE(blames_node(ConnectionFailure::lost));
    EXPECT_TRUE(blames_node(ConnectionFailure::unreachable));
    EXPECT_TRUE(blames_node(ConnectionFailure::silent));
    EXPECT_FALSE(blames_node(ConnectionFailure::no_answer));
    EXPECT_FALSE(blames_node(ConnectionFailure::login_refused));
    EXPECT_FALSE(blames_node(ConnectionFailure::none));
}

}  // namespace
}  // namespace brenvalta_common
