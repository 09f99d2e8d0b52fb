#include "types/json_write.hpp"

#include <charconv>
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
        out += "null";
        return;
    }
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

}  // namespace types::json
