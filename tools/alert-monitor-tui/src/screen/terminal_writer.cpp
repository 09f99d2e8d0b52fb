#include "alert_monitor_tui/screen/terminal_writer.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "alert_monitor_tui/screen/terminal_output.hpp"

namespace alert_monitor_tui {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

struct TerminalWriter::State {
    struct Chunk {
        int fd;
        std::string bytes;
    };

    ~State() {
        if (direct_fd >= 0) ::close(direct_fd);
    }

    // The thread's body: takes whatever is waiting and writes it, in order.
    void run();
    bool idle() const { return queue.empty() && !bell && !has_frame && !writing; }
    // Pacing is a budget of the terminal's time: it grows with the clock up to
    // kFrameBurst intervals, a frame may go while it is not negative and costs
    // its interval, longer for a large frame.
    void refill(Clock::time_point now) {
        budget = std::min<Clock::duration>(budget + (now - refilled), kFrameBurst * kMinFrameInterval);
        refilled = now;
    }
    static Clock::duration cost(std::size_t bytes) {
        const auto by_size = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(bytes) / kMaxFrameBytesPerSecond));
        return std::max<Clock::duration>(kMinFrameInterval, by_size);
    }
    // With nothing waiting and the terminal taking bytes, the caller writes
    // itself: no thread is woken. Whatever the terminal did not take goes to
    // the thread: the rest of a started write as a chunk, to be finished in
    // order. False when nothing could be written.
    bool write_directly(std::string_view bytes) {
        if (direct_fd < 0 || !idle()) return false;
        const std::size_t written = write_without_waiting(direct_fd, bytes);
        if (written == 0) return false;
        if (written < bytes.size()) queue.push_back(Chunk{out_fd, std::string(bytes.substr(written))});
        return true;
    }
    // Moves a waiting bell and frame behind everything queued.
    void settle() {
        if (bell) queue.push_back(Chunk{out_fd, "\x07"});
        if (has_frame) {
            queue.push_back(Chunk{out_fd, std::move(frame)});
            ++counts.frames_written;
        }
        bell = false;
        has_frame = false;
    }

    int out_fd;
    int err_fd;
    int direct_fd = -1;  // non-blocking twin of out_fd, for write_directly
    mutable std::mutex mutex;
    std::condition_variable wake;     // work or stop, for the thread
    std::condition_variable drained;  // idle, for flush()
    std::deque<Chunk> queue;
    std::string frame;
    bool has_frame = false;
    bool bell = false;
    bool writing = false;
    bool stopping = false;
    bool idle_wait = false;  // the thread waits for work: only then is a wake-up worth its cost
    Clock::duration budget = kFrameBurst * kMinFrameInterval;
    Clock::time_point refilled = Clock::now();
    Counts counts;
};

void TerminalWriter::State::run() {
    std::string writing_frame;
    std::unique_lock lock(mutex);
    for (;;) {
        idle_wait = true;
        wake.wait(lock, [this] { return stopping || !queue.empty() || bell || has_frame; });
        idle_wait = false;
        if (stopping) return;
        if (queue.empty() && !bell) {
            const auto now = Clock::now();
            refill(now);
            if (budget < Clock::duration::zero()) {
                // Out of budget: the newest frame waits for it, taking the
                // place of any that come meanwhile.
                wake.wait_until(lock, now - budget, [this] { return stopping || !queue.empty() || bell; });
                continue;
            }
        }
        writing = true;
        if (!queue.empty()) {
            Chunk chunk = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            write_all(chunk.fd, chunk.bytes);
            lock.lock();
        } else if (bell) {
            bell = false;
            lock.unlock();
            write_all(out_fd, "\x07");
            lock.lock();
        } else {
            // The buffers trade places, so neither side allocates per frame.
            writing_frame.swap(frame);
            has_frame = false;
            ++counts.frames_written;
            budget -= cost(writing_frame.size());
            lock.unlock();
            write_all(out_fd, writing_frame);
            lock.lock();
        }
        writing = false;
        if (idle()) drained.notify_all();
    }
}

TerminalWriter::TerminalWriter(int out_fd, int err_fd) : state_(std::make_shared<State>()) {
    state_->out_fd = out_fd;
    state_->err_fd = err_fd;
    state_->direct_fd = open_nonblocking_twin(out_fd);
    // The thread shares the state, so it may outlive this object.
    std::thread([state = state_] { state->run(); }).detach();
}

TerminalWriter::~TerminalWriter() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
}

void TerminalWriter::frame(std::string_view bytes) {
    auto& state = *state_;
    bool wake = false;
    {
        std::lock_guard lock(state.mutex);
        state.refill(Clock::now());
        if (state.budget >= Clock::duration::zero() && state.write_directly(bytes)) {
            state.budget -= State::cost(bytes.size());
            ++state.counts.frames_written;
            wake = !state.queue.empty();  // the terminal took part of it
        } else {
            if (state.has_frame) ++state.counts.frames_replaced;
            state.frame.assign(bytes);
            state.has_frame = true;
            wake = state.idle_wait;  // a writing or pacing thread takes the newest frame by itself
        }
    }
    if (wake) state.wake.notify_one();
}

void TerminalWriter::bell() {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->write_directly("\x07")) return;
        state_->bell = true;
    }
    state_->wake.notify_one();
}

void TerminalWriter::write(int fd, std::string_view bytes) {
    {
        std::lock_guard lock(state_->mutex);
        state_->settle();
        state_->queue.push_back(State::Chunk{fd, std::string(bytes)});
    }
    state_->wake.notify_one();
}

bool TerminalWriter::flush(std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->mutex);
    return state_->drained.wait_for(lock, limit, [this] { return state_->idle(); });
}

TerminalWriter::Counts TerminalWriter::counts() const {
    std::lock_guard lock(state_->mutex);
    return state_->counts;
}

}  // namespace alert_monitor_tui
