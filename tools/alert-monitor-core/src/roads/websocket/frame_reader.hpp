#pragma once
// Keeps one WebSocket read in flight as an operation of its own, so that the
// receive loop can wait for "a frame is there" and for the shutdown signal at
// the same time without ever cancelling the read: a frame that arrives while
// the loop is busy elsewhere stays here until it is taken.
//
// Everything runs on the stream's executor; the reader must outlive its read
// (wait until `pending()` is false before destroying it).

#include <chrono>
#include <optional>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>

namespace alert_monitor_core {

template <class WsStream>
class FrameReader {
public:
    explicit FrameReader(WsStream& ws) : ws_(ws), ready_(ws.get_executor()) {}
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    // Starts reading the next message.
    void start() {
        buffer_.clear();
        result_.reset();
        pending_ = true;
        ready_.expires_at(Clock::time_point::max());
        ws_.async_read(buffer_, [this](boost::beast::error_code ec, std::size_t) {
            pending_ = false;
            result_ = ec;
            // An expired timer completes every present and later wait at
            // once, so a wait started after this point does not miss it.
            ready_.expires_at(Clock::time_point::min());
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

    // Completes when the read has finished (or the wait was cancelled); takes
    // nothing, so losing a race against another wait costs nothing.
    boost::asio::awaitable<void> wait() {
        boost::beast::error_code ec;
        co_await ready_.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    }

private:
    using Clock = std::chrono::steady_clock;

    WsStream& ws_;
    boost::asio::steady_timer ready_;
    boost::beast::flat_buffer buffer_;
    bool pending_ = false;
    std::optional<boost::beast::error_code> result_;
};

}  // namespace alert_monitor_core
