#pragma once
// The unbounded channel from the alert source to the main loop: many senders,
// one receiver. Sending never blocks and never fails visibly; once the last
// sender is gone the receiver still gets everything sent before, then "closed".

#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "alert_monitor_core/alert_event.hpp"

namespace alert_monitor_core {

namespace detail {
struct EventChannelState;
struct EventSenderToken;
}  // namespace detail

class EventSender {
public:
    // Queues the event; when the receiver is gone the event is dropped.
    void send(AlertEvent event) const;

private:
    friend std::pair<EventSender, class EventReceiver> make_event_channel(boost::asio::any_io_executor);
    explicit EventSender(std::shared_ptr<detail::EventSenderToken> token) : token_(std::move(token)) {}
    // Shared by all copies; the channel closes when the last copy goes.
    std::shared_ptr<detail::EventSenderToken> token_;
};

class EventReceiver {
public:
    EventReceiver(EventReceiver&&) noexcept;
    EventReceiver& operator=(EventReceiver&&) noexcept;
    ~EventReceiver();

    // The oldest queued event, if any.
    std::optional<AlertEvent> try_receive();
    // True once every sender is gone and every event was taken.
    bool is_closed() const;
    // Completes when an event is queued or the channel is closed; takes
    // nothing, so it can be raced against other waits without losing an event.
    boost::asio::awaitable<void> wait_ready();
    // The next event, or nullopt once the channel is closed and drained.
    boost::asio::awaitable<std::optional<AlertEvent>> receive();

private:
    friend std::pair<EventSender, EventReceiver> make_event_channel(boost::asio::any_io_executor);
    explicit EventReceiver(std::shared_ptr<detail::EventChannelState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::EventChannelState> state_;
};

std::pair<EventSender, EventReceiver> make_event_channel(boost::asio::any_io_executor executor);

}  // namespace alert_monitor_core
