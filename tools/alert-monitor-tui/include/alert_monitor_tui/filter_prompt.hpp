#pragma once
// The line the trader types a symbol filter into: typed keys become text only,
// and only the characters a filter is made of, up to a bound.

#include <cstddef>
#include <cstdint>
#include <string>

#include "alert_monitor_tui/key_decoder.hpp"

namespace alert_monitor_tui {

class FilterPrompt {
public:
    static constexpr std::size_t kMaxChars = 64;

    enum class Outcome : std::uint8_t { editing, applied, cancelled };

    // Letters, digits, '.', '-', '*', blanks and commas are typed in at the
    // cursor; Backspace and Delete remove, Left, Right, Home and End move;
    // Enter applies, Escape cancels. Every other key is ignored.
    Outcome handle(const KeyEvent& key);

    const std::string& text() const noexcept { return text_; }
    // Characters before the cursor (every character is one byte).
    std::size_t cursor() const noexcept { return cursor_; }

private:
    std::string text_;
    std::size_t cursor_ = 0;
};

}  // namespace alert_monitor_tui
