#include "alert_monitor_tui/input/key_decoder.hpp"

#include "types/utf8.hpp"

namespace alert_monitor_tui {

namespace {

constexpr char kEsc = '\x1b';

KeyEvent other() { return KeyEvent{}; }

// A terminal's late reply to the start-up query (OSC 11 and the like) is
// "ESC ] digits ; ... BEL or ESC \\": a reply, never a key, so it is dropped
// whole. Replies are short; one that does not end within this many bytes
// is dropped as far as it came.
constexpr std::size_t kMaxReplyBytes = 512;

bool starts_reply(std::string_view s) noexcept {
    return s.size() >= 3 && s[1] == ']' && s[2] >= '0' && s[2] <= '9';
}

// Length of the reply at the front of `s`, or 0 while it has not ended.
std::size_t reply_length(std::string_view s) noexcept {
    for (std::size_t i = 3; i < s.size(); ++i) {
        if (s[i] == '\a') return i + 1;
        if (s[i] == kEsc && i + 1 < s.size() && s[i + 1] == '\\') return i + 2;
    }
    return s.size() > kMaxReplyBytes ? s.size() : 0;
}

// Length of the escape sequence at the front of `s` (s[0] is ESC), or 0 when
// it is not complete yet. ESC [ params final; ESC O x; ESC x (Alt+x).
std::size_t escape_length(std::string_view s) noexcept {
    if (s.size() < 2) return 0;
    if (starts_reply(s)) return reply_length(s);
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

// The navigation key a complete escape sequence stands for, in the forms
// common terminals send: ESC [ A and ESC O A (cursor keys in application
// mode), ESC [ 3 ~ for Delete, ESC [ 5 ~ for PgUp, ESC [ H, ESC O H,
// ESC [ 1 ~ and ESC [ 7 ~ for Home. Anything else, modified keys included,
// is `other`.
KeyEvent::Kind sequence_kind(std::string_view seq) noexcept {
    using Kind = KeyEvent::Kind;
    struct Known {
        std::string_view bytes;
        Kind kind;
    };
    static constexpr Known kKnown[] = {
        {"\x1b[A", Kind::up},        {"\x1bOA", Kind::up},        {"\x1b[B", Kind::down},
        {"\x1bOB", Kind::down},      {"\x1b[C", Kind::right},     {"\x1bOC", Kind::right},
        {"\x1b[D", Kind::left},      {"\x1bOD", Kind::left},      {"\x1b[3~", Kind::delete_key},
        {"\x1b[5~", Kind::page_up},  {"\x1b[6~", Kind::page_down},
        {"\x1b[H", Kind::home},      {"\x1bOH", Kind::home},      {"\x1b[1~", Kind::home},
        {"\x1b[7~", Kind::home},     {"\x1b[F", Kind::end},       {"\x1bOF", Kind::end},
        {"\x1b[4~", Kind::end},      {"\x1b[8~", Kind::end},
    };
    for (const Known& known : kKnown) {
        if (known.bytes == seq) return known.kind;
    }
    return Kind::other;
}

}  // namespace

bool is_quit_key(const KeyEvent& key) noexcept {
    if (key.kind == KeyEvent::Kind::escape) return true;
    if (key.kind != KeyEvent::Kind::character) return false;
    if (key.ctrl) return key.character == U'c';
    return key.character == U'q' || key.character == U'Q';
}

bool is_interrupt_key(const KeyEvent& key) noexcept {
    return key.kind == KeyEvent::Kind::character && key.ctrl && key.character == U'c';
}

bool is_suspend_key(const KeyEvent& key) noexcept {
    return key.kind == KeyEvent::Kind::character && key.ctrl && key.character == U'z';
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
            // Replies are no keys: OSC strings, and the "CSI ?" ones of DA1 and DECRQM.
            const std::string_view seq = std::string_view(pending_).substr(0, used);
            if (!starts_reply(seq) && !seq.starts_with("\x1b[?")) out.push_back({sequence_kind(seq), 0, false});
        }
    } else if (lead == '\r' || lead == '\n') {
        out.push_back({KeyEvent::Kind::enter, 0, false});
    } else if (lead == 0x7F || lead == '\b') {
        out.push_back({KeyEvent::Kind::backspace, 0, false});  // terminals send either
    } else if (lead >= 1 && lead <= 26 && lead != '\t') {
        out.push_back({KeyEvent::Kind::character, static_cast<char32_t>(U'a' + lead - 1), true});
    } else if (lead < 0x20) {
        out.push_back(other());  // Tab and the rest
    } else {
        const types::utf8::Sequence seq = types::utf8::decode(pending_);
        if (seq.status == types::utf8::Status::truncated) return false;
        if (seq.status == types::utf8::Status::ok) {
            used = seq.length;
            out.push_back({KeyEvent::Kind::character, seq.code_point, false});
        } else {
            used = types::utf8::fault_length(seq);
            out.push_back(other());  // not UTF-8
        }
    }
    pending_.erase(0, used);
    return true;
}

}  // namespace alert_monitor_tui
