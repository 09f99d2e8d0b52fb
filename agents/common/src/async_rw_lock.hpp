/*
 * Coroutines get a shared or exclusive hold from read() or write() as a guard, whose destruction
 * gives it back. Both go through acquire(), which takes the hold at once or queues the coroutine,
 * and release() passes it on to the front of the queue. The hold state and the queue change only
 * under mutex_. Guards keep a plain pointer, so the lock must outlive them.
 */
#pragma once
// A reader-writer lock for coroutines: waiting suspends the coroutine instead
// of blocking its thread; any number of readers or one writer hold it, and
// waiters are served strictly in arrival order (a reader that arrives behind a
// waiting writer waits for it), so writers are never starved.

#include <cstddef>
#include <deque>
#include <mutex>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "unique_task.hpp"

namespace brenvalta_common::detail {

class AsyncRwLock {
public:
    template <bool Write>
    class [[nodiscard]] Guard {
    public:
        explicit Guard(AsyncRwLock* lock) : lock_(lock) {}
        // Leaves the source null, so a hold is released once however often its guard moves.
        Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (lock_) lock_->release(Write);
        }

    private:
        AsyncRwLock* lock_;
    };
    using ReadGuard = Guard<false>;
    using WriteGuard = Guard<true>;

    AsyncRwLock() = default;
    AsyncRwLock(const AsyncRwLock&) = delete;
    AsyncRwLock& operator=(const AsyncRwLock&) = delete;

    boost::asio::awaitable<ReadGuard> read() {
        co_await acquire(false);
        co_return ReadGuard(this);
    }
    boost::asio::awaitable<WriteGuard> write() {
        co_await acquire(true);
        co_return WriteGuard(this);
    }

private:
    struct Waiter {
        bool write;
        UniqueTask resume;
    };

    boost::asio::awaitable<void> acquire(bool write) {
        return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
            [this, write](auto handler) {
                UniqueTask resume([h = std::move(handler)]() mutable {
                    // The executor is read before h is moved away. Posting never runs the handler
                    // inline, so no coroutine resumes inside acquire() or release().
                    auto ex = boost::asio::get_associated_executor(h);
                    boost::asio::post(ex, std::move(h));
                });
                std::unique_lock lock(mutex_);
                // The empty queue matters as well: with one reader holding and a writer queued,
                // can_grant(false) is true, yet a new reader must line up.
                if (waiters_.empty() && can_grant(write)) {
                    grant(write);
                    lock.unlock();
                    resume();
                } else {
                    waiters_.push_back(Waiter{write, std::move(resume)});
                }
            },
            boost::asio::use_awaitable);
    }

    bool can_grant(bool write) const { return write ? (!writer_ && readers_ == 0) : !writer_; }
    void grant(bool write) {
        if (write) {
            writer_ = true;
        } else {
            ++readers_;
        }
    }

    void release(bool write) {
        std::deque<UniqueTask> ready;
        {
            std::lock_guard lock(mutex_);
            if (write) {
                writer_ = false;
            } else {
                --readers_;
            }
            // Grants on the waiter's behalf before it runs, so no newcomer slips in between. With
            // R1, R2, W, R3 queued, a writer's release admits R1 and R2 (readers_ is 2) and stops
            // at W, with R3 behind it.
            while (!waiters_.empty() && can_grant(waiters_.front().write)) {
                grant(waiters_.front().write);
                ready.push_back(std::move(waiters_.front().resume));
                waiters_.pop_front();
            }
        }
        for (auto& resume : ready) resume();
    }

    std::mutex mutex_;
    std::size_t readers_ = 0;
    bool writer_ = false;
    std::deque<Waiter> waiters_;
};

}  // namespace brenvalta_common::detail
