#pragma once
// Keeps one WebSocket read in flight as an operation of its own, so that the
// receive loop can wait for "a frame is there", for a deadline and for the
// shutdown signal with one wait, without ever cancelling the read: a frame
// that arrives while the loop is busy elsewhere stays here until it is taken.
//
// Everything runs on the stream's executor; the reader must outlive its read
// (wait until `pending()` is false before destroying it).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>

namespace alert_monitor_core {

template <class WsStream>
class FrameReader {
public:
    using Clock = std::chrono::steady_clock;
    using Timer = boost::asio::steady_timer;

    explicit FrameReader(WsStream& ws) : ws_(ws), ready_(std::make_shared<Timer>(ws.get_executor())) {
        // A message read at once must never wait: a write it makes (the
        // Close that refuses a bad message) fails rather than waits for a
        // server that does not read.
        boost::beast::error_code ignored;
        boost::beast::get_lowest_layer(ws).socket().non_blocking(true, ignored);
    }
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    // Starts reading the next message; one already here whole is read at
    // once, and its outcome is there to take when this returns.
    void start() {
        buffer_.clear();
        result_.reset();
        auto& layer = ws_.next_layer();
        if (layer.whole_message_next(ws_.read_message_max())) {
            boost::beast::error_code ec;
            ws_.read(buffer_, ec);
            if (!ec) layer.message_read();
            result_ = ec;
            return;
        }
        pending_ = true;
        ready_->expires_at(Clock::time_point::max());
        ws_.async_read(buffer_, [this](boost::beast::error_code ec, std::size_t) {
            pending_ = false;
            if (!ec) ws_.next_layer().message_read();
            result_ = ec;
            // An expired timer completes every present and later wait at
            // once, so a wait started after this point does not miss it.
            ready_->expires_at(Clock::time_point::min());
        });
    }

    bool pending() const { return pending_; }

    // The outcome of the finished read, once; nullopt while it runs.
    std::optional<boost::beast::error_code> take() {
        auto r = result_;
        result_.reset();
        return r;
    }

    // The message of the read just taken, held until the next read starts,
    // and its size. The buffer is one piece: the message is read in place.
    std::string_view text() const {
        return {static_cast<const char*>(buffer_.data().data()), buffer_.data().size()};
    }
    std::size_t size() const { return buffer_.size(); }

    // Completes when the read has finished, at `deadline`, or when the
    // waker rings; takes nothing.
    boost::asio::awaitable<void> wait_until(Clock::time_point deadline) {
        if (pending_) ready_->expires_at(deadline);
        boost::beast::error_code ec;
        co_await ready_->async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    }
    boost::asio::awaitable<void> wait() { return wait_until(Clock::time_point::max()); }

    // Rung from any thread: ends the wait in progress when its turn comes on
    // the executor (a later wait_until sets its own deadline, so whoever
    // rings must leave a mark the caller looks at before waiting). Harmless
    // once the reader is gone.
    std::function<void()> waker() const {
        return [ready = std::weak_ptr<Timer>(ready_), executor = ready_->get_executor()] {
            boost::asio::post(executor, [ready] {
                if (auto timer = ready.lock()) timer->expires_at(Clock::time_point::min());
            });
        };
    }

private:
    WsStream& ws_;
    std::shared_ptr<Timer> ready_;
    boost::beast::flat_buffer buffer_;
    bool pending_ = false;
    std::optional<boost::beast::error_code> result_;
};

}  // namespace alert_monitor_core
