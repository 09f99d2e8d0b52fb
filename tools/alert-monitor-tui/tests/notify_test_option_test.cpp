// alert-monitor --notify-test: the configured command once, its status as
// the program's.

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/run_binary.hpp"

namespace alert_monitor_tui {
namespace {

using testing::run_alert_monitor;
using testing::ScratchDir;

// Each test gets its own scratch directory, which holds the settings, the log and whatever the
// command leaves behind.
class NotifyTestOption : public ::testing::Test {
protected:
    // An empty argument gives settings with no [notify] table at all.
    testing::ProcessResult run_with(const std::string& notify_table) {
        dir_.write("alert-monitor.toml", "[agent]\n[display]\n" + notify_table);
        return run_alert_monitor({"--notify-test"}, dir_.path());
    }

    // A missing file reads as empty, so the checks on its contents fail rather than crash.
    std::string file(const std::string& name) {
        std::ifstream in(dir_.path() / name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    ScratchDir dir_;
};

TEST_F(NotifyTestOption, RunsTheCommandOnceForASampleAlertAndExitsWithItsStatus) {
    // The argument "sh" after the script becomes $0, so the filled-in template is $1. The script
    // writes that and then its standard input to "ran", prints one line and exits with 3. The
    // opening brace is doubled because a single one begins a placeholder; the shell sees just one.
    auto run = run_with(
        "[notify]\n"
        "command = [\"/bin/sh\", \"-c\", \"{{ echo \\\"$1\\\"; cat; }} > ran; echo to-the-log; exit 3\", \"sh\", "
        "\"{symbol} {tier} {type}\"]\n");
    EXPECT_EQ(run.status, 3);
    // What the command prints goes to the log, not to the program's own output.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Notify command exited with status 3; what it wrote is in " +
                           (dir_.path() / "alert-monitor.log").string() + "\n");
    EXPECT_NE(file("alert-monitor.log").find("to-the-log"), std::string::npos) << "the log named by ALERT_MONITOR_LOG";
    const std::string ran = file("ran");
    // The first line is the argument, the rest the JSON from standard input. The type contains a
    // space, yet the filled-in template stays a single argument.
    EXPECT_EQ(ran.substr(0, ran.find('\n')), "TEST A HOD Break");
    EXPECT_NE(ran.find(R"("symbol":"TEST")"), std::string::npos) << ran;
    EXPECT_NE(ran.find(R"("tier":"A")"), std::string::npos) << ran;
}

TEST_F(NotifyTestOption, NoCommandOrOneThatCannotStartExits1) {
    struct Case {
        const char* notify_table;
        const char* error;
    };
    // Both failures exit with 1, unlike a command that ran, whose own status is passed on.
    const Case cases[] = {
        {"", "Error: Failed to run the notify command\n\nCaused by:\n"
             "    no `command` in the [notify] table of alert-monitor.toml\n"},
        {"[notify]\ncommand = [\"no-such-notify-command\"]\n",
         "Error: Failed to start the notify command no-such-notify-command\n\nCaused by:\n"
         "    No such file or directory\n"},
    };
    for (const auto& c : cases) {
        auto run = run_with(c.notify_table);
        EXPECT_EQ(run.status, 1) << c.notify_table;
        EXPECT_EQ(run.err, c.error);
    }
}

TEST_F(NotifyTestOption, AnUnknownPlaceholderStopsTheStart) {
    // The first two placeholders are known, so the error has to name the third. It is reported as
    // a bad setting, before any attempt to start the command.
    auto run = run_with("[notify]\ncommand = [\"notify-send\", \"{symbol} {price} {volume}\"]\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("invalid value for `notify.command`: unknown placeholder `{volume}`"), std::string::npos)
        << run.err;
}

}  // namespace
}  // namespace alert_monitor_tui
