#pragma once
// The shutdown signal: one boolean watch value, false at start. Receivers read
// the latest value and wait for changes without taking the value over.

#include <cstdint>
#include <functional>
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

    // Calls its function on the sending thread at every value sent from its
    // creation until it is dropped: a wait that is ended from outside (a
    // stream's wake-up) needs no race with changed(). A value sent before it
    // was made is seen with value().
    class Watch {
    public:
        Watch(Watch&&) noexcept = default;
        Watch& operator=(Watch&&) = delete;
        ~Watch();

    private:
        friend class ShutdownReceiver;
        Watch(std::shared_ptr<detail::ShutdownState> state, std::shared_ptr<std::function<void()>> wake)
            : state_(std::move(state)), wake_(std::move(wake)) {}
        std::shared_ptr<detail::ShutdownState> state_;
        std::shared_ptr<std::function<void()>> wake_;
    };
    [[nodiscard]] Watch watch(std::function<void()> wake) const;

private:
    friend std::pair<ShutdownSender, ShutdownReceiver> make_shutdown_signal();
    explicit ShutdownReceiver(std::shared_ptr<detail::ShutdownState> s);
    std::shared_ptr<detail::ShutdownState> state_;
    std::uint64_t seen_version_ = 0;
};

std::pair<ShutdownSender, ShutdownReceiver> make_shutdown_signal();

}  // namespace alert_monitor_core
