/*
 * Turns a list of messages, the outermost first, into a single line with text() or into a block
 * for the terminal with render(). Both start from messages[0], so the list must hold at least one
 * entry.
 */
#include "alert_monitor_core/error_chain.hpp"

#include <fmt/format.h>

#include "types/safe_text.hpp"

namespace alert_monitor_core {

std::string ErrorChain::printed(std::size_t i) const {
    // A line of 0 means there is no position to show; otherwise, of three messages only printed(2)
    // carries it.
    if (line == 0 || i + 1 != messages.size()) return messages[i];
    return fmt::format("{} at line {}, column {}", messages[i], line, column);
}

std::string ErrorChain::text() const {
    std::string out = printed(0);
    for (std::size_t i = 1; i < messages.size(); ++i) out += ": " + printed(i);
    return out;
}

// Goes to the terminal; causes may quote a broker's or server's text.
std::string ErrorChain::render() const {
    std::string out = fmt::format("Error: {}\n", types::safe_for_screen(printed(0)));
    const std::size_t causes = messages.size() - 1;
    if (causes == 0) return out;
    out += "\nCaused by:\n";
    for (std::size_t i = 1; i < messages.size(); ++i) {
        const std::string message = types::safe_for_screen(printed(i));
        if (causes == 1) {
            out += fmt::format("    {}\n", message);
        } else {
            // Several causes are numbered from 0: messages[1] prints as "    0: ...".
            out += fmt::format("{:>5}: {}\n", i - 1, message);
        }
    }
    return out;
}

}  // namespace alert_monitor_core
