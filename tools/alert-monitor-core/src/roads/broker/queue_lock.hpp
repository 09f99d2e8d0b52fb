#pragma once
// What the broker road makes of a refused lock on the queue it consumed
// before (the exclusive "<queue>.lock" of the connection that holds it, 405
// when another connection has it). The refusal alone cannot tell a monitor
// holding the queue from a connection that is gone: the cluster keeps a lost
// node's exclusive queues until it has cleaned up after the node (a moment
// after a kill, a minute after a freeze). The broker's count of the queue's
// consumers tells them apart: a monitor holding the lock consumes, or is
// about to.
//
// The count has two blind spots. A quorum queue goes on counting the
// consumer of a node that went away (without closing its connections) until
// the node is back, so this consumer's own former consumer may be among it.
// And a quorum queue whose leader does not answer within a quarter of a
// second is counted with no consumers at all.

#include <cstddef>
#include <cstdint>

#include "brenvalta_common/queue_type.hpp"

namespace alert_monitor_core {

enum class LockRefused : std::uint8_t {
    ask_again,         // a moment later: the lock may go, or its holder start consuming
    next_name,         // another consumer has the queue: the next free name of the family
    consume_unlocked,  // the lock is a lost connection's: consume, and watch (OtherConsumerWatch)
};

// `consumer_left_behind`: the connection of this consumer's last stream went
// without the broker closing it, its node maybe gone with its consumer still
// counted. `may_ask_again`: not yet asked kLockAsks times in a row, and the
// last node did not stop answering (its lock stays for a minute: waiting
// then only lengthens the gap).
constexpr LockRefused on_lock_refused(brenvalta_common::QueueType type, std::uint32_t consumers,
                                      bool consumer_left_behind, bool may_ask_again) {
    const std::uint32_t own = type == brenvalta_common::QueueType::quorum && consumer_left_behind ? 1 : 0;
    if (consumers > own) return LockRefused::next_name;
    return may_ask_again ? LockRefused::ask_again : LockRefused::consume_unlocked;
}

// How many times in a row a refused lock is asked for again before the queue
// is consumed without it (about a second apart at kSettleDelay): time for a
// holder that has just taken it to start consuming. The alerts wait in the
// queue meanwhile.
inline constexpr std::size_t kLockAsks = 4;

// While consuming, the queue's consumers are counted now and then: whether
// another consumer has the queue too. That is more consumers than this one
// and its former one, if that may still be counted. Once the count showed
// fewer, fewer it is: the former one does not come back.
// - Without the lock (asked for again now and then, refused): the other is
//   the lock's holder, which has started consuming. The queue is left to it.
// - Holding the lock of a quorum queue, which takes a second exclusive
//   consumer: the other went on without the lock, and may never tell this
//   one's consumer from its own former one (the count's first blind spot).
//   It holds the queue's mark of a consumer without the lock (QueueMark); a
//   count over that no other connection marks is a lost node's consumer.
//   The lock is given back and the queue left to it once kSharedCounts counts
//   in a row showed it: where its own count is plain it leaves first, and
//   one of the two moving on is enough.
class OtherConsumerWatch {
public:
    OtherConsumerWatch(brenvalta_common::QueueType type, bool consumer_left_behind)
        : expected_(type == brenvalta_common::QueueType::quorum && consumer_left_behind ? 2 : 1) {}

    bool other_consumes(std::uint32_t consumers) {
        if (consumers == 0) return false;  // never while this one consumes: a count that failed
        if (consumers > expected_) return true;
        expected_ = consumers;
        return false;
    }

private:
    std::uint32_t expected_;
};

inline constexpr std::size_t kSharedCounts = 3;

}  // namespace alert_monitor_core
