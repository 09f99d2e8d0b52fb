#include "alert_monitor_tui/terminal_writer.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "alert_monitor_tui/terminal_output.hpp"

namespace alert_monitor_tui {

struct TerminalWriter::State {
    struct Chunk {
        int fd;
        std::string bytes;
    };

    // The thread's body: takes whatever is waiting and writes it, in order.
    void run();
    bool idle() const { return queue.empty() && !bell && !has_frame && !writing; }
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
    Counts counts;
};

void TerminalWriter::State::run() {
    std::string writing_frame;
    // Frames spend credit: one each, refilled at one per kMinFrameInterval up
    // to kFrameBurst, so a few frames in quick succession go at once and a
    // steady stream is held to the rate.
    using Clock = std::chrono::steady_clock;
    double credit = kFrameBurst;
    auto refilled = Clock::now();
    std::unique_lock lock(mutex);
    for (;;) {
        idle_wait = true;
        wake.wait(lock, [this] { return stopping || !queue.empty() || bell || has_frame; });
        idle_wait = false;
        if (stopping) return;
        if (queue.empty() && !bell) {
            const auto now = Clock::now();
            credit = std::min<double>(kFrameBurst, credit + std::chrono::duration<double>(now - refilled) /
                                                                std::chrono::duration<double>(kMinFrameInterval));
            refilled = now;
            if (credit < 1) {
                // Out of credit: the newest frame waits for it, taking the
                // place of any that come meanwhile.
                const auto due = now + std::chrono::duration_cast<Clock::duration>((1 - credit) * kMinFrameInterval);
                wake.wait_until(lock, due, [this] { return stopping || !queue.empty() || bell; });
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
            credit -= 1;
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
    bool wake = false;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->has_frame) ++state_->counts.frames_replaced;
        state_->frame.assign(bytes);
        state_->has_frame = true;
        wake = state_->idle_wait;  // a writing or pacing thread takes the newest frame by itself
    }
    if (wake) state_->wake.notify_one();
}

void TerminalWriter::bell() {
    {
        std::lock_guard lock(state_->mutex);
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
