/*
 * Measures, cuts and pads UTF-8 text by terminal cells. A width lookup serves single code points;
 * CellWalker adds decoding and remembers how wide the previous character was, and the counting and
 * cutting functions build on both. A cut is a view into the caller's text and lasts only as long
 * as that text, while the append functions copy.
 */
#include "screen/text_columns.hpp"

#include <utf8proc.h>

#include "types/utf8.hpp"

namespace alert_monitor_tui::text {

namespace {

constexpr char32_t kEmojiPresentation = 0xFE0F;

// Walks `s` a character at a time, with the cells each one takes there.
class CellWalker {
public:
    // `previous`: the cells of the character before `s`.
    explicit CellWalker(std::string_view s, int previous = 0) noexcept : s_(s), previous_(previous) {}

    bool done() const noexcept { return at_ == s_.size(); }
    std::size_t offset() const noexcept { return at_; }

    // Cells of the character at the front; its bytes in `length`.
    int peek(std::size_t& length) const noexcept {
        const auto seq = types::utf8::decode(s_.substr(at_));
        if (seq.status != types::utf8::Status::ok) {
            length = types::utf8::fault_length(seq);
            return 1;
        }
        length = seq.length;
        if (seq.code_point == kEmojiPresentation && previous_ == 1) return 1;
        return cell_width(seq.code_point);
    }

    // Needs the length and width that peek() just gave: a wrong width here would miscount a U+FE0F
    // that comes next.
    void advance(std::size_t length, int width) noexcept {
        at_ += length;
        previous_ = width;
    }

private:
    std::string_view s_;
    std::size_t at_ = 0;
    int previous_ = 0;
};

}  // namespace

int cell_width(char32_t c) noexcept {
    if (c < 0x7F) return c >= 0x20 ? 1 : 0;
    return utf8proc_charwidth(static_cast<utf8proc_int32_t>(c));
}

std::size_t cells(std::string_view s) noexcept {
    std::size_t n = 0;
    int previous = 0;
    for (std::size_t at = 0; at < s.size();) {
        const auto byte = static_cast<unsigned char>(s[at]);
        std::size_t length = 1;
        // ASCII, most of any text, needs no decoding.
        const int width = byte < 0x80 ? cell_width(byte) : CellWalker(s.substr(at), previous).peek(length);
        n += static_cast<std::size_t>(width);
        previous = width;
        at += length;
    }
    return n;
}

Cut first_cells(std::string_view s, std::size_t n) noexcept {
    std::size_t used = 0;
    CellWalker walk(s);
    while (!walk.done()) {
        std::size_t length = 0;
        const int width = walk.peek(length);
        // With n = 3, "ab" and then a wide character stop here at used = 2: "ab" is kept and
        // straddled is true. A zero-width character passes even when used equals n, so marks stay
        // with their base.
        if (used + static_cast<std::size_t>(width) > n) return {s.substr(0, walk.offset()), used < n};
        used += static_cast<std::size_t>(width);
        walk.advance(length, width);
    }
    return {s, false};
}

void append_first_cells(std::string& out, std::string_view s, std::size_t n) {
    const Cut cut = first_cells(s, n);
    out += cut.kept;
    if (cut.straddled) out += ' ';
}

std::string ellipsize(std::string_view s, std::size_t limit, std::size_t keep) {
    if (cells(s) <= limit) return std::string(s);
    std::string out;
    // The result takes up to keep + 3 cells, so it stays within limit only if keep is at most
    // limit - 3.
    append_first_cells(out, s, keep);
    out += "...";
    return out;
}

void append_left(std::string& out, std::string_view s, std::size_t width) {
    out += s;
    const std::size_t n = cells(s);
    // Longer text is left whole; the test also keeps the unsigned subtraction from wrapping.
    if (n < width) out.append(width - n, ' ');
}

void append_right(std::string& out, std::string_view s, std::size_t width) {
    const std::size_t n = cells(s);
    if (n < width) out.append(width - n, ' ');
    out += s;
}

}  // namespace alert_monitor_tui::text
