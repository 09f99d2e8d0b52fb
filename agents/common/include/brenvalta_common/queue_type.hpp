#pragma once
// The kind of queue the broker client declares.

#include <cstdint>

namespace brenvalta_common {

// A classic queue lives on the node that declared it and goes with that node;
// a quorum queue is durable, replicated over the cluster and found again on
// whichever node is reached (it needs a majority of its nodes up).
enum class QueueType : std::uint8_t { classic, quorum };

}  // namespace brenvalta_common
