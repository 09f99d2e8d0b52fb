#include "alert_monitor_core/error_chain.hpp"

#include <fmt/format.h>

namespace alert_monitor_core {

std::string ErrorChain::render() const {
    std::string out = fmt::format("Error: {}\n", messages.front());
    const std::size_t causes = messages.size() - 1;
    if (causes == 0) return out;
    out += "\nCaused by:\n";
    for (std::size_t i = 1; i < messages.size(); ++i) {
        if (causes == 1) {
            out += fmt::format("    {}\n", messages[i]);
        } else {
            out += fmt::format("{:>5}: {}\n", i - 1, messages[i]);
        }
    }
    return out;
}

}  // namespace alert_monitor_core
