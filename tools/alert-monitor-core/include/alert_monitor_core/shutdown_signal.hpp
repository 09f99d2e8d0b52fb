#pragma once
// The shutdown signal: one boolean watch value, false at start. Receivers read
// the latest value and wait for changes without taking the value over.

#include <cstdint>
#include <memory>
#include <utility>

#include <boost/asio/awaitable.hpp>

namespace alert_monitor_core {

namespace detail {
struct ShutdownState;
}

class ShutdownSender {
public:
    // Stores the value and wakes every waiting receiver. Does nothing and
    // returns false when no receiver exists any more.
    bool send(bool value) const;

private:
    friend std::pair<ShutdownSender, class ShutdownReceiver> make_shutdown_signal();
    explicit ShutdownSender(std::shared_ptr<detail::ShutdownState> s) : state_(std::move(s)) {}
    std::shared_ptr<detail::ShutdownState> state_;
};

class ShutdownReceiver {
public:
    ShutdownReceiver(const ShutdownReceiver& other);
    ShutdownReceiver(ShutdownReceiver&& other) noexcept = default;
    ShutdownReceiver& operator=(const ShutdownReceiver&) = delete;
    ~ShutdownReceiver();

    // The latest value.
    bool value() const;
    // Completes once a value has been sent since this receiver last saw one
    // (creation or the previous changed()). Safe to race against other waits.
    boost::asio::awaitable<void> changed();

private:
    friend std::pair<ShutdownSender, ShutdownReceiver> make_shutdown_signal();
    explicit ShutdownReceiver(std::shared_ptr<detail::ShutdownState> s);
    std::shared_ptr<detail::ShutdownState> state_;
    std::uint64_t seen_version_ = 0;
};

std::pair<ShutdownSender, ShutdownReceiver> make_shutdown_signal();

}  // namespace alert_monitor_core
