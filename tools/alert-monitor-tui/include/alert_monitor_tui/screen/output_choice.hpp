#pragma once
// Where the alerts go: the table, or lines for a pipe, a file, a script or a
// terminal that cannot draw the table.

#include <optional>
#include <string>

#include "alert_monitor_core/error_chain.hpp"
#include "alert_monitor_tui/screen/line_output.hpp"
#include "types/result.hpp"

namespace alert_monitor_tui {

struct OutputChoice {
    std::optional<LineFormat> lines;  // nothing: the table
};

// `--output` ("text" or "jsonl") when given; otherwise the table on a
// terminal, text lines when standard output is not one or TERM is "dumb".
// The table needs keys, so standard input must be a terminal too; the error
// is ["Failed to enable raw mode", "standard input is not a terminal: keys
// need one; use --output text to run without"].
types::Result<OutputChoice, alert_monitor_core::ErrorChain> choose_output(const std::optional<std::string>& option,
                                                                          bool stdout_is_terminal,
                                                                          bool stdin_is_terminal,
                                                                          const char* term);

}  // namespace alert_monitor_tui
