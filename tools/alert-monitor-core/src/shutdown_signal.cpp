/*
 * Carries a shutdown flag from a sender to receivers through one mutex-guarded state. A send
 * stores the value, raises the version and then wakes both the coroutines suspended in changed()
 * and the registered watch callbacks. Each receiver remembers the version it last saw, so a change
 * made between two waits is noticed at the next one.
 */
#include "alert_monitor_core/shutdown_signal.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace alert_monitor_core {

namespace asio = boost::asio;
using Bell = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

namespace detail {

struct ShutdownState {
    std::mutex mutex;
    bool value = false;
    // Counts sends, not changes of value: sending true twice still wakes receivers twice.
    std::uint64_t version = 0;
    std::size_t receivers = 0;
    std::vector<std::shared_ptr<Bell>> waiters;
    std::vector<std::shared_ptr<std::function<void()>>> watches;
};

}  // namespace detail

bool ShutdownSender::send(bool value) const {
    std::vector<std::shared_ptr<Bell>> waiters;
    std::vector<std::shared_ptr<std::function<void()>>> watches;
    {
        std::lock_guard lock(state_->mutex);
        // Without a receiver the value is not stored and the version stays as it was.
        if (state_->receivers == 0) return false;
        state_->value = value;
        ++state_->version;
        // A bell serves one wait, so the list is emptied; watches stay registered and are only
        // copied.
        waiters.swap(state_->waiters);
        watches = state_->watches;
    }
    for (auto& bell : waiters) bell->try_send(boost::system::error_code{});
    // Runs outside the lock, since a wake that destroys its own Watch takes the mutex again. The
    // copied pointers keep each function alive through the loop, so one can still run just after
    // its Watch is gone.
    for (auto& wake : watches) (*wake)();
    return true;
}

ShutdownReceiver::ShutdownReceiver(std::shared_ptr<detail::ShutdownState> s) : state_(std::move(s)) {
    std::lock_guard lock(state_->mutex);
    ++state_->receivers;
    // Sends made before this point count as seen; value() still shows their result.
    seen_version_ = state_->version;
}

ShutdownReceiver::ShutdownReceiver(const ShutdownReceiver& other) : state_(other.state_) {
    std::lock_guard lock(state_->mutex);
    ++state_->receivers;
    // The copy inherits what the other has seen, so a change still unseen there is unseen here
    // too.
    seen_version_ = other.seen_version_;
}

ShutdownReceiver::~ShutdownReceiver() {
    if (!state_) return;  // moved from
    std::lock_guard lock(state_->mutex);
    --state_->receivers;
}

bool ShutdownReceiver::value() const {
    std::lock_guard lock(state_->mutex);
    return state_->value;
}

asio::awaitable<void> ShutdownReceiver::changed() {
    // Room for one message keeps a ring that arrives after the lock is released but before
    // async_receive starts.
    auto bell = std::make_shared<Bell>(co_await asio::this_coro::executor, 1);
    {
        std::lock_guard lock(state_->mutex);
        if (state_->version != seen_version_) {
            seen_version_ = state_->version;
            co_return;
        }
        state_->waiters.push_back(bell);
    }
    // Deregisters the bell however the wait ends, cancellation included.
    struct Deregister {
        detail::ShutdownState& state;
        const std::shared_ptr<Bell>& bell;
        ~Deregister() {
            std::lock_guard lock(state.mutex);
            std::erase(state.waiters, bell);
        }
    } deregister{*state_, bell};
    boost::system::error_code ec;
    co_await bell->async_receive(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;  // cancelled: a change that raced with it stays unseen
    // Declared after deregister, so it unlocks first; the other way round, Deregister would lock a
    // mutex this coroutine already holds.
    std::lock_guard lock(state_->mutex);
    seen_version_ = state_->version;
}

ShutdownReceiver::Watch ShutdownReceiver::watch(std::function<void()> wake) const {
    // Functions cannot be compared, so the shared pointer serves as the identity by which ~Watch
    // finds its entry.
    auto shared = std::make_shared<std::function<void()>>(std::move(wake));
    std::lock_guard lock(state_->mutex);
    state_->watches.push_back(shared);
    return Watch(state_, std::move(shared));
}

ShutdownReceiver::Watch::~Watch() {
    if (!state_) return;  // moved from
    std::lock_guard lock(state_->mutex);
    std::erase(state_->watches, wake_);
}

std::pair<ShutdownSender, ShutdownReceiver> make_shutdown_signal() {
    auto state = std::make_shared<detail::ShutdownState>();
    return {ShutdownSender(state), ShutdownReceiver(state)};
}

}  // namespace alert_monitor_core
