#pragma once
// An outlet for tests: what a source hands on queues up in order, and the
// queue ends once every copy of the outlet is gone (the source's task has
// ended), so a test can read until the end.

#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "alert_monitor_core/roads/source.hpp"
#include "runtime/inbox.hpp"

namespace alert_monitor_core::testing {

class SourceReceiver {
public:
    using Queue = runtime::Inbox<std::optional<sources::SourceEvent>>;  // nullopt: the outlet is gone
    explicit SourceReceiver(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}

    // The next event, or nullopt once the outlet is gone and every event taken.
    boost::asio::awaitable<std::optional<sources::SourceEvent>> receive() {
        if (ended_) co_return std::nullopt;
        auto item = co_await queue_->receive();
        if (!item || !*item) {
            ended_ = true;
            co_return std::nullopt;
        }
        co_return std::move(**item);
    }

private:
    std::shared_ptr<Queue> queue_;
    bool ended_ = false;
};

inline std::pair<sources::SourceOutlet, SourceReceiver> make_source_channel(boost::asio::any_io_executor executor) {
    auto queue = std::make_shared<SourceReceiver::Queue>(std::move(executor), runtime::kUnbounded);
    // Ends the queue when the last copy of the sink goes.
    struct Token {
        std::weak_ptr<SourceReceiver::Queue> queue;
        ~Token() {
            if (auto q = queue.lock()) q->try_send(std::nullopt);
        }
    };
    auto token = std::make_shared<Token>();
    token->queue = queue;
    sources::SourceOutlet outlet{
        [token](sources::SourceEvent event) -> boost::asio::awaitable<bool> {
            auto queue = token->queue.lock();
            co_return queue && queue->try_send(std::move(event));
        },
        {}};
    return {std::move(outlet), SourceReceiver(std::move(queue))};
}

}  // namespace alert_monitor_core::testing
