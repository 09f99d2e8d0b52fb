/*
 * Measures, cuts and pads UTF-8 text by character instead of by byte: char_length gives the size
 * of one step, char_count and first_chars repeat it, and the other functions build on those two.
 */
#include "text_columns.hpp"

#include "types/utf8.hpp"

namespace alert_monitor_tui::text {

namespace {

// Bytes of the character (or of the fault, which shows as one character) at
// the front of `s`.
std::size_t char_length(std::string_view s) noexcept {
    const auto seq = types::utf8::decode(s);
    return seq.status == types::utf8::Status::ok ? seq.length : types::utf8::fault_length(seq);
}

}  // namespace

std::size_t char_count(std::string_view s) noexcept {
    std::size_t n = 0;
    for (; !s.empty(); ++n) s.remove_prefix(char_length(s));
    return n;
}

std::string_view first_chars(std::string_view s, std::size_t n) noexcept {
    std::size_t end = 0;
    for (std::size_t seen = 0; seen < n && end < s.size(); ++seen) end += char_length(s.substr(end));
    return s.substr(0, end);
}

// With limit 5 and keep 2, "abcde" stays whole and "abcdef" becomes "ab...". The result has keep +
// 3 characters, whatever the limit.
std::string ellipsize(std::string_view s, std::size_t limit, std::size_t keep) {
    if (char_count(s) <= limit) return std::string(s);
    std::string out(first_chars(s, keep));
    out += "...";
    return out;
}

void append_left(std::string& out, std::string_view s, std::size_t width) {
    out += s;
    const std::size_t n = char_count(s);
    // The test also keeps the unsigned width - n from wrapping when the text is too wide.
    if (n < width) out.append(width - n, ' ');
}

void append_right(std::string& out, std::string_view s, std::size_t width) {
    const std::size_t n = char_count(s);
    if (n < width) out.append(width - n, ' ');
    out += s;
}

}  // namespace alert_monitor_tui::text
