#pragma once
// The line the trader types a symbol filter into: typed keys become text only,
// and only the characters a filter is made of, up to a bound.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "alert_monitor_tui/input/key_decoder.hpp"

namespace alert_monitor_tui {

class FilterPrompt {
public:
    static constexpr std::size_t kMaxChars = 128;

    enum class Outcome : std::uint8_t { editing, applied, cancelled };

    // Opens with `text` (the filter in force), the cursor at its end.
    explicit FilterPrompt(std::string text = {});

    // Letters, digits, '.', '-', '*', blanks and commas are typed in at the
    // cursor; Backspace and Delete remove, Left, Right, Home and End move;
    // Enter applies, Escape cancels. A character outside that set, or one
    // past kMaxChars, is refused and the refusal said (refusal()) until the
    // next key. Every other key is ignored.
    Outcome handle(const KeyEvent& key);

    const std::string& text() const noexcept { return text_; }
    // Characters before the cursor (every character is one byte).
    std::size_t cursor() const noexcept { return cursor_; }
    // Why the last key was refused: empty when it was not.
    std::string_view refusal() const noexcept { return refusal_; }

private:
    std::string text_;
    std::size_t cursor_ = 0;
    std::string_view refusal_;
};

}  // namespace alert_monitor_tui
