#pragma once
// Writes the display's bytes to the terminal so that a terminal that stops
// reading (a stalled link, a paused client, Ctrl+S) never holds up the main
// loop. While nothing waits and the terminal has room, frames and bells are
// written by the caller at once through a non-blocking twin of the output
// (its own open file description, so the shell's flags are never touched);
// whatever the terminal does not take goes to a thread of its own with
// blocking writes.
//
// Frames are the newest state of the table: a frame the terminal has not
// started to receive is replaced by a newer one, a frame that has started is
// finished first, so escape sequences are never torn. Frames are also paced:
// each takes kMinFrameInterval of the terminal's time, or longer when it is
// large (kMaxFrameBytesPerSecond), and a few go at once (kFrameBurst); in a
// flood the newest frame of each interval is drawn, at normal rates every
// frame. Bells waiting while the terminal is behind are merged into one.
// Everything else is written in order.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace alert_monitor_tui {

// At most 1,000 frames and 8 MB of frames a second reach the terminal, after
// a burst of up to 8 frames' worth.
inline constexpr auto kMinFrameInterval = std::chrono::microseconds(1'000);
inline constexpr std::size_t kMaxFrameBytesPerSecond = 8'000'000;
inline constexpr int kFrameBurst = 8;

// How long the program waits for the terminal to take what it was given
// (the legend before raw mode, the cleared region before a stop) before it
// goes on without it: with the source's stop, well under the second that
// every way out may take.
inline constexpr auto kScreenFlushLimit = std::chrono::milliseconds(300);

class TerminalWriter {
public:
    TerminalWriter(int out_fd, int err_fd);
    // Leaves at once: a thread still stuck in a write is left behind, to end
    // with the process.
    ~TerminalWriter();
    TerminalWriter(const TerminalWriter&) = delete;
    TerminalWriter& operator=(const TerminalWriter&) = delete;

    // A whole frame for the output stream.
    void frame(std::string_view bytes);
    // One BEL on the output stream, before the next frame.
    void bell();
    // Bytes for the output or error stream, after everything handed over before.
    void write(int fd, std::string_view bytes);

    // Waits at most `limit` for everything handed over to be written; false
    // when the terminal did not take it in time.
    bool flush(std::chrono::milliseconds limit);

    struct Counts {
        std::uint64_t frames_written = 0;
        std::uint64_t frames_replaced = 0;
    };
    Counts counts() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace alert_monitor_tui
