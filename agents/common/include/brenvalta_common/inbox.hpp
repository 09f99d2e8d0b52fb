#pragma once
// A first-come, first-served queue between threads: many senders, one
// receiver, a fixed capacity. It is the one queue type of the program: the
// broker client's deliveries, the main loop's inputs, the alert events of the
// sources and the tests' channels all go through it.

#include <cstddef>
#include <limits>
#include <optional>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace brenvalta_common {

inline constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

template <class T>
class Inbox {
public:
    Inbox(boost::asio::any_io_executor executor, std::size_t capacity) : channel_(std::move(executor), capacity) {}

    // Waits while the inbox is full. False once it is closed: the item is
    // then dropped.
    boost::asio::awaitable<bool> send(T item) {
        auto [ec] = co_await channel_.async_send(boost::system::error_code{}, std::move(item),
                                                 boost::asio::as_tuple(boost::asio::use_awaitable));
        co_return !ec;
    }

    // Never waits: false when full or closed.
    bool try_send(T item) { return channel_.try_send(boost::system::error_code{}, std::move(item)); }

    // The oldest item; nullopt once closed.
    boost::asio::awaitable<std::optional<T>> receive() {
        auto [ec, item] = co_await channel_.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
        if (ec) co_return std::nullopt;
        co_return std::optional<T>(std::move(item));
    }

    // The oldest item if one is waiting.
    std::optional<T> try_receive() {
        std::optional<T> out;
        channel_.try_receive([&out](boost::system::error_code ec, T item) {
            if (!ec) out.emplace(std::move(item));
        });
        return out;
    }

    // Items still queued are dropped; waiting and later sends fail. (The
    // channel's close alone would leave a sender waiting for room.)
    void close() {
        channel_.cancel();
        channel_.close();
    }

private:
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code, T)> channel_;
};

}  // namespace brenvalta_common
