#pragma once
// A strict JSON (RFC 8259) pull reader over one in-memory document.
//
// The reader hands out the document's values in order: the caller peeks at the
// kind of the next value and then reads it (a scalar), steps into it (an object
// or array) or skips it (still validated). Strings come back as views into the
// input when they hold no escapes, so reading allocates nothing per token.
//
// Every read returns false on a fault; the fault (message, byte offset, and
// whether it is a syntax fault or a fault of the value's type/content) is kept
// in the reader and the document is then abandoned by the caller.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "types/json_error.hpp"

namespace types::json {

enum class Kind : std::uint8_t { object, array, string, number, boolean, null };

struct Number {
    enum class Type : std::uint8_t { unsigned_int, signed_int, floating };
    Type type = Type::unsigned_int;
    std::uint64_t u = 0;  // unsigned_int
    std::int64_t i = 0;   // signed_int (always negative or zero)
    double f = 0;         // floating
};

class Reader {
public:
    static constexpr std::size_t kMaxDepth = 128;

    explicit Reader(std::string_view input) noexcept : in_(input) {}

    // Where the reader stands, to come back later (re-reading a value that was
    // skipped once, or giving up a typed read and skipping instead).
    struct Mark {
        std::size_t pos;
        std::size_t depth;
    };
    Mark mark() const noexcept { return {pos_, depth_}; }
    void reset(Mark m) noexcept {
        pos_ = m.pos;
        depth_ = m.depth;
    }

    // The kind of the next value, without consuming it.
    bool peek(Kind& kind) {
        unsigned char c;
        if (!skip_whitespace_to_byte(c, "EOF while parsing a value")) return false;
        switch (c) {
            case '{': kind = Kind::object; return true;
            case '[': kind = Kind::array; return true;
            case '"': kind = Kind::string; return true;
            case 't':
            case 'f': kind = Kind::boolean; return true;
            case 'n': kind = Kind::null; return true;
            default:
                if (c == '-' || (c >= '0' && c <= '9')) {
                    kind = Kind::number;
                    return true;
                }
                ++pos_;
                return fail_syntax("expected value");
        }
    }

    // Scalars. A string view stays valid until the next read_string on this
    // reader (keys have their own buffer, see next_key).
    bool read_string(std::string_view& out);
    bool read_number(Number& out);
    bool read_bool(bool& out);
    bool read_null();

    // Objects: begin_object, then next_key until `done`, reading or skipping
    // one value after each key. `index` counts the members already read.
    bool begin_object();
    bool next_key(std::size_t index, std::string_view& key, bool& done);
    // Arrays: begin_array, then next_element until `done`, one value after each.
    bool begin_array();
    bool next_element(std::size_t index, bool& done);

    // Consumes the next value whatever it is, checking its syntax.
    bool skip_value();

    // After the top-level value: only whitespace may follow.
    bool finish();

    // Consumes the next value (or, for an object or array, its opening
    // bracket) and describes it the way type faults name what was found:
    // `string "abc"`, integer `5`, floating point `1.5`, map, sequence ...
    bool describe_next(std::string& out);

    // Faults. fail() records a fault of the value just consumed; fail_syntax()
    // one of the document's syntax. Both return false.
    bool fail(std::string message) { return fail_at(pos_, std::move(message), false); }
    bool fail_at(std::size_t end, std::string message, bool syntax);
    bool fail_syntax(std::string message) { return fail_at(pos_, std::move(message), true); }
    // "invalid type: {found}, expected {expected}" for the next value.
    bool fail_invalid_type(std::string_view expected);

    bool has_error() const noexcept { return has_error_; }
    bool error_is_syntax() const noexcept { return error_syntax_; }
    const std::string& error_message() const noexcept { return error_message_; }
    void clear_error() noexcept {
        has_error_ = false;
        error_message_.clear();
    }
    // The recorded fault with its line and column.
    JsonError error() const;
    // Line and column of the byte before `end` (the last one consumed).
    JsonError locate(std::size_t end, std::string message) const;

    std::size_t position() const noexcept { return pos_; }
    // Offset just past the closing quote of the last key read.
    std::size_t key_end() const noexcept { return key_end_; }
    // The last key read; valid until the next one is read.
    std::string_view last_key() const noexcept { return last_key_; }

private:
    // The next non-whitespace byte, not consumed; a fault at the end of input.
    bool skip_whitespace_to_byte(unsigned char& c, const char* eof_message) {
        if (pos_ < in_.size()) {
            c = static_cast<unsigned char>(in_[pos_]);
            if (c > ' ') return true;  // the common case: no whitespace between tokens
        }
        return skip_whitespace_slow(c, eof_message);
    }
    bool skip_whitespace_slow(unsigned char& c, const char* eof_message);
    bool parse_string(std::string_view& out, std::string& scratch);
    bool parse_literal(std::string_view word);
    bool enter();

    std::string_view in_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
    std::size_t key_end_ = 0;
    std::string_view last_key_;
    std::string scratch_;
    std::string key_scratch_;

    bool has_error_ = false;
    bool error_syntax_ = false;
    std::size_t error_end_ = 0;
    std::string error_message_;
};

// Texts used in fault messages.
std::string describe_number(const Number& n);
std::string describe_string(std::string_view s);  // string "..." with escapes shown

}  // namespace types::json
