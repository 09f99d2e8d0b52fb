/*
 * Makes text fit to show on a screen or write to a log by replacing control characters,
 * bidirectional overrides and broken UTF-8. The shared loop in append_safe finds them, and the
 * callback it is given decides what a decoded unsafe character becomes: U+FFFD for the screen, a
 * visible escape for the log. The quoting functions add a length limit on top of the log form.
 */
#include "types/safe_text.hpp"

#include <fmt/format.h>

#include "types/utf8.hpp"

namespace types {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Covers the C0 controls, DEL with the C1 controls, and the bidirectional embedding, override and
// isolate characters. Tab and newline are below 0x20 and count as unsafe too.
constexpr bool is_unsafe(char32_t c) noexcept {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Copies `text` into `out`, handing every unsafe character to `replace` and
// writing U+FFFD for every fault in the UTF-8. Plain ASCII runs are copied whole.
template <class Replace>
void append_safe(std::string& out, std::string_view text, Replace&& replace) {
    out.reserve(out.size() + text.size());
    std::size_t run = 0;  // start of the run of bytes still to copy
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x20 && b < 0x7F) {
            ++i;
            continue;
        }
        const utf8::Sequence seq = utf8::decode(text.substr(i));
        if (seq.status == utf8::Status::ok && !is_unsafe(seq.code_point)) {
            i += seq.length;
            continue;
        }
        // Flushes the good bytes before the bad one, so the replacement lands in its place.
        out.append(text.data() + run, i - run);
        if (seq.status == utf8::Status::ok) {
            replace(out, seq.code_point);
            i += seq.length;
        } else {
            out += kReplacement;
            i += utf8::fault_length(seq);
        }
        run = i;
    }
    out.append(text.data() + run, text.size() - run);
}

}  // namespace

void append_safe_for_screen(std::string& out, std::string_view text) {
    append_safe(out, text, [](std::string& o, char32_t) { o += kReplacement; });
}

std::string safe_for_screen(std::string_view text) {
    std::string out;
    append_safe_for_screen(out, text);
    return out;
}

void append_safe_for_log(std::string& out, std::string_view text) {
    append_safe(out, text, [](std::string& o, char32_t c) {
        if (c < 0x80) {
            fmt::format_to(std::back_inserter(o), "\\x{:02x}", static_cast<unsigned>(c));
        } else {
            fmt::format_to(std::back_inserter(o), "\\u{{{:x}}}", static_cast<unsigned>(c));
        }
    });
}

std::string safe_for_log(std::string_view text) {
    std::string out;
    append_safe_for_log(out, text);
    return out;
}

std::string quote_for_log(std::string_view text) { return quote_for_log(text, text.size()); }

// The byte count is passed separately so that a caller may hold just the beginning of a longer
// text; the suffix depends on total_bytes, not on start.size().
std::string quote_for_log(std::string_view start, std::size_t total_bytes) {
    std::string out;
    append_safe_for_log(out, utf8::prefix(start, kLogQuoteBytes));
    if (total_bytes > kLogQuoteBytes) fmt::format_to(std::back_inserter(out), "… ({} bytes)", total_bytes);
    return out;
}

}  // namespace types
