// The broker road's decisions that need no broker: when the liveness probe
// asks and gives up, and what a refused queue lock leads to.
#include <gtest/gtest.h>

#include "alert_monitor_core/roads/broker/consumer.hpp"
#include "roads/broker/liveness_probe.hpp"

namespace alert_monitor_core {
namespace {

using Action = LivenessProbe::Action;
using std::chrono::seconds;

TEST(LivenessProbe, AsksAfterQuietThenSilentThenGivesUp) {
    const LivenessProbe::Clock::time_point t0{};
    LivenessProbe probe(seconds(5), seconds(3), t0);
    EXPECT_EQ(probe.tick(t0 + seconds(4), 0), Action::none);
    EXPECT_EQ(probe.tick(t0 + seconds(5), 0), Action::probe);
    EXPECT_EQ(probe.tick(t0 + seconds(7), 0), Action::none);
    EXPECT_EQ(probe.tick(t0 + seconds(8), 0), Action::silent);
    EXPECT_EQ(probe.tick(t0 + seconds(10), 0), Action::none);
    EXPECT_EQ(probe.tick(t0 + seconds(11), 0), Action::give_up);
}

TEST(LivenessProbe, AnAnswerOrADeliveryKeepsTheFeedLive) {
    const LivenessProbe::Clock::time_point t0{};
    LivenessProbe probe(seconds(5), seconds(3), t0);
    // Deliveries keep coming: never a probe.
    for (int s = 1; s <= 20; ++s) {
        EXPECT_EQ(probe.heard(t0 + seconds(s)), Action::none);
        EXPECT_EQ(probe.tick(t0 + seconds(s), 0), Action::none);
    }
    // A quiet market: the probe is answered, the next one comes a quiet period later.
    EXPECT_EQ(probe.tick(t0 + seconds(25), 7), Action::probe);
    EXPECT_EQ(probe.tick(t0 + seconds(26), 8), Action::none);
    EXPECT_EQ(probe.tick(t0 + seconds(30), 8), Action::none);
    EXPECT_EQ(probe.tick(t0 + seconds(31), 8), Action::probe);
    // Silent, then answered late: live again.
    EXPECT_EQ(probe.tick(t0 + seconds(34), 8), Action::silent);
    EXPECT_EQ(probe.tick(t0 + seconds(35), 9), Action::answered);
    // Silent, then a delivery: live again.
    EXPECT_EQ(probe.tick(t0 + seconds(40), 9), Action::probe);
    EXPECT_EQ(probe.tick(t0 + seconds(43), 9), Action::silent);
    EXPECT_EQ(probe.heard(t0 + seconds(44)), Action::answered);
    EXPECT_EQ(probe.tick(t0 + seconds(48), 9), Action::none);
}

TEST(LivenessProbe, ZeroQuietNeverAsks) {
    const LivenessProbe::Clock::time_point t0{};
    LivenessProbe probe(seconds(0), seconds(3), t0);
    EXPECT_EQ(probe.tick(t0 + seconds(3600), 0), Action::none);
}

TEST(QueueLock, RefusedMeansWaitThenTheNextNameUnlessTheFrozenConnectionHoldsAQuorumQueue) {
    using brenvalta_common::QueueType;
    const struct {
        QueueType type;
        bool left_unanswering_node;
        bool may_wait;
        LockRefused expected;
    } cases[] = {
        // A node that went away: its connection's lock goes a moment later.
        {QueueType::classic, false, true, LockRefused::wait},
        {QueueType::quorum, false, true, LockRefused::wait},
        // Still refused after the wait: another monitor holds it.
        {QueueType::classic, false, false, LockRefused::next_name},
        {QueueType::quorum, false, false, LockRefused::next_name},
        // A frozen node holds it for a minute: a classic queue is there too.
        {QueueType::classic, true, true, LockRefused::next_name},
        {QueueType::quorum, true, true, LockRefused::consume_unlocked},
        {QueueType::quorum, true, false, LockRefused::consume_unlocked},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(on_lock_refused(c.type, c.left_unanswering_node, c.may_wait), c.expected)
            << static_cast<int>(c.type) << " " << c.left_unanswering_node << " " << c.may_wait;
    }
}

}  // namespace
}  // namespace alert_monitor_core
