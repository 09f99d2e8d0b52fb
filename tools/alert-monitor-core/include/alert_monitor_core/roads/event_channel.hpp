#pragma once
// What an alert source holds to hand its events on. The sender is a handle on
// somebody's inbox: the main loop's in the program, a plain channel in tests
// and tools. When the last copy of a sender is dropped its owner is told, so
// the receiving side learns that the source has ended.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "alert_monitor_core/roads/alert_event.hpp"
#include "alert_monitor_core/roads/road.hpp"
#include "runtime/inbox.hpp"

namespace alert_monitor_core {

namespace detail {
struct EventSenderToken;
}

class EventSender {
public:
    // Takes one event; completes with false when the receiving side is gone.
    using Sink = std::function<boost::asio::awaitable<bool>(AlertEvent)>;
    // Sees every message a source takes in, as it came, before it is read.
    using Tap = std::function<void(Road, std::string_view)>;

    // `sink` takes every event sent through any copy; `on_last_gone` runs once,
    // when the last copy is dropped; `tap`, when set, sees what was received.
    explicit EventSender(Sink sink, std::function<void()> on_last_gone = {}, Tap tap = {});

    // Hands the event on, waiting while the receiver's inbox is full. False
    // when the receiving side is gone (the program is stopping): the event is
    // dropped.
    boost::asio::awaitable<bool> send(AlertEvent event) const;

    // A message as it was received, shown to the tap (to record it).
    void received(Road road, std::string_view message) const;

private:
    std::shared_ptr<detail::EventSenderToken> token_;
};

// The receiving end of make_event_channel: everything sent, in order, then
// "closed" once every sender is gone.
class EventReceiver {
public:
    // The oldest queued event, if any.
    std::optional<AlertEvent> try_receive();
    // True once every sender is gone and every event was taken.
    bool is_closed();
    // The next event, or nullopt once the channel is closed and drained.
    boost::asio::awaitable<std::optional<AlertEvent>> receive();

private:
    friend std::pair<EventSender, EventReceiver> make_event_channel(boost::asio::any_io_executor);
    using Queue = runtime::Inbox<std::optional<AlertEvent>>;  // nullopt: the last sender is gone
    explicit EventReceiver(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}
    std::optional<AlertEvent> take(std::optional<std::optional<AlertEvent>> item);

    std::shared_ptr<Queue> queue_;
    bool closed_ = false;
    std::optional<std::optional<AlertEvent>> peeked_;
};

// An unbounded channel for tests and tools.
std::pair<EventSender, EventReceiver> make_event_channel(boost::asio::any_io_executor executor);

}  // namespace alert_monitor_core
