/*
 * Reads keys from a descriptor on a thread of its own and hands each decoded key to a callback on
 * that thread. The thread sleeps in poll on two descriptors, the input and a pipe; the destructor
 * writes one byte to the pipe to wake it, joins it and only then closes the pipe. A callback must
 * therefore not wait for the thread that is destroying the reader.
 */
#include "alert_monitor_tui/key_reader.hpp"

#include <array>
#include <cerrno>
#include <string_view>
#include <thread>

#include <poll.h>
#include <unistd.h>

namespace alert_monitor_tui {

struct KeyReader::State {
    // The reading thread's body.
    void read_keys(int fd);

    std::function<void(KeyEvent)> deliver;
    std::function<void()> ended;
    int stop_read = -1;
    int stop_write = -1;
    std::thread thread;
};

KeyReader::KeyReader(int fd, std::function<void(KeyEvent)> deliver, std::function<void()> ended)
    : state_(std::make_unique<State>()) {
    state_->deliver = std::move(deliver);
    state_->ended = std::move(ended);
    int pipe_fds[2];
    // No thread starts in that case, so `ended` is not called either.
    if (::pipe(pipe_fds) != 0) return;  // no way to stop a reader: run without keys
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

void KeyReader::State::read_keys(int fd) {
    KeyDecoder decoder;
    std::array<char, 256> buffer;
    for (;;) {
        std::array<pollfd, 2> fds{pollfd{fd, POLLIN, 0}, pollfd{stop_read, POLLIN, 0}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Looked at before the input: on a stop, keys still waiting are dropped and `ended` is not
        // called.
        if (fds[1].revents != 0) return;  // stopping
        if (fds[0].revents == 0) continue;
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        for (const KeyEvent& key : decoder.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
            deliver(key);
        }
    }
    // Reached at end of input or after a failed poll or read.
    if (ended) ended();
}

}  // namespace alert_monitor_tui
