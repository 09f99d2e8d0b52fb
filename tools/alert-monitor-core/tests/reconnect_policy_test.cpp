#include "alert_monitor_core/roads/broker/reconnect_policy.hpp"

#include <gtest/gtest.h>

namespace alert_monitor_core {
namespace {

using namespace std::chrono_literals;

// A lost node must not cost the trader the back-off while another node can
// take over; with one node, or once every node failed, the back-off holds.
TEST(RetryDelay, AtOnceOnAnotherNodeBackOffOnceEveryNodeFailed) {
    const auto backoff = std::chrono::steady_clock::duration(5s);
    const struct {
        std::size_t nodes;
        std::size_t failures;
        bool at_once;
    } cases[] = {
        {1, 0, false},  // single node: consuming stopped, wait as ever
        {1, 1, false},
        {1, 7, false},
        {2, 0, true},   // consuming stopped: the next node at once
        {2, 1, true},   // the first retry failed: the other node at once
        {2, 2, false},  // both failed: back off
        {2, 9, false},  // and keep backing off until consuming works again
        {3, 2, true},
        {3, 3, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(retry_delay(c.nodes, c.failures, backoff), c.at_once ? std::chrono::steady_clock::duration::zero() : backoff)
            << c.nodes << " nodes, " << c.failures << " failures";
    }
}

}  // namespace
}  // namespace alert_monitor_core
