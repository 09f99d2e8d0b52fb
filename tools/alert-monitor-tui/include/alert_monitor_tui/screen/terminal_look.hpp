#pragma once
// What the terminal can show: colour (unless the user turned it off) and the
// Unicode line-drawing characters (only when the locale's character set is
// UTF-8). The table is always built in colour and Unicode; a plainer look is
// applied to the finished bytes, so every line keeps its cells.

#include <string>
#include <string_view>

namespace alert_monitor_tui {

struct TerminalLook {
    bool colour = true;   // SGR colours; bold, dim and reverse are kept either way
    bool unicode = true;  // box drawing and text beyond ASCII

    bool full() const noexcept { return colour && unicode; }  // nothing to rewrite
    friend bool operator==(const TerminalLook&, const TerminalLook&) = default;
};

// `colour_wanted` is false after --no-color or `display.color = false`; the
// environment's NO_COLOR (set and not empty) turns colour off as well. The
// character set is the one LC_CTYPE names in the environment; the process
// locale itself is left as it was.
TerminalLook detect_look(bool colour_wanted);

// The character set of the environment's locale (LC_ALL, LC_CTYPE, LANG) is UTF-8.
bool locale_is_utf8();

// True when NO_COLOR is set to a non-empty value.
bool no_color_in_environment();

// Rewrites display bytes for `look`: without colour, every SGR sequence that
// sets a colour is removed; without Unicode, the box characters become "+",
// "-" and "|". Texts from outside are made ASCII before they are laid out
// (ascii_for_screen), so no cell count changes here.
void apply_look(std::string& bytes, TerminalLook look);

// The ASCII form of safe_for_screen: every control character, every
// character beyond ASCII and every fault in the UTF-8 as one "?".
std::string ascii_for_screen(std::string_view text);

}  // namespace alert_monitor_tui
