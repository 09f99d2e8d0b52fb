#pragma once
// The layer under the WebSocket stream that reads from the connection in
// large pieces and keeps count of the server's frames as their bytes pass:
// a message that is already here whole is then read at once, without a turn
// through the scheduler for it, while one still on its way is read the usual
// asynchronous way. Under a flood that is one socket read and one scheduler
// turn for a hundred messages instead of one turn for each.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_static_buffer.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/system/system_error.hpp>

namespace alert_monitor_core {

// The frames that have arrived whole and not been read yet, from the bytes
// the server sent in order: first the handshake's answer, which ends at its
// blank line, then frames. Only the frames' headers are looked at.
class ArrivedFrames {
public:
    // More frames waiting than this: the count is given up for the rest of
    // the connection, which then reads every message the usual way.
    static constexpr std::size_t kMaxWaiting = 4096;

    void arrived(const unsigned char* data, std::size_t size) {
        for (std::size_t i = 0; i < size && !given_up_;) i += step(data + i, size - i);
    }

    // Whether the next message is one whole text or binary frame, unmasked,
    // without reserved bits, and of at most `max_payload` bytes: reading it
    // takes nothing more from the connection and writes nothing to it.
    bool whole_message_next(std::uint64_t max_payload) const {
        if (given_up_ || frames_.empty()) return false;
        const auto& next = frames_.front();
        return next.final && next.plain && (next.opcode == kText || next.opcode == kBinary) &&
               next.payload <= max_payload;
    }

    // A message has been read: its frames, and the control frames read
    // on the way, are gone.
    void message_read() {
        while (!frames_.empty()) {
            const auto frame = frames_.front();
            frames_.pop_front();
            if (frame.final && frame.opcode < kClose) return;  // a message's last frame
        }
        give_up();  // the count is behind the reader: never guess
    }

private:
    static constexpr unsigned kText = 1;
    static constexpr unsigned kBinary = 2;
    static constexpr unsigned kClose = 8;

    struct Frame {
        std::uint64_t payload = 0;
        unsigned opcode = 0;
        bool final = false;
        bool plain = false;
    };

    void give_up() {
        given_up_ = true;
        frames_.clear();
    }

    // Takes what it can of `data` and says how much it took.
    std::size_t step(const unsigned char* data, std::size_t size) {
        if (answer_read_ < kAnswerEnd.size()) {
            const unsigned char c = data[0];
            answer_read_ = c == kAnswerEnd[answer_read_] ? answer_read_ + 1 : (c == '\r' ? 1 : 0);
            return 1;
        }
        if (payload_left_ > 0) {
            const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(payload_left_, size));
            payload_left_ -= taken;
            if (payload_left_ == 0) finish_frame();
            return taken;
        }
        header_[header_size_++] = data[0];
        if (header_size_ == 2) header_needed_ = 2 + extended_length_bytes() + (masked() ? 4 : 0);
        if (header_size_ < 2 || header_size_ < header_needed_) return 1;
        payload_left_ = payload_length();
        current_ = Frame{payload_left_, header_[0] & 0x0Fu, (header_[0] & 0x80u) != 0,
                         (header_[0] & 0x70u) == 0 && !masked()};
        header_size_ = 0;
        if (payload_left_ == 0) finish_frame();
        return 1;
    }

    bool masked() const { return (header_[1] & 0x80u) != 0; }
    std::size_t extended_length_bytes() const {
        const unsigned length = header_[1] & 0x7Fu;
        return length == 126 ? 2 : (length == 127 ? 8 : 0);
    }
    std::uint64_t payload_length() const {
        const auto bytes = extended_length_bytes();
        if (bytes == 0) return header_[1] & 0x7Fu;
        std::uint64_t length = 0;
        for (std::size_t i = 0; i < bytes; ++i) length = (length << 8) | header_[2 + i];
        return length;
    }

    void finish_frame() {
        frames_.push_back(current_);
        if (frames_.size() > kMaxWaiting) give_up();
    }

    static constexpr std::array<unsigned char, 4> kAnswerEnd{'\r', '\n', '\r', '\n'};

    std::size_t answer_read_ = 0;
    std::array<unsigned char, 14> header_{};
    std::size_t header_size_ = 0;
    std::size_t header_needed_ = 2;
    std::uint64_t payload_left_ = 0;
    Frame current_;
    std::deque<Frame> frames_;
    bool given_up_ = false;
};

// How much one read from the connection may bring.
inline constexpr std::size_t kReadAheadBytes = 64 * 1024;

template <class Next>
class ReadAhead : public Next {
public:
    using Next::Next;

    // What the connection brought that the stream above has not taken yet.
    std::size_t buffered() const { return buffer_.size(); }

    bool whole_message_next(std::uint64_t max_payload) const { return frames_.whole_message_next(max_payload); }
    void message_read() { frames_.message_read(); }

    // Reading at once serves only what is here: it never waits.
    template <class MutableBuffers>
    std::size_t read_some(const MutableBuffers& buffers, boost::beast::error_code& ec) {
        if (buffer_.size() == 0 && boost::asio::buffer_size(buffers) > 0) {
            ec = boost::asio::error::would_block;
            return 0;
        }
        ec = {};
        return take_into(buffers);
    }

    template <class MutableBuffers>
    std::size_t read_some(const MutableBuffers& buffers) {
        boost::beast::error_code ec;
        const auto n = read_some(buffers, ec);
        if (ec) throw boost::system::system_error(ec);
        return n;
    }

    template <class MutableBuffers, class Token>
    auto async_read_some(const MutableBuffers& buffers, Token&& token) {
        return boost::asio::async_compose<Token, void(boost::beast::error_code, std::size_t)>(
            ReadOp<MutableBuffers>{*this, buffers}, token, *this);
    }

    friend void teardown(boost::beast::role_type role, ReadAhead& stream, boost::beast::error_code& ec) {
        teardown(role, static_cast<Next&>(stream), ec);
    }

    template <class Handler>
    friend void async_teardown(boost::beast::role_type role, ReadAhead& stream, Handler&& handler) {
        async_teardown(role, static_cast<Next&>(stream), std::forward<Handler>(handler));
    }

private:
    template <class MutableBuffers>
    std::size_t take_into(const MutableBuffers& buffers) {
        const auto n = boost::asio::buffer_copy(buffers, buffer_.data());
        buffer_.consume(n);
        return n;
    }

    template <class MutableBuffers>
    struct ReadOp {
        ReadAhead& layer;
        MutableBuffers buffers;
        enum class Stage { start, from_buffer, from_next } stage = Stage::start;

        template <class Self>
        void operator()(Self& self, boost::beast::error_code ec = {}, std::size_t n = 0) {
            switch (stage) {
                case Stage::start:
                    if (layer.buffer_.size() > 0 || boost::asio::buffer_size(buffers) == 0) {
                        stage = Stage::from_buffer;  // completes at the next turn, never inside the call
                        boost::asio::post(std::move(self));
                        return;
                    }
                    stage = Stage::from_next;
                    layer.Next::async_read_some(layer.buffer_.prepare(kReadAheadBytes), std::move(self));
                    return;
                case Stage::from_buffer: self.complete({}, layer.take_into(buffers)); return;
                case Stage::from_next: {
                    // Reads start only once the buffer is empty: what it holds now is new.
                    layer.buffer_.commit(n);
                    layer.frames_.arrived(static_cast<const unsigned char*>(layer.buffer_.data().data()), n);
                    if (n == 0) {
                        self.complete(ec, 0);
                        return;
                    }
                    self.complete({}, layer.take_into(buffers));  // an error comes again with the next read
                    return;
                }
            }
        }
    };

    boost::beast::flat_static_buffer<kReadAheadBytes> buffer_;
    ArrivedFrames frames_;
};

}  // namespace alert_monitor_core
