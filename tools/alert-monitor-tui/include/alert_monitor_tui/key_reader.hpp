#pragma once
// Key events from the terminal. A thread blocks in poll()/read() on the
// terminal and hands every decoded key on, in order; handing on may wait (the
// receiver's inbox is full) without losing a key. The terminal's file status
// flags are never touched (it stays blocking for everyone sharing it).

#include <functional>
#include <memory>

#include "alert_monitor_tui/key_decoder.hpp"

namespace alert_monitor_tui {

class KeyReader {
public:
    // `deliver` runs on the reading thread, once per key; `ended` once, when
    // the terminal reports end of input or an error.
    KeyReader(int fd, std::function<void(KeyEvent)> deliver, std::function<void()> ended = {});
    ~KeyReader();  // stops and joins the reading thread
    KeyReader(const KeyReader&) = delete;
    KeyReader& operator=(const KeyReader&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace alert_monitor_tui
