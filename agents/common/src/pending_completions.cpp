#include "pending_completions.hpp"

#include <algorithm>

namespace brenvalta_common::amqp::detail {

void PendingCompletions::add(std::weak_ptr<Entry> entry) {
    std::lock_guard lock(mutex_);
    // Completions that ran are forgotten in passes, each when the list doubled.
    if (entries_.size() >= prune_at_) {
        std::erase_if(entries_, [](const auto& e) { return e.expired(); });
        prune_at_ = std::max<std::size_t>(64, 2 * entries_.size());
    }
    entries_.push_back(std::move(entry));
}

// Runs before the context's scheduler shuts down (services shut down newest
// first), so what the dropped handlers post on their way out is destroyed
// with the scheduler's queue.
void PendingCompletions::shutdown() {
    std::vector<std::weak_ptr<Entry>> entries;
    {
        std::lock_guard lock(mutex_);
        entries.swap(entries_);
    }
    for (auto& weak : entries) {
        if (auto entry = weak.lock()) entry->drop();
    }
}

}  // namespace brenvalta_common::amqp::detail
