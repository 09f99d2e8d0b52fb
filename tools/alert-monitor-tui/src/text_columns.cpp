#include "text_columns.hpp"

namespace alert_monitor_tui::text {

namespace {

bool is_continuation(char c) noexcept { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Length of the escape sequence starting at s[i] (s[i] is ESC).
std::size_t escape_length(std::string_view s, std::size_t i) noexcept {
    std::size_t j = i + 1;
    if (j >= s.size()) return 1;
    if (s[j] != '[') return 2;  // two-byte escape
    ++j;
    while (j < s.size()) {
        const auto c = static_cast<unsigned char>(s[j++]);
        if (c >= 0x40 && c <= 0x7E) break;  // final byte of a CSI sequence
    }
    return j - i;
}

}  // namespace

std::size_t char_count(std::string_view s) noexcept {
    std::size_t n = 0;
    for (char c : s) n += is_continuation(c) ? 0 : 1;
    return n;
}

std::string_view first_chars(std::string_view s, std::size_t n) noexcept {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (is_continuation(s[i])) continue;
        if (seen == n) return s.substr(0, i);
        ++seen;
    }
    return s;
}

std::string ellipsize(std::string_view s, std::size_t limit, std::size_t keep) {
    if (char_count(s) <= limit) return std::string(s);
    std::string out(first_chars(s, keep));
    out += "...";
    return out;
}

void append_left(std::string& out, std::string_view s, std::size_t width) {
    out += s;
    const std::size_t n = char_count(s);
    if (n < width) out.append(width - n, ' ');
}

void append_right(std::string& out, std::string_view s, std::size_t width) {
    const std::size_t n = char_count(s);
    if (n < width) out.append(width - n, ' ');
    out += s;
}

std::string clip_visible(std::string_view line, std::size_t width) {
    std::string out;
    out.reserve(line.size());
    std::size_t columns = 0;
    for (std::size_t i = 0; i < line.size();) {
        if (line[i] == '\x1b') {
            const std::size_t len = escape_length(line, i);
            out += line.substr(i, len);
            i += len;
            continue;
        }
        std::size_t len = 1;
        while (i + len < line.size() && is_continuation(line[i + len])) ++len;
        if (columns < width) out += line.substr(i, len);
        ++columns;
        i += len;
    }
    return out;
}

}  // namespace alert_monitor_tui::text
