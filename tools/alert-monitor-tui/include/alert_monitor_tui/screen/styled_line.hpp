#pragma once
// One screen line as plain text with the styles kept beside it: a run of text
// starts with its style's escape sequence. Cutting a line to the terminal's
// width counts the cells of the text alone, so no escape sequence is ever
// parsed back.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "alert_monitor_tui/screen/palette.hpp"
#include "alert_monitor_tui/screen/style.hpp"

namespace alert_monitor_tui {

// The escape sequence that starts a run of `style` ("" for none).
std::string_view escape_of(Style style, const Palette& palette = dark_palette()) noexcept;

class StyledLine {
public:
    // Appends the style's escape sequence (none: nothing) and then `text`.
    StyledLine& add(Style style, std::string_view text = {});
    StyledLine& add(std::string_view text) { return add(Style::none, text); }
    StyledLine& add(const StyledLine& other);

    // The line's bytes: every escape sequence and all of the text.
    void append_to(std::string& out, const Palette& palette = dark_palette()) const;
    std::string bytes(const Palette& palette = dark_palette()) const;
    // The same with the text cut to `columns` cells (a wide character that
    // would straddle the edge becomes a blank); every escape sequence is
    // still written, so the colour state after the line is the same as
    // without the cut.
    void append_clipped(std::string& out, std::size_t columns, const Palette& palette = dark_palette()) const;

    // The text without any escape sequence, and the cells it takes.
    std::string_view text() const noexcept { return text_; }
    std::size_t cells() const noexcept;

private:
    struct Run {
        Style style;
        std::uint32_t end;  // end of the run's text in text_
    };
    std::string text_;
    std::vector<Run> runs_;
};

}  // namespace alert_monitor_tui
