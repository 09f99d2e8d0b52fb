// Table or lines, from the option, the terminal and TERM.

#include "alert_monitor_tui/screen/output_choice.hpp"

#include <gtest/gtest.h>

namespace alert_monitor_tui {
namespace {

// An empty `lines` means the table. It is chosen when no option is given, standard output is a
// terminal and TERM is not "dumb"; an unset TERM does not rule it out.
TEST(OutputChoice, TableOnlyOnATerminalThatCanDrawIt) {
    struct Case {
        const char* name;
        std::optional<std::string> option;
        bool stdout_terminal;
        bool stdin_terminal;
        const char* term;
        std::optional<LineFormat> lines;
    };
    // An explicit option wins over what the terminals are. Lines need no keyboard, so "jsonl" is
    // accepted without a terminal on standard input.
    const Case cases[] = {
        {"a terminal", std::nullopt, true, true, "xterm-256color", std::nullopt},
        {"no TERM at all", std::nullopt, true, true, nullptr, std::nullopt},
        {"a pipe or a file", std::nullopt, false, true, "xterm", LineFormat::text},
        {"a dumb terminal", std::nullopt, true, true, "dumb", LineFormat::text},
        {"a service: nothing is a terminal", std::nullopt, false, false, nullptr, LineFormat::text},
        {"text asked for", "text", true, true, "xterm", LineFormat::text},
        {"jsonl asked for", "jsonl", true, false, "xterm", LineFormat::jsonl},
        {"jsonl to a pipe", "jsonl", false, false, "dumb", LineFormat::jsonl},
    };
    for (const auto& c : cases) {
        const auto choice = choose_output(c.option, c.stdout_terminal, c.stdin_terminal, c.term);
        ASSERT_TRUE(choice) << c.name;
        EXPECT_EQ(choice->lines, c.lines) << c.name;
    }
}

TEST(OutputChoice, TheTableWithoutAKeyboardSaysWhatToDo) {
    // Standard output could show the table, so the missing keyboard is an error and not a silent
    // change to text. With no terminal on either side, as in the service case above, text is
    // chosen and nothing fails.
    const auto choice = choose_output(std::nullopt, true, false, "xterm");
    ASSERT_FALSE(choice);
    EXPECT_EQ(choice.error().render(),
              "Error: Failed to enable raw mode\n\nCaused by:\n"
              "    standard input is not a terminal: keys need one; use --output text to run without\n");
}

}  // namespace
}  // namespace alert_monitor_tui
