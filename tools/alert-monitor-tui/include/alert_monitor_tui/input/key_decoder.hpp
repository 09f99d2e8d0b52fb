#pragma once
// Turns the bytes a terminal in raw mode sends into key events. Pure: no
// terminal needed, so it is tested byte by byte.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace alert_monitor_tui {

struct KeyEvent {
    // `other`: a key nothing is bound to (Tab, F1, Alt+x, an unknown
    // sequence); it does nothing.
    enum class Kind : std::uint8_t {
        character, escape, up, down, left, right, page_up, page_down, home, end, enter, backspace, delete_key, other
    };
    Kind kind = Kind::other;
    char32_t character = 0;  // for `character`: the key, lower case for Ctrl+letter
    bool ctrl = false;

    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// q, Q, Escape and Ctrl+C: the keys that stop the monitor.
bool is_quit_key(const KeyEvent& key) noexcept;
// Ctrl+C: stops the monitor even while a prompt or the help has the keys.
bool is_interrupt_key(const KeyEvent& key) noexcept;
// Ctrl+Z: suspends the monitor as a job of the shell (suspend.hpp).
bool is_suspend_key(const KeyEvent& key) noexcept;

class KeyDecoder {
public:
    // Decodes one read's worth of bytes. A lone ESC at the end of a read is
    // the Escape key: terminals send an escape sequence in one piece, so an
    // ESC with nothing behind it was typed on its own. Other incomplete
    // sequences wait for the next read.
    std::vector<KeyEvent> feed(std::string_view bytes);

private:
    // Appends the key at the front of pending_ and drops its bytes; false
    // when the bytes are an incomplete sequence.
    bool decode_one(std::vector<KeyEvent>& out);

    std::string pending_;
};

}  // namespace alert_monitor_tui
