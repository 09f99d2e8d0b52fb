/*
 * Edits the text of a filter one key at a time and tells the caller after each key whether editing
 * goes on or has ended as applied or cancelled. The text stays as typed on either ending; what
 * becomes of it is the caller's choice. The cursor is an index from 0 to text_.size(), and each
 * edit keeps it in that range.
 */
#include "alert_monitor_tui/input/filter_prompt.hpp"

#include <utility>

namespace alert_monitor_tui {

namespace {

bool filter_char(char32_t c) noexcept {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'.' ||
           c == U'-' || c == U'*' || c == U' ' || c == U',';
}

}  // namespace

FilterPrompt::FilterPrompt(std::string text) : text_(std::move(text)), cursor_(text_.size()) {}

FilterPrompt::Outcome FilterPrompt::handle(const KeyEvent& key) {
    using Kind = KeyEvent::Kind;
    // A refusal lasts until the next key, whichever key that is.
    refusal_ = {};
    switch (key.kind) {
        case Kind::enter: return Outcome::applied;
        case Kind::escape: return Outcome::cancelled;
        case Kind::character:
            if (key.ctrl) break;
            if (!filter_char(key.character)) {
                refusal_ = "refused: only A-Z 0-9 . - * , and blanks";
            } else if (text_.size() >= kMaxChars) {
                refusal_ = "refused: 128 characters at most";
            } else {
                // The cast loses nothing, as filter_char let only ASCII through; the cursor ends
                // up behind the new character.
                text_.insert(cursor_++, 1, static_cast<char>(key.character));
            }
            break;
        case Kind::backspace:
            if (cursor_ > 0) text_.erase(--cursor_, 1);
            break;
        case Kind::delete_key:
            if (cursor_ < text_.size()) text_.erase(cursor_, 1);
            break;
        case Kind::left: cursor_ -= cursor_ > 0 ? 1 : 0; break;
        case Kind::right: cursor_ += cursor_ < text_.size() ? 1 : 0; break;
        case Kind::home: cursor_ = 0; break;
        case Kind::end: cursor_ = text_.size(); break;
        case Kind::up:
        case Kind::down:
        case Kind::page_up:
        case Kind::page_down:
        case Kind::other: break;
    }
    return Outcome::editing;
}

}  // namespace alert_monitor_tui
