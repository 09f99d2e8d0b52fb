#pragma once
// The one UTF-8 walker: every reader, the text made safe for the terminal and
// the log, and the cutting of stored texts decode through it. Strict UTF-8:
// no overlong forms, no surrogates, nothing above U+10FFFF.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace types::utf8 {

enum class Status : std::uint8_t {
    ok,
    invalid,    // the bytes can never start a character
    truncated,  // a valid start that the text ends inside
};

struct Sequence {
    Status status = Status::ok;
    // ok: the bytes of the character. Otherwise the bytes that were well formed
    // before the fault (0 when the first byte is wrong): the fault is at
    // s[length], or at the end of the text when truncated.
    std::size_t length = 0;
    char32_t code_point = 0;  // ok only
};

// The character at the front of `s` (not empty).
constexpr Sequence decode(std::string_view s) noexcept {
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) return {Status::ok, 1, b0};
    std::size_t len = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0Fu;
        if (b0 == 0xE0) lo = 0xA0;  // overlong
        if (b0 == 0xED) hi = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07u;
        if (b0 == 0xF0) lo = 0x90;  // overlong
        if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return {Status::invalid, 0, 0};
    }
    for (std::size_t k = 1; k < len; ++k) {
        if (k >= s.size()) return {Status::truncated, k, 0};
        const auto b = static_cast<unsigned char>(s[k]);
        if (b < lo || b > hi) return {Status::invalid, k, 0};
        cp = (cp << 6) | (b & 0x3Fu);
        lo = 0x80;
        hi = 0xBF;
    }
    return {Status::ok, len, cp};
}

// Bytes that one replacement character stands for when a fault is replaced:
// the well-formed part before the fault, at least one byte. The byte that
// broke the sequence is looked at again, as it may start a character.
constexpr std::size_t fault_length(const Sequence& seq) noexcept { return seq.length == 0 ? 1 : seq.length; }

constexpr bool is_valid(std::string_view s) noexcept {
    while (!s.empty()) {
        const Sequence seq = decode(s);
        if (seq.status != Status::ok) return false;
        s.remove_prefix(seq.length);
    }
    return true;
}

// The longest front of `s` of at most `max_bytes` that does not end inside a
// character (it backs up over at most three continuation bytes).
constexpr std::string_view prefix(std::string_view s, std::size_t max_bytes) noexcept {
    if (s.size() <= max_bytes) return s;
    std::size_t end = max_bytes;
    while (end > 0 && max_bytes - end < 3 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

}  // namespace types::utf8
