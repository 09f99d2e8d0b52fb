#include "brenvalta_common/error.hpp"

#include <fmt/format.h>

namespace brenvalta_common {
namespace {

struct KindInfo {
    const char* name;
    const char* prefix;  // the display template without its "{}"
};

constexpr KindInfo kKinds[] = {
    {"ConfigError", "Configuration error: "},
    {"RabbitMQError", "RabbitMQ error: "},
    {"WebSocketError", "WebSocket error: "},
    {"SerializationError", "Serialization error: "},
    {"TomlError", "TOML parse error: "},
    {"IoError", "IO error: "},
    {"AsyncError", "Async error: "},
    {"HealthCheckError", "Health check failed: "},
    {"ProcessingError", "Message processing error: "},
    {"ChannelError", "Channel error: "},
    {"Other", "Unknown error: "},
};

const KindInfo& info(BrenvaltaError::Kind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

// A string as a quoted literal with quotes, backslashes and control bytes escaped.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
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

struct DisplayText {
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(const types::JsonError& e) const { return e.to_string(); }
    std::string operator()(const TomlParseError& e) const { return e.message; }
    std::string operator()(const IoFailure& e) const { return e.message; }
};

struct DebugText {
    std::string operator()(const std::string& s) const { return quoted(s); }
    std::string operator()(const types::JsonError& e) const {
        return fmt::format("Error({}, line: {}, column: {})", quoted(e.message), e.line, e.column);
    }
    std::string operator()(const TomlParseError& e) const {
        return fmt::format("TomlParseError {{ message: {} }}", quoted(e.message));
    }
    std::string operator()(const IoFailure& e) const {
        return fmt::format("IoFailure {{ message: {} }}", quoted(e.message));
    }
};

}  // namespace

BrenvaltaError::BrenvaltaError(Kind kind, std::string message) : kind_(kind), payload_(std::move(message)) {}

BrenvaltaError BrenvaltaError::rabbitmq(std::string message, std::optional<BrokerReply> reply) {
    BrenvaltaError error(Kind::RabbitMQError, std::move(message));
    error.broker_reply_ = reply;
    return error;
}

BrenvaltaError BrenvaltaError::serialization(types::JsonError error) {
    return BrenvaltaError(Wrapped{}, Kind::SerializationError, Payload(std::move(error)));
}
BrenvaltaError BrenvaltaError::toml(TomlParseError error) {
    return BrenvaltaError(Wrapped{}, Kind::TomlError, Payload(std::move(error)));
}
BrenvaltaError BrenvaltaError::io(IoFailure error) {
    return BrenvaltaError(Wrapped{}, Kind::IoError, Payload(std::move(error)));
}

std::string BrenvaltaError::to_string() const { return info(kind_).prefix + std::visit(DisplayText{}, payload_); }

std::string BrenvaltaError::debug_string() const {
    return fmt::format("{}({})", info(kind_).name, std::visit(DebugText{}, payload_));
}

std::optional<std::string> BrenvaltaError::cause() const {
    if (std::holds_alternative<std::string>(payload_)) return std::nullopt;
    return std::visit(DisplayText{}, payload_);
}

}  // namespace brenvalta_common
