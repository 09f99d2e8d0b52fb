/*
 * Renders broker errors as plain or quoted debug text and prefixes them with context as they
 * travel up; the prefixing calls work on an expiring error and change only its message.
 */
#include "brenvalta_common/error.hpp"

#include <fmt/format.h>

namespace brenvalta_common {
namespace {

// A string as a quoted literal with quotes, backslashes and control bytes escaped.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += fmt::format("\\u{{{:x}}}", c);
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace

std::string BrenvaltaError::to_string() const { return "RabbitMQ error: " + message; }

std::string BrenvaltaError::debug_string() const { return fmt::format("RabbitMQError({})", quoted(message)); }

BrenvaltaError BrenvaltaError::context(std::string_view outer) && {
    message = fmt::format("{}: {}", outer, message);
    return std::move(*this);
}

// Unlike context(), keeps the error's own label: "x" under "declare" gives "declare: RabbitMQ
// error: x", not "declare: x".
BrenvaltaError BrenvaltaError::nested_in(std::string_view outer) && {
    message = fmt::format("{}: {}", outer, to_string());
    return std::move(*this);
}

}  // namespace brenvalta_common
