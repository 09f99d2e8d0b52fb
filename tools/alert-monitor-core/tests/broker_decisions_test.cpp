// The broker road's decisions that need no broker: when the liveness probe
// asks and gives up, and what a refused queue lock leads to.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "roads/broker/liveness_probe.hpp"
#include "roads/broker/queue_lock.hpp"

namespace alert_monitor_core {
namespace {

using Action = LivenessProbe::Action;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(LivenessProbe, AsksTwiceAfterQuietThenSilentThenGivesUp) {
    const LivenessProbe::Clock::time_point t0{};
    LivenessProbe probe(seconds(5), seconds(3), t0);
    EXPECT_EQ(probe.tick(t0 + seconds(4), 0), Action::none);
    EXPECT_EQ(probe.tick(t0 + seconds(5), 0), Action::probe);
    EXPECT_EQ(probe.tick(t0 + milliseconds(5750), 0), Action::none);
    EXPECT_EQ(probe.tick(t0 + seconds(6), 0), Action::probe);  // the second, close behind
    EXPECT_EQ(probe.tick(t0 + seconds(7), 0), Action::none);
    EXPECT_EQ(probe.tick(t0 + seconds(8), 0), Action::silent);
    EXPECT_EQ(probe.tick(t0 + milliseconds(8750), 0), Action::none);
    EXPECT_EQ(probe.tick(t0 + seconds(9), 0), Action::give_up);
    EXPECT_EQ(probe.give_up_after(), seconds(4));
    EXPECT_EQ(probe.tick(t0 + seconds(20), 0), Action::none);
}

TEST(LivenessProbe, ALateLookStillSaysSilentBeforeGivingUp) {
    const LivenessProbe::Clock::time_point t0{};
    LivenessProbe probe(seconds(5), seconds(3), t0);
    EXPECT_EQ(probe.tick(t0 + seconds(5), 0), Action::probe);
    EXPECT_EQ(probe.tick(t0 + seconds(30), 0), Action::probe);
    EXPECT_EQ(probe.tick(t0 + seconds(30), 0), Action::silent);
    EXPECT_EQ(probe.tick(t0 + seconds(30), 0), Action::give_up);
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
    EXPECT_EQ(probe.tick(t0 + milliseconds(25500), 8), Action::none);
    EXPECT_EQ(probe.tick(t0 + seconds(30), 8), Action::none);
    EXPECT_EQ(probe.tick(t0 + milliseconds(30500), 8), Action::probe);
    // Silent, then answered late: live again.
    EXPECT_EQ(probe.tick(t0 + milliseconds(31500), 8), Action::probe);
    EXPECT_EQ(probe.tick(t0 + milliseconds(33500), 8), Action::silent);
    EXPECT_EQ(probe.tick(t0 + seconds(34), 9), Action::answered);
    // Silent, then a delivery: live again.
    EXPECT_EQ(probe.tick(t0 + seconds(39), 9), Action::probe);
    EXPECT_EQ(probe.tick(t0 + seconds(40), 9), Action::probe);
    EXPECT_EQ(probe.tick(t0 + seconds(42), 9), Action::silent);
    EXPECT_EQ(probe.heard(t0 + seconds(42)), Action::answered);
    EXPECT_EQ(probe.tick(t0 + seconds(46), 9), Action::none);
}

TEST(LivenessProbe, ZeroQuietNeverAsks) {
    const LivenessProbe::Clock::time_point t0{};
    LivenessProbe probe(seconds(0), seconds(3), t0);
    EXPECT_EQ(probe.tick(t0 + seconds(3600), 0), Action::none);
}

TEST(QueueLock, ARefusedLockIsDecidedByTheConsumersCounted) {
    using brenvalta_common::QueueType;
    constexpr auto classic = QueueType::classic, quorum = QueueType::quorum;
    const struct {
        QueueType type;
        std::uint32_t consumers;
        bool left_behind;
        bool may_ask_again;
        LockRefused expected;
    } cases[] = {
        // Nobody consumes: a lost connection's lock, or a holder about to consume.
        {classic, 0, false, true, LockRefused::ask_again},
        {quorum, 0, true, true, LockRefused::ask_again},
        {classic, 0, false, false, LockRefused::consume_unlocked},
        {quorum, 0, false, false, LockRefused::consume_unlocked},
        // A quorum queue still counts the consumer a lost node took with it.
        {quorum, 1, true, true, LockRefused::ask_again},
        {quorum, 1, true, false, LockRefused::consume_unlocked},
        // Anyone else consuming: another monitor has the queue.
        {quorum, 2, true, true, LockRefused::next_name},
        {quorum, 1, false, true, LockRefused::next_name},
        {quorum, 1, false, false, LockRefused::next_name},
        // A classic queue drops a lost channel's consumer at once.
        {classic, 1, true, true, LockRefused::next_name},
        {classic, 1, true, false, LockRefused::next_name},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(on_lock_refused(c.type, c.consumers, c.left_behind, c.may_ask_again), c.expected)
            << static_cast<int>(c.type) << " " << c.consumers << " " << c.left_behind << " " << c.may_ask_again;
    }
}

// Counts seen in turn while consuming, and the first at which another
// consumer is taken to have the queue too (0: none).
TEST(QueueLock, AnotherConsumesOnceMoreConsumersAreCountedThanThisOneAndItsFormerOne) {
    using brenvalta_common::QueueType;
    const struct {
        QueueType type;
        bool left_behind;
        std::vector<std::uint32_t> counts;
        std::size_t other_at;  // 1-based; 0: never
    } cases[] = {
        {QueueType::quorum, true, {2, 2, 3}, 3},
        // The former one went when its node came back: one more is another.
        {QueueType::quorum, true, {2, 1, 2}, 3},
        // A count that failed (0) lowers nothing.
        {QueueType::quorum, true, {0, 2, 0, 2}, 0},
        {QueueType::quorum, false, {1, 1, 2}, 3},
        {QueueType::classic, true, {1, 1, 1}, 0},
        {QueueType::classic, true, {2}, 1},
    };
    for (const auto& c : cases) {
        OtherConsumerWatch watch(c.type, c.left_behind);
        std::size_t other_at = 0;
        for (std::size_t i = 0; i < c.counts.size() && other_at == 0; ++i) {
            if (watch.other_consumes(c.counts[i])) other_at = i + 1;
        }
        EXPECT_EQ(other_at, c.other_at) << static_cast<int>(c.type) << " " << c.left_behind << " " << ::testing::PrintToString(c.counts);
    }
}

}  // namespace
}  // namespace alert_monitor_core
