#pragma once
// A first-come, first-served queue between threads: many senders, one
// receiver, a fixed capacity. It is the one queue type of the program: the
// broker client's deliveries, the main loop's inputs, the alert events of the
// sources and the tests' channels all go through it.

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace runtime {

inline constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

template <class T>
class Inbox {
public:
    Inbox(boost::asio::any_io_executor executor, std::size_t capacity) : channel_(std::move(executor), capacity) {}

    // Waits while the inbox is full. False once it is closed: the item is
    // then dropped. With room it does not suspend at all, so items a sender
    // hands on back to back reach the receiver in one turn.
    boost::asio::awaitable<bool> send(T item) {
        std::optional<T> boxed(std::move(item));
        if (channel_.try_send(boost::system::error_code{}, std::move(boxed))) co_return true;  // moves only on success
        auto [ec] = co_await channel_.async_send(boost::system::error_code{}, std::move(boxed),
                                                 boost::asio::as_tuple(boost::asio::use_awaitable));
        co_return !ec;
    }

    // Never waits: false when full or closed.
    bool try_send(T item) { return channel_.try_send(boost::system::error_code{}, std::optional<T>(std::move(item))); }

    // The oldest item; nullopt once closed, or when the wait is cancelled
    // (raced with `||` and lost).
    //
    // The channel's own cancellation of a waiting receive leaves a buffered
    // channel refusing every later send (Boost 1.81 resets its send state to
    // "block" instead of "buffer"), so a cancelled wait is ended here instead:
    // a wake-up item completes it, and the channel is never told to cancel.
    boost::asio::awaitable<std::optional<T>> receive() {
        namespace asio = boost::asio;
        auto slot = (co_await asio::this_coro::cancellation_state).slot();
        for (;;) {
            if (slot.is_connected()) {
                slot.assign([this](asio::cancellation_type) { channel_.try_send(boost::system::error_code{}, std::nullopt); });
            }
            auto [ec, item] = co_await channel_.async_receive(
                asio::bind_cancellation_slot(asio::cancellation_slot(), asio::as_tuple(asio::use_awaitable)));
            if (slot.is_connected()) slot.clear();
            if (ec) co_return std::nullopt;
            if (item) co_return std::move(item);
            // A wake-up: the end of a cancelled wait, or a stale one left by a
            // wait that had already received an item.
            if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) {
                co_return std::nullopt;
            }
        }
    }

    // The oldest item if one is waiting.
    std::optional<T> try_receive() {
        for (;;) {
            std::optional<std::optional<T>> out;
            channel_.try_receive([&out](boost::system::error_code ec, std::optional<T> item) {
                if (!ec) out.emplace(std::move(item));
            });
            if (!out) return std::nullopt;
            if (*out) return std::move(*out);  // else a stale wake-up: look again
        }
    }

    // Items still queued are dropped; waiting and later sends fail. (The
    // channel's close alone would leave a sender waiting for room.)
    void close() {
        channel_.cancel();
        channel_.close();
    }

private:
    // nullopt: a wake-up for a receive being cancelled, never an item.
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::optional<T>)> channel_;
};

// Sends `item` to `inbox`, which its owner may let go meanwhile: the send
// keeps it alive while it waits for room. False once it is closed.
template <class T>
boost::asio::awaitable<bool> send_to(std::shared_ptr<Inbox<T>> inbox, std::type_identity_t<T> item) {
    co_return co_await inbox->send(std::move(item));
}

// A producer's sink straight into a shared inbox, taking one kind of its
// items (a source's events, the keys, among the loop's inputs).
template <class Item, class T>
std::function<boost::asio::awaitable<bool>(Item)> sink_into(std::shared_ptr<Inbox<T>> inbox) {
    return [inbox = std::move(inbox)](Item item) { return send_to(inbox, T(std::move(item))); };
}

}  // namespace runtime
