#pragma once
// An error with the context messages the layers above it added, outermost first.

#include <string>
#include <utility>
#include <vector>

namespace alert_monitor_core {

struct ErrorChain {
    std::vector<std::string> messages;  // [0] is the outermost message

    explicit ErrorChain(std::string root) { messages.push_back(std::move(root)); }

    // Adds an outer context message.
    ErrorChain context(std::string outer) && {
        messages.insert(messages.begin(), std::move(outer));
        return std::move(*this);
    }

    const std::string& outermost() const { return messages.front(); }

    // "Error: outer\n\nCaused by:\n    cause\n" — causes numbered from 0 when
    // there is more than one.
    std::string render() const;
};

}  // namespace alert_monitor_core
