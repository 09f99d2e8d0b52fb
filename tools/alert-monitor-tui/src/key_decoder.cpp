#include "alert_monitor_tui/key_decoder.hpp"

namespace alert_monitor_tui {

namespace {

constexpr char kEsc = '\x1b';

KeyEvent other() { return KeyEvent{}; }

// Bytes in a UTF-8 sequence that starts with `lead` (1 for stray bytes).
std::size_t utf8_length(unsigned char lead) noexcept {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2) return 2;
    return 1;
}

char32_t utf8_decode(std::string_view s) noexcept {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    switch (s.size()) {
        case 2: return ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
        case 3: return ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
        case 4: return ((b(0) & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
        default: return b(0);
    }
}

// Length of the escape sequence at the front of `s` (s[0] is ESC), or 0 when
// it is not complete yet. ESC [ params final; ESC O x; ESC x (Alt+x).
std::size_t escape_length(std::string_view s) noexcept {
    if (s.size() < 2) return 0;
    if (s[1] == '[') {
        for (std::size_t i = 2; i < s.size(); ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            if (c >= 0x40 && c <= 0x7E) return i + 1;
        }
        return 0;
    }
    if (s[1] == 'O') return s.size() >= 3 ? 3 : 0;
    return 2;
}

}  // namespace

bool is_quit_key(const KeyEvent& key) noexcept {
    if (key.kind == KeyEvent::Kind::escape) return true;
    if (key.kind != KeyEvent::Kind::character) return false;
    if (key.ctrl) return key.character == U'c';
    return key.character == U'q' || key.character == U'Q';
}

std::vector<KeyEvent> KeyDecoder::feed(std::string_view bytes) {
    pending_ += bytes;
    std::vector<KeyEvent> out;
    while (!pending_.empty() && decode_one(out)) {
    }
    return out;
}

bool KeyDecoder::decode_one(std::vector<KeyEvent>& out) {
    const auto lead = static_cast<unsigned char>(pending_[0]);
    std::size_t used = 1;
    if (lead == static_cast<unsigned char>(kEsc)) {
        if (pending_.size() == 1 || pending_[1] == kEsc) {
            out.push_back({KeyEvent::Kind::escape, 0, false});  // nothing follows it in this read
        } else {
            used = escape_length(pending_);
            if (used == 0) return false;
            out.push_back(other());
        }
    } else if (lead >= 1 && lead <= 26 && lead != '\t' && lead != '\n' && lead != '\r') {
        out.push_back({KeyEvent::Kind::character, static_cast<char32_t>(U'a' + lead - 1), true});
    } else if (lead < 0x20 || lead == 0x7F) {
        out.push_back(other());  // Tab, Enter, Backspace and the rest
    } else {
        used = utf8_length(lead);
        if (pending_.size() < used) return false;
        out.push_back({KeyEvent::Kind::character, utf8_decode(std::string_view(pending_).substr(0, used)), false});
    }
    pending_.erase(0, used);
    return true;
}

}  // namespace alert_monitor_tui
