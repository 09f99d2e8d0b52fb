/*
 * Carries alert events from senders to one receiver through an unbounded queue, and tells the
 * receiver when the last sender is gone. The queue holds optionals: a value is an event, an empty
 * one is the end marker, queued behind whatever was sent before it. The receiver owns the queue
 * and the senders only watch it, so a send after the receiver is gone yields false.
 */
#include "alert_monitor_core/roads/event_channel.hpp"

namespace alert_monitor_core {

namespace asio = boost::asio;

namespace detail {

struct EventSenderToken {
    EventSender::Sink sink;
    std::function<void()> on_last_gone;
    EventSender::Tap tap;

    // Runs once the last copy of the sender and the last send under way let go of the token, so
    // the end marker cannot overtake a pending send.
    ~EventSenderToken() {
        if (on_last_gone) on_last_gone();
    }
};

}  // namespace detail

EventSender::EventSender(Sink sink, std::function<void()> on_last_gone, Tap tap)
    : token_(std::make_shared<detail::EventSenderToken>(std::move(sink), std::move(on_last_gone), std::move(tap))) {}

asio::awaitable<bool> EventSender::send(AlertEvent event) const {
    auto token = token_;  // the sink stays alive across the wait
    co_return co_await token->sink(std::move(event));
}

void EventSender::received(Road road, std::string_view message) const {
    if (token_->tap) token_->tap(road, message);
}

// The outer optional says whether the queue gave an item, the inner one whether that item is an
// event or the end marker.
std::optional<AlertEvent> EventReceiver::take(std::optional<std::optional<AlertEvent>> item) {
    if (!item) return std::nullopt;  // nothing queued
    if (!*item) {
        closed_ = true;
        return std::nullopt;
    }
    return std::move(**item);
}

std::optional<AlertEvent> EventReceiver::try_receive() {
    if (closed_) return std::nullopt;
    if (peeked_) return take(std::exchange(peeked_, std::nullopt));
    return take(queue_->try_receive());
}

// Seeing the marker means taking an item out; an event found instead waits in peeked_, which
// try_receive and receive empty before the queue, so the order holds.
bool EventReceiver::is_closed() {
    if (!closed_ && !peeked_) {
        peeked_ = queue_->try_receive();
        if (peeked_ && !*peeked_) {
            closed_ = true;
            peeked_.reset();
        }
    }
    return closed_;
}

asio::awaitable<std::optional<AlertEvent>> EventReceiver::receive() {
    if (closed_) co_return std::nullopt;
    if (peeked_) co_return take(std::exchange(peeked_, std::nullopt));
    auto item = co_await queue_->receive();
    if (!item || !*item) {
        closed_ = true;
        co_return std::nullopt;
    }
    co_return std::move(**item);
}

namespace {

asio::awaitable<bool> send_to(std::weak_ptr<runtime::Inbox<std::optional<AlertEvent>>> weak, AlertEvent event) {
    auto queue = weak.lock();
    co_return queue && queue->try_send(std::move(event));
}

}  // namespace

std::pair<EventSender, EventReceiver> make_event_channel(asio::any_io_executor executor) {
    auto queue = std::make_shared<EventReceiver::Queue>(std::move(executor), runtime::kUnbounded);
    std::weak_ptr<EventReceiver::Queue> weak = queue;
    EventSender sender([weak](AlertEvent event) { return send_to(weak, std::move(event)); },
        [weak] {
            if (auto q = weak.lock()) q->try_send(std::nullopt);
        });
    return {std::move(sender), EventReceiver(std::move(queue))};
}

}  // namespace alert_monitor_core
