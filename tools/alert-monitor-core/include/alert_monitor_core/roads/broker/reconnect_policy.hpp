#pragma once
// When the broker consumer tries again after consuming stopped or an attempt
// to consume failed.

#include <chrono>
#include <cstddef>

namespace alert_monitor_core {

// The wait before the next attempt to consume. `failures` counts the attempts
// that failed since consuming last stopped (0: it has just stopped). With one
// node every retry waits `backoff`. With several, the next node is tried at
// once until as many attempts as there are nodes have failed, each starting
// its connection at another node; only then does the back-off apply, and it
// goes on applying until consuming works again.
inline std::chrono::steady_clock::duration retry_delay(std::size_t node_count, std::size_t failures,
                                                       std::chrono::steady_clock::duration backoff) {
    if (node_count > 1 && failures < node_count) return std::chrono::steady_clock::duration::zero();
    return backoff;
}

// A node that stops takes its classic queues down, and the cluster keeps the
// record of such a queue a moment after its process ended: declaring it again
// is refused (404) until the record goes. That refusal is tried again after
// kSettleDelay, up to kSettleRetries times in a row, instead of the back-off.
// The same goes for the queue's lock, held until then by the lost connection.
inline constexpr std::chrono::milliseconds kSettleDelay{250};
inline constexpr std::size_t kSettleRetries = 20;

}  // namespace alert_monitor_core
