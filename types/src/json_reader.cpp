/*
 * Scans JSON text from left to right with one position, pos_, and builds no tree. Callers pull
 * values: begin_object or begin_array, then next_key or next_element with a running index until
 * done is set, with a value read or skipped in between. Parsing functions return false on a fault,
 * and the first fault is stored with its byte position, which becomes line and column on request.
 * Strings come back as views into the input or into a scratch buffer that a later string reuses.
 */
#include "types/json_reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "types/utf8.hpp"

namespace types::json {
namespace {

// 1 for bytes that end the plain run of a string: the quote, the backslash,
// control characters and every non-ASCII byte (checked as UTF-8 on its own).
constexpr std::array<std::uint8_t, 256> make_string_stops() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) ? 1 : 0;
    return t;
}
constexpr auto kStringStops = make_string_stops();

constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
// JSON knows these four whitespace characters; std::isspace would let form feeds and vertical tabs
// through as well.
constexpr bool is_space(unsigned char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Expects a code point that is no surrogate and at most 0x10FFFF, which parse_string ensures by
// joining pairs first. 0x20AC takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Length of the well-formed UTF-8 sequence at in[pos] (a byte >= 0x80), or 0
// after failing at the offending byte.
std::size_t utf8_sequence(std::string_view in, std::size_t& pos) {
    const utf8::Sequence seq = utf8::decode(in.substr(pos));
    if (seq.status == utf8::Status::ok) return seq.length;
    // Moves to just behind the offending byte, so that the error position covers it; the cap holds
    // when the input ends inside a sequence.
    pos = std::min(pos + seq.length + 1, in.size());
    return 0;
}

// Shortest round-trip digits laid out without an exponent; whole values keep
// ".0" so that a float never reads like an integer in a message.
std::string float_text(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    // Without a precision argument to_chars writes the fewest digits that read back as the same
    // double. The longest such text is far below 64 characters.
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string out;
    if (sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits.push_back(c);
    }
    int exp = std::atoi(std::string(sci.substr(e + 1)).c_str());
    const int point = exp + 1;  // digits before the decimal point
    // 0.00125 is written as 1.25e-03: digits 125 and point -2, so two zeros go between "0." and
    // the digits.
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        // 1500 is 1.5e+03: digits 15 and point 4, so two zeros are added, then ".0".
        out += digits;
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
        out += ".0";
    } else {
        // 12.75 is 1.275e+01: digits 1275 and point 2 split it into 12 and 75.
        out += digits.substr(0, static_cast<std::size_t>(point));
        out.push_back('.');
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

}  // namespace

std::string describe_number(const Number& n) {
    switch (n.type) {
        case Number::Type::unsigned_int: return fmt::format("integer `{}`", n.u);
        case Number::Type::signed_int: return fmt::format("integer `{}`", n.i);
        case Number::Type::floating: return fmt::format("floating point `{}`", float_text(n.f));
    }
    return {};
}

std::string describe_string(std::string_view s) {
    std::string out = "string \"";
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", c);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
    return out;
}

bool Reader::fail_at(std::size_t end, std::string message, bool syntax) {
    // The first fault wins: later calls change nothing until the error is cleared, so outer code
    // may fail again without hiding the cause. The fixed result false lets callers return the call
    // directly. The syntax flag separates malformed text from a well-formed value that does not
    // fit.
    if (!has_error_) {
        has_error_ = true;
        error_syntax_ = syntax;
        error_end_ = end;
        error_message_ = std::move(message);
    }
    return false;
}

JsonError Reader::locate(std::size_t end, std::string message) const {
    if (end > in_.size()) end = in_.size();
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t k = 0; k < end; ++k) {
        if (in_[k] == '\n') {
            ++line;
            line_start = k + 1;
        }
    }
    return JsonError{std::move(message), line, end - line_start};
}

JsonError Reader::error() const { return locate(error_end_, error_message_); }

bool Reader::skip_whitespace_slow(unsigned char& c, const char* eof_message) {
    const std::size_t n = in_.size();
    while (pos_ < n && is_space(static_cast<unsigned char>(in_[pos_]))) ++pos_;
    // eof_message names what was being parsed when the input ran out. Otherwise pos_ stays on the
    // byte returned in c, so the caller has to consume it.
    if (pos_ >= n) return fail_syntax(eof_message);
    c = static_cast<unsigned char>(in_[pos_]);
    return true;
}

bool Reader::enter() {
    // Counts an opened object or array; next_key and next_element count down again at the closing
    // bracket. The limit also bounds how deep skip_value can recurse.
    if (++depth_ > kMaxDepth) return fail_syntax("recursion limit exceeded");
    return true;
}

// Needs pos_ on the opening quote and leaves it behind the closing one. Without escapes out points
// into the input and nothing is copied; the first backslash switches to scratch, and out then
// lasts until that buffer is used again.
bool Reader::parse_string(std::string_view& out, std::string& scratch) {
    const std::size_t n = in_.size();
    ++pos_;  // opening quote
    const std::size_t start = pos_;
    // Fast path: a run of plain ASCII and valid UTF-8 ends at the closing quote.
    while (pos_ < n) {
        const auto c = static_cast<unsigned char>(in_[pos_]);
        if (!kStringStops[c]) {
            ++pos_;
            continue;
        }
        if (c == '"') {
            out = in_.substr(start, pos_ - start);
            ++pos_;
            return true;
        }
        // Leaves pos_ on the backslash, where the slow path picks up after copying the run before
        // it.
        if (c == '\\') break;
        if (c < 0x20) {
            ++pos_;
            return fail_syntax("control character (\\u0000-\\u001F) found while parsing a string");
        }
        const std::size_t len = utf8_sequence(in_, pos_);
        if (len == 0) return fail_syntax("invalid unicode code point");
        pos_ += len;
    }
    if (pos_ >= n) {
        pos_ = n;
        return fail_syntax("EOF while parsing a string");
    }

    // Slow path: decode escapes into the scratch buffer.
    scratch.assign(in_.data() + start, pos_ - start);
    auto read_hex4 = [&](std::uint32_t& value) {
        value = 0;
        for (int k = 0; k < 4; ++k) {
            if (pos_ >= n) return fail_syntax("EOF while parsing a string");
            const int h = hex_value(static_cast<unsigned char>(in_[pos_++]));
            if (h < 0) return fail_syntax("invalid escape");
            value = value * 16 + static_cast<std::uint32_t>(h);
        }
        return true;
    };
    while (pos_ < n) {
        const auto c = static_cast<unsigned char>(in_[pos_]);
        if (c == '"') {
            ++pos_;
            out = scratch;
            return true;
        }
        if (c == '\\') {
            ++pos_;
            if (pos_ >= n) break;
            const auto e = static_cast<unsigned char>(in_[pos_++]);
            switch (e) {
                case '"': scratch.push_back('"'); break;
                case '\\': scratch.push_back('\\'); break;
                case '/': scratch.push_back('/'); break;
                case 'b': scratch.push_back('\b'); break;
                case 'f': scratch.push_back('\f'); break;
                case 'n': scratch.push_back('\n'); break;
                case 'r': scratch.push_back('\r'); break;
                case 't': scratch.push_back('\t'); break;
                case 'u': {
                    std::uint32_t cp = 0;
                    if (!read_hex4(cp)) return false;
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_syntax("lone trailing surrogate in hex escape");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        for (char expected : {'\\', 'u'}) {
                            if (pos_ >= n) return fail_syntax("EOF while parsing a string");
                            if (in_[pos_] != expected) return fail_syntax("lone leading surrogate in hex escape");
                            ++pos_;
                        }
                        std::uint32_t low = 0;
                        if (!read_hex4(low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF) return fail_syntax("lone leading surrogate in hex escape");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    append_utf8(scratch, cp);
                    break;
                }
                default: return fail_syntax("invalid escape");
            }
            continue;
        }
        if (c < 0x20) {
            ++pos_;
            return fail_syntax("control character (\\u0000-\\u001F) found while parsing a string");
        }
        if (c < 0x80) {
            scratch.push_back(static_cast<char>(c));
            ++pos_;
            continue;
        }
        const std::size_t len = utf8_sequence(in_, pos_);
        if (len == 0) return fail_syntax("invalid unicode code point");
        scratch.append(in_.data() + pos_, len);
        pos_ += len;
    }
    pos_ = n;
    return fail_syntax("EOF while parsing a string");
}

bool Reader::read_string(std::string_view& out) {
    unsigned char c;
    if (!skip_whitespace_to_byte(c, "EOF while parsing a value")) return false;
    if (c != '"') return fail_invalid_type("a string");
    // Values use scratch_ and keys use key_scratch_, so reading a string value does not overwrite
    // the key it belongs to.
    return parse_string(out, scratch_);
}

// Checks the JSON number grammar by hand while adding up the integer digits, then picks the type:
// unsigned_int without a sign, signed_int with a minus, floating for a fraction, an exponent or an
// integer that does not fit. In the floating case the text is parsed a second time.
bool Reader::read_number(Number& out) {
    unsigned char c;
    if (!skip_whitespace_to_byte(c, "EOF while parsing a value")) return false;
    const std::size_t n = in_.size();
    const std::size_t start = pos_;
    const bool negative = c == '-';
    if (negative) ++pos_;
    auto need_digit = [&]() {
        if (pos_ >= n) return fail_syntax("EOF while parsing a value");
        if (!is_digit(static_cast<unsigned char>(in_[pos_]))) {
            ++pos_;
            return fail_syntax("invalid number");
        }
        return true;
    };
    if (!negative && !is_digit(c)) return fail_invalid_type("a number");
    if (!need_digit()) return false;

    std::uint64_t mantissa = 0;
    bool overflow = false;
    // After a leading zero no further digit may follow, so 0, -0 and 0.5 pass and 01 fails.
    if (in_[pos_] == '0') {
        ++pos_;
        if (pos_ < n && is_digit(static_cast<unsigned char>(in_[pos_]))) {
            ++pos_;
            return fail_syntax("invalid number");
        }
    } else {
        while (pos_ < n && is_digit(static_cast<unsigned char>(in_[pos_]))) {
            const auto d = static_cast<std::uint64_t>(in_[pos_] - '0');
            // Tests before multiplying, as unsigned arithmetic would wrap silently. At
            // 1844674407370955161 a further 5 still fits, giving the largest 64-bit value, while a
            // 6 sets overflow. The wrapped mantissa is then not used.
            if (mantissa > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
            mantissa = mantissa * 10 + d;
            ++pos_;
        }
    }
    bool is_float = false;
    if (pos_ < n && in_[pos_] == '.') {
        ++pos_;
        is_float = true;
        if (!need_digit()) return false;
        while (pos_ < n && is_digit(static_cast<unsigned char>(in_[pos_]))) ++pos_;
    }
    if (pos_ < n && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
        ++pos_;
        is_float = true;
        if (pos_ < n && (in_[pos_] == '+' || in_[pos_] == '-')) ++pos_;
        if (!need_digit()) return false;
        while (pos_ < n && is_digit(static_cast<unsigned char>(in_[pos_]))) ++pos_;
    }

    // A negative integer may reach 2^63 in magnitude, one more than a positive int64. Negating
    // that value after the cast would overflow, so it is mapped to the minimum directly;
    // -9223372036854775809 becomes floating.
    constexpr std::uint64_t kMinI64Magnitude = std::uint64_t{1} << 63;
    if (!is_float && !overflow && (!negative || mantissa <= kMinI64Magnitude)) {
        if (!negative) {
            out.type = Number::Type::unsigned_int;
            out.u = mantissa;
        } else {
            out.type = Number::Type::signed_int;
            out.i = mantissa == kMinI64Magnitude ? std::numeric_limits<std::int64_t>::min()
                                                 : -static_cast<std::int64_t>(mantissa);
        }
        return true;
    }
    out.type = Number::Type::floating;
    const char* first = in_.data() + start;
    const char* last = in_.data() + pos_;
    const auto res = std::from_chars(first, last, out.f);
    // from_chars reports values that are too large and too small with the same code and leaves the
    // target unmodified. strtod tells them apart, and needs the NUL-terminated copy: 1e400 fails,
    // 1e-400 gives 0.
    if (res.ec == std::errc::result_out_of_range) {
        // Overflow is a fault; underflow reads as (signed) zero or a subnormal.
        const std::string copy(first, last);
        const double v = std::strtod(copy.c_str(), nullptr);
        if (std::isinf(v)) return fail_syntax("number out of range");
        out.f = v;
    } else if (res.ec != std::errc{} || res.ptr != last) {
        return fail_syntax("invalid number");
    }
    return true;
}

bool Reader::parse_literal(std::string_view word) {
    const std::size_t n = in_.size();
    for (char expected : word) {
        if (pos_ >= n) return fail_syntax("EOF while parsing a value");
        // The byte after the word is not looked at: in [truex] the literal is accepted and
        // next_element then fails on the x.
        if (in_[pos_++] != expected) return fail_syntax("expected ident");
    }
    return true;
}

bool Reader::read_bool(bool& out) {
    unsigned char c;
    if (!skip_whitespace_to_byte(c, "EOF while parsing a value")) return false;
    if (c == 't') {
        // out is set before the remaining letters are checked, so it counts just when the call
        // returns true.
        out = true;
        return parse_literal("true");
    }
    if (c == 'f') {
        out = false;
        return parse_literal("false");
    }
    return fail_invalid_type("a boolean");
}

bool Reader::read_null() {
    unsigned char c;
    if (!skip_whitespace_to_byte(c, "EOF while parsing a value")) return false;
    if (c != 'n') return fail_invalid_type("null");
    return parse_literal("null");
}

bool Reader::begin_object() {
    unsigned char c;
    if (!skip_whitespace_to_byte(c, "EOF while parsing a value")) return false;
    if (c != '{') return fail_invalid_type("a map");
    ++pos_;
    return enter();
}

bool Reader::next_key(std::size_t index, std::string_view& key, bool& done) {
    unsigned char c;
    if (!skip_whitespace_to_byte(c, "EOF while parsing an object")) return false;
    // Accepted at index 0 for an empty object and later after a value; a brace after a comma is
    // caught separately below.
    if (c == '}') {
        ++pos_;
        --depth_;
        done = true;
        return true;
    }
    if (index != 0) {
        if (c != ',') {
            ++pos_;
            return fail_syntax("expected `,` or `}`");
        }
        ++pos_;
        if (!skip_whitespace_to_byte(c, "EOF while parsing a value")) return false;
        if (c == '}') {
            ++pos_;
            return fail_syntax("trailing comma");
        }
    }
    if (c != '"') {
        ++pos_;
        return fail_syntax("key must be a string");
    }
    if (!parse_string(key, key_scratch_)) return false;
    key_end_ = pos_;
    last_key_ = key;
    if (!skip_whitespace_to_byte(c, "EOF while parsing an object")) return false;
    if (c != ':') {
        ++pos_;
        return fail_syntax("expected `:`");
    }
    ++pos_;
    done = false;
    return true;
}

bool Reader::begin_array() {
    unsigned char c;
    if (!skip_whitespace_to_byte(c, "EOF while parsing a value")) return false;
    if (c != '[') return fail_invalid_type("a sequence");
    ++pos_;
    return enter();
}

// Works like next_key, but when another element follows, pos_ rests on its first byte, which is
// left for the next read.
bool Reader::next_element(std::size_t index, bool& done) {
    unsigned char c;
    if (!skip_whitespace_to_byte(c, "EOF while parsing a list")) return false;
    if (c == ']') {
        ++pos_;
        --depth_;
        done = true;
        return true;
    }
    if (index != 0) {
        if (c != ',') {
            ++pos_;
            return fail_syntax("expected `,` or `]`");
        }
        ++pos_;
        if (!skip_whitespace_to_byte(c, "EOF while parsing a value")) return false;
        if (c == ']') {
            ++pos_;
            return fail_syntax("trailing comma");
        }
    }
    done = false;
    return true;
}

bool Reader::skip_value() {
    Kind kind;
    if (!peek(kind)) return false;
    switch (kind) {
        case Kind::object: {
            if (!begin_object()) return false;
            std::string_view key;
            bool done = false;
            for (std::size_t i = 0;; ++i) {
                if (!next_key(i, key, done)) return false;
                if (done) return true;
                if (!skip_value()) return false;
            }
        }
        case Kind::array: {
            if (!begin_array()) return false;
            bool done = false;
            for (std::size_t i = 0;; ++i) {
                if (!next_element(i, done)) return false;
                if (done) return true;
                if (!skip_value()) return false;
            }
        }
        case Kind::string: {
            std::string_view s;
            // parse_string steps over the quote without testing it, so this relies on peek having
            // moved pos_ there.
            return parse_string(s, scratch_);
        }
        case Kind::number: {
            Number num;
            // A skipped number is converted as well, so 1e400 fails even under an ignored key.
            return read_number(num);
        }
        case Kind::boolean: {
            bool b;
            return read_bool(b);
        }
        case Kind::null: return read_null();
    }
    return false;
}

bool Reader::finish() {
    const std::size_t n = in_.size();
    while (pos_ < n && is_space(static_cast<unsigned char>(in_[pos_]))) ++pos_;
    if (pos_ < n) {
        ++pos_;
        return fail_syntax("trailing characters");
    }
    return true;
}

// Consumes the next value to describe it for a message, which places the error behind a scalar.
// For an object or array just the opening bracket is taken, without touching the depth, so the
// reader cannot carry on from here unless it is reset first.
bool Reader::describe_next(std::string& out) {
    Kind kind;
    if (!peek(kind)) return false;
    switch (kind) {
        case Kind::object:
            ++pos_;
            out = "map";
            return true;
        case Kind::array:
            ++pos_;
            out = "sequence";
            return true;
        case Kind::string: {
            std::string_view s;
            if (!parse_string(s, scratch_)) return false;
            out = describe_string(s);
            return true;
        }
        case Kind::number: {
            Number num;
            if (!read_number(num)) return false;
            out = describe_number(num);
            return true;
        }
        case Kind::boolean: {
            bool b = false;
            if (!read_bool(b)) return false;
            out = b ? "boolean `true`" : "boolean `false`";
            return true;
        }
        case Kind::null:
            if (!read_null()) return false;
            out = "null";
            return true;
    }
    return false;
}

bool Reader::fail_invalid_type(std::string_view expected) {
    std::string found;
    // If the value is malformed itself, its syntax fault is already stored and takes the place of
    // the type mismatch.
    if (!describe_next(found)) return false;
    return fail(fmt::format("invalid type: {}, expected {}", found, expected));
}

}  // namespace types::json
