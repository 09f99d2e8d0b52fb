/*
 * Carries alert events to one receiver through an unbounded queue under a mutex, with a separate
 * bell to wake the receiver. The queue and the two flags hold the real state; a ring carries no
 * event and only says to look again. Each channel has one sender token, whose destruction marks
 * the senders gone, and the receiver can still drain the queue after that.
 */
#include "alert_monitor_core/event_channel.hpp"

#include <deque>
#include <mutex>

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace alert_monitor_core {

namespace asio = boost::asio;

namespace detail {

struct EventChannelState {
    // The one slot keeps a ring that comes between the receiver's look at the queue and its wait,
    // so that wake-up is not lost.
    explicit EventChannelState(asio::any_io_executor ex) : bell(std::move(ex), 1) {}

    // Rings the receiver's bell; a ring already pending is enough.
    void ring() { bell.try_send(boost::system::error_code{}); }

    std::mutex mutex;
    std::deque<AlertEvent> queue;
    bool senders_gone = false;
    bool receiver_gone = false;
    asio::experimental::concurrent_channel<void(boost::system::error_code)> bell;
};

struct EventSenderToken {
    explicit EventSenderToken(std::shared_ptr<EventChannelState> s) : state(std::move(s)) {}
    ~EventSenderToken() {
        {
            std::lock_guard lock(state->mutex);
            state->senders_gone = true;
        }
        // The flag is set before the ring; a receiver woken earlier would find nothing changed and
        // go back to sleep.
        state->ring();
    }
    std::shared_ptr<EventChannelState> state;
};

}  // namespace detail

void EventSender::send(AlertEvent event) const {
    auto& state = *token_->state;
    {
        std::lock_guard lock(state.mutex);
        // With the receiver gone the event is dropped, and the caller is not told.
        if (state.receiver_gone) return;
        state.queue.push_back(std::move(event));
    }
    state.ring();
}

EventReceiver::EventReceiver(EventReceiver&&) noexcept = default;
EventReceiver& EventReceiver::operator=(EventReceiver&&) noexcept = default;

EventReceiver::~EventReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_gone = true;
    state_->queue.clear();
}

std::optional<AlertEvent> EventReceiver::try_receive() {
    std::lock_guard lock(state_->mutex);
    if (state_->queue.empty()) return std::nullopt;
    AlertEvent event = std::move(state_->queue.front());
    state_->queue.pop_front();
    return event;
}

bool EventReceiver::is_closed() const {
    std::lock_guard lock(state_->mutex);
    // Queued events outlast the senders: with two left, this stays false until both are taken.
    return state_->senders_gone && state_->queue.empty();
}

asio::awaitable<void> EventReceiver::wait_ready() {
    for (;;) {
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->queue.empty() || state_->senders_gone) co_return;
        }
        // A stale ring only makes the loop look again.
        boost::system::error_code ec;
        co_await state_->bell.async_receive(asio::redirect_error(asio::use_awaitable, ec));
        // A cancelled wait returns too, so a return does not prove that an event is queued.
        if (ec == asio::error::operation_aborted) co_return;
    }
}

asio::awaitable<std::optional<AlertEvent>> EventReceiver::receive() {
    for (;;) {
        if (auto event = try_receive()) co_return event;
        // An event that arrives just after try_receive() came back empty keeps is_closed() false,
        // so the next round picks it up.
        if (is_closed()) co_return std::nullopt;
        co_await wait_ready();
    }
}

std::pair<EventSender, EventReceiver> make_event_channel(asio::any_io_executor executor) {
    auto state = std::make_shared<detail::EventChannelState>(std::move(executor));
    auto token = std::make_shared<detail::EventSenderToken>(state);
    return {EventSender(std::move(token)), EventReceiver(std::move(state))};
}

}  // namespace alert_monitor_core
