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

BrenvaltaError BrenvaltaError::rabbitmq(std::string message, std::optional<BrokerReply> reply) {
    BrenvaltaError error(std::move(message));
    error.broker_reply_ = reply;
    return error;
}

std::string BrenvaltaError::to_string() const { return "RabbitMQ error: " + message_; }

std::string BrenvaltaError::debug_string() const { return fmt::format("RabbitMQError({})", quoted(message_)); }

}  // namespace brenvalta_common
