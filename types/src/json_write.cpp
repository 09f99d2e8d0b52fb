/*
 * Builds JSON text by appending pieces to a caller's string: quoted strings, numbers, times and
 * arrays of strings. Objects have no function of their own here; the caller writes the braces, and
 * append_key works out the comma from the last character already written. Pieces therefore come
 * out in call order, with no state kept beyond the string itself.
 */
#include "types/json_write.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "types/utf8.hpp"

namespace types::json {

void append_string(std::string& out, std::string_view text) {
    out += '"';
    while (!text.empty()) {
        const utf8::Sequence seq = utf8::decode(text);
        if (seq.status != utf8::Status::ok) {
            out += "\\ufffd";
            // The min keeps the cut inside the text, because remove_prefix beyond the end is
            // undefined.
            text.remove_prefix(std::min(text.size(), utf8::fault_length(seq)));
            continue;
        }
        const char32_t c = seq.code_point;
        if (c == U'"') {
            out += "\\\"";
        } else if (c == U'\\') {
            out += "\\\\";
        } else if (c == U'\n') {
            out += "\\n";
        } else if (c == U'\r') {
            out += "\\r";
        } else if (c == U'\t') {
            out += "\\t";
        } else if (c < 0x20) {
            fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned>(c));
        } else {
            out += text.substr(0, seq.length);
        }
        text.remove_prefix(seq.length);
    }
    out += '"';
}

void append_number(std::string& out, double value) {
    if (!std::isfinite(value)) {
        // JSON has no spelling for NaN or infinity.
        out += "null";
        return;
    }
    fmt::format_to(std::back_inserter(out), "{}", value);
}

// The float overload prints 0.1f as 0.1; widened to double first, it would print
// 0.10000000149011612.
void append_number(std::string& out, float value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    fmt::format_to(std::back_inserter(out), "{}", value);
}

void append_time(std::string& out, Timestamp t) {
    out += '"';
    out += to_rfc3339_utc(t);
    out += '"';
}

void append_strings(std::string& out, const std::vector<std::string>& texts) {
    out += '[';
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ',';
        append_string(out, texts[i]);
    }
    out += ']';
}

void append_key(std::string& out, std::string_view name) {
    // No comma is due straight after '{', but after a value one is, as in {"a":1,"b":.
    if (!out.empty() && out.back() != '{') out += ',';
    append_string(out, name);
    out += ':';
}

}  // namespace types::json
