/*
 * Finds out whether colour and Unicode can be used, and reduces output to what is left.
 * detect_look reads the environment, apply_look rewrites finished terminal bytes, and
 * ascii_for_screen converts plain text, where control characters must not survive either.
 */
#include "alert_monitor_tui/screen/terminal_look.hpp"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <langinfo.h>

#include "types/utf8.hpp"

namespace alert_monitor_tui {

namespace {

// An SGR parameter that sets a foreground or background colour.
bool sets_colour(std::string_view params) {
    // Only the first number is read: "38;5;136" gives 38 and counts as a colour, while 0, 1, 2 and
    // 7 do not, so reset, bold, dim and reverse stay in the output.
    unsigned first = 0;
    std::size_t i = 0;
    for (; i < params.size() && params[i] >= '0' && params[i] <= '9'; ++i) first = first * 10 + (params[i] - '0');
    if (i == 0) return false;
    return (first >= 30 && first <= 49) || (first >= 90 && first <= 107);
}

struct BoxCharacter {
    std::string_view unicode;
    char ascii;
};
constexpr BoxCharacter kBox[] = {{"┌", '+'}, {"┐", '+'}, {"└", '+'}, {"┘", '+'}, {"─", '-'}, {"│", '|'}};

}  // namespace

bool locale_is_utf8() {
    // Read the environment's choice without keeping it: nothing else in the
    // process depends on LC_CTYPE.
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    // Copied because a later setlocale call may overwrite the string that `current` points to.
    const std::string previous = current ? current : "C";
    bool utf8 = false;
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        const char* codeset = ::nl_langinfo(CODESET);
        utf8 = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    }
    // Runs even when the environment's locale could not be set, so the process keeps its earlier
    // one.
    std::setlocale(LC_CTYPE, previous.c_str());
    return utf8;
}

bool no_color_in_environment() {
    const char* value = std::getenv("NO_COLOR");
    // An empty NO_COLOR counts as not set.
    return value != nullptr && *value != '\0';
}

TerminalLook detect_look(bool colour_wanted) {
    return TerminalLook{.colour = colour_wanted && !no_color_in_environment(), .unicode = locale_is_utf8()};
}

void apply_look(std::string& bytes, TerminalLook look) {
    if (look.full()) return;
    std::string out;
    out.reserve(bytes.size());
    const std::string_view in(bytes);
    for (std::size_t i = 0; i < in.size();) {
        if (!look.colour && in.compare(i, 2, "\x1b[") == 0) {
            // Looks for the final byte, 0x40 to 0x7E, that ends the sequence. Sequences other than
            // colour ones, such as cursor moves, fall through and are copied byte by byte.
            std::size_t end = i + 2;
            while (end < in.size() && !(in[end] >= 0x40 && in[end] <= 0x7E)) ++end;
            if (end < in.size() && in[end] == 'm' && sets_colour(in.substr(i + 2, end - i - 2))) {
                i = end + 1;
                continue;
            }
        }
        if (!look.unicode && static_cast<unsigned char>(in[i]) >= 0x80) {
            bool replaced = false;
            // Box characters take three bytes but one cell, so one ASCII character in their place
            // keeps the columns aligned. Other bytes are copied unchanged.
            for (const BoxCharacter& box : kBox) {
                if (in.compare(i, box.unicode.size(), box.unicode) == 0) {
                    out += box.ascii;
                    i += box.unicode.size();
                    replaced = true;
                    break;
                }
            }
            if (replaced) continue;
        }
        out += in[i++];
    }
    bytes = std::move(out);
}

std::string ascii_for_screen(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto seq = types::utf8::decode(text);
        // A valid character is consumed whole, so a two-byte one becomes a single '?'; for a
        // broken sequence fault_length says how much to skip.
        const std::size_t length = seq.status == types::utf8::Status::ok ? seq.length : types::utf8::fault_length(seq);
        const auto byte = static_cast<unsigned char>(text[0]);
        // Control characters and DEL are one byte long too, but fall outside this range and become
        // '?'.
        if (length == 1 && byte >= 0x20 && byte < 0x7F) {
            out += text[0];
        } else {
            out += '?';
        }
        text.remove_prefix(length);
    }
    return out;
}

}  // namespace alert_monitor_tui
