#include "alert_monitor_tui/key_reader.hpp"

#include <array>
#include <cerrno>
#include <deque>
#include <mutex>
#include <thread>

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <poll.h>
#include <unistd.h>

namespace alert_monitor_tui {

namespace asio = boost::asio;

struct KeyReader::State {
    explicit State(asio::any_io_executor ex) : bell(std::move(ex), 1) {}

    void ring() { bell.try_send(boost::system::error_code{}); }
    // The reading thread's body.
    void read_keys(int fd);

    std::mutex mutex;
    std::deque<KeyEvent> keys;
    bool ended = false;
    asio::experimental::concurrent_channel<void(boost::system::error_code)> bell;
    int stop_read = -1;
    int stop_write = -1;
    std::thread thread;
};

KeyReader::KeyReader(asio::any_io_executor executor, int fd) : state_(std::make_shared<State>(std::move(executor))) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
        state_->ended = true;  // no way to stop a reader: run without keys
        return;
    }
    state_->stop_read = pipe_fds[0];
    state_->stop_write = pipe_fds[1];
    state_->thread = std::thread([state = state_.get(), fd] { state->read_keys(fd); });
}

KeyReader::~KeyReader() {
    if (state_->thread.joinable()) {
        const char byte = 0;
        while (::write(state_->stop_write, &byte, 1) < 0 && errno == EINTR) {
        }
        state_->thread.join();
    }
    if (state_->stop_read >= 0) ::close(state_->stop_read);
    if (state_->stop_write >= 0) ::close(state_->stop_write);
}

std::optional<KeyEvent> KeyReader::try_next() {
    std::lock_guard lock(state_->mutex);
    if (state_->keys.empty()) return std::nullopt;
    KeyEvent key = state_->keys.front();
    state_->keys.pop_front();
    return key;
}

bool KeyReader::finished() const {
    std::lock_guard lock(state_->mutex);
    return state_->ended && state_->keys.empty();
}

asio::awaitable<void> KeyReader::wait_ready() {
    for (;;) {
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->keys.empty() || state_->ended) co_return;
        }
        boost::system::error_code ec;
        co_await state_->bell.async_receive(asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return;  // cancelled
    }
}

void KeyReader::State::read_keys(int fd) {
    KeyDecoder decoder;
    std::array<char, 256> buffer;
    for (;;) {
        std::array<pollfd, 2> fds{pollfd{fd, POLLIN, 0}, pollfd{stop_read, POLLIN, 0}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) return;  // stopping: the queue no longer matters
        if (fds[0].revents == 0) continue;
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        auto decoded = decoder.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        if (decoded.empty()) continue;
        {
            std::lock_guard lock(mutex);
            keys.insert(keys.end(), decoded.begin(), decoded.end());
        }
        ring();
    }
    {
        std::lock_guard lock(mutex);
        ended = true;
    }
    ring();
}

}  // namespace alert_monitor_tui
