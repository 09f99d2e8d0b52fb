#pragma once
// The core's one error: what went wrong as codes a caller decides on, and
// the context messages the layers above it added, outermost first, for
// where it is printed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <boost/system/error_code.hpp>

namespace alert_monitor_core {

// Where on the way to a live connection it failed.
enum class Step : std::uint8_t { none, url, resolve, connect, tls_setup, tls_handshake, upgrade, receive };

struct ErrorChain {
    // What went wrong: the WebSocket road's WsError or the Asio, Beast or
    // OpenSSL code it met, the broker road's BrokerError; empty when the text
    // alone tells (a configuration, a file, the terminal).
    boost::system::error_code code;
    Step step = Step::none;
    // What `code` needs said besides: an HTTP status, a close code, the
    // seconds waited, a size limit, a certificate verification result, the
    // broker's reply code.
    std::uint32_t number = 0;
    // Where in its file the innermost cause lies (from 1; 0: nowhere in
    // particular), printed after that cause: " at line 3, column 12".
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    std::vector<std::string> messages;  // [0] is the outermost message; the place is not in them

    explicit ErrorChain(std::string root) { messages.push_back(std::move(root)); }
    ErrorChain(boost::system::error_code code, Step step, std::uint32_t number, std::string root)
        : code(code), step(step), number(number) {
        messages.push_back(std::move(root));
    }

    // Adds an outer context message.
    ErrorChain context(std::string outer) && {
        messages.insert(messages.begin(), std::move(outer));
        return std::move(*this);
    }

    const std::string& outermost() const { return messages.front(); }

    // Message `i` as printed: the innermost with its place.
    std::string printed(std::size_t i) const;

    // The log's one line: the messages joined by ": ".
    std::string text() const;

    // "Error: outer\n\nCaused by:\n    cause\n" — causes numbered from 0 when
    // there is more than one.
    std::string render() const;
};

}  // namespace alert_monitor_core
