/*
 * Chooses between line output and the default OutputChoice from the option and the terminal, with
 * the first rule that applies deciding.
 */
#include "alert_monitor_tui/screen/output_choice.hpp"

#include <string_view>

namespace alert_monitor_tui {

types::Result<OutputChoice, alert_monitor_core::ErrorChain> choose_output(const std::optional<std::string>& option,
                                                                          bool stdout_is_terminal,
                                                                          bool stdin_is_terminal,
                                                                          const char* term) {
    // An explicit option wins before the terminal is looked at, so it also works without one; a
    // value other than "jsonl" means text.
    if (option) return OutputChoice{*option == "jsonl" ? LineFormat::jsonl : LineFormat::text};
    if (!stdout_is_terminal || (term != nullptr && std::string_view(term) == "dumb")) {
        return OutputChoice{LineFormat::text};
    }
    // Reached only when the screen would be used, so piped input is no error for line output.
    if (!stdin_is_terminal) {
        return types::unexpected(
            alert_monitor_core::ErrorChain("standard input is not a terminal: keys need one; use --output text to "
                                           "run without")
                .context("Failed to enable raw mode"));
    }
    return OutputChoice{};
}

}  // namespace alert_monitor_tui
