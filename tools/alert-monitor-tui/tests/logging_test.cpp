/*
 * Checks the layout of log lines and the log file they end up in. The layout tests hand one fixed
 * message straight to a formatter and compare whole strings, while the file tests go through
 * start_logging and the shared loggers into a scratch directory. Sinks and NO_COLOR belong to the
 * whole process, so the fixture sets the variable before each test and clears both afterwards. A
 * test that reads its log back removes the sinks first, which closes the file.
 */
#include "alert_monitor_tui/run/logging.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>
#include <spdlog/details/log_msg.h>

#include "runtime/log.hpp"
#include "support/run_binary.hpp"

namespace alert_monitor_tui {
namespace {

using testing::ScratchDir;

std::string format(bool colour, spdlog::level::level_enum level, const char* text) {
    // 2026-01-05T14:30:00.123456Z
    const spdlog::log_clock::time_point when{std::chrono::seconds(1767623400) + std::chrono::microseconds(123456)};
    // Built by hand, so neither a logger nor the clock is involved. The logger name is passed in
    // but appears in none of the expected lines.
    const spdlog::details::log_msg msg(when, spdlog::source_loc{}, "alert_monitor_core::consumer", level, text);
    spdlog::memory_buf_t out;
    make_log_formatter(colour)->format(msg, out);
    return fmt::to_string(out);
}

// The level is padded on the left to five characters, " INFO" against "ERROR", and the padding
// lies inside the colour. Each coloured part is reset before the text goes on, so the message
// itself is never coloured.
TEST(LogFormat, LineLayoutWithAndWithoutColour) {
    const struct {
        spdlog::level::level_enum level;
        const char* plain;
        const char* coloured;
    } cases[] = {
        {spdlog::level::info, "2026-01-05T14:30:00.123456Z  INFO Connected to x\n",
         "\x1b[2m2026-01-05T14:30:00.123456Z\x1b[0m \x1b[32m INFO\x1b[0m Connected to x\n"},
        {spdlog::level::warn, "2026-01-05T14:30:00.123456Z  WARN Connected to x\n",
         "\x1b[2m2026-01-05T14:30:00.123456Z\x1b[0m \x1b[33m WARN\x1b[0m Connected to x\n"},
        {spdlog::level::err, "2026-01-05T14:30:00.123456Z ERROR Connected to x\n",
         "\x1b[2m2026-01-05T14:30:00.123456Z\x1b[0m \x1b[31mERROR\x1b[0m Connected to x\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format(false, c.level, "Connected to x"), c.plain);
        EXPECT_EQ(format(true, c.level, "Connected to x"), c.coloured);
    }
}

// Whatever a caller hands over, no control of the message reaches the file;
// the colours are the formatter's own.
TEST(LogFormat, TheMessageCannotCarryLiveControls) {
    // The bytes C2 9B are U+009B, a control that starts a sequence without an Escape. The literal
    // is split because the digits of "31m" would otherwise be read as part of the hex escape.
    const char* hostile = "got \x1b]0;pwned\x07 and \xc2\x9b" "31m";
    EXPECT_EQ(format(false, spdlog::level::warn, hostile),
              "2026-01-05T14:30:00.123456Z  WARN got \\x1b]0;pwned\\x07 and \\u{9b}31m\n");
    EXPECT_EQ(format(true, spdlog::level::warn, hostile),
              "\x1b[2m2026-01-05T14:30:00.123456Z\x1b[0m \x1b[33m WARN\x1b[0m got \\x1b]0;pwned\\x07 and \\u{9b}31m\n");
}

TEST(LogFormat, ColourFollowsNoColor) {
    ::unsetenv("NO_COLOR");
    EXPECT_TRUE(log_colour_from_environment());
    ::setenv("NO_COLOR", "", 1);
    // Set but empty counts as not set; a value is needed to turn colour off.
    EXPECT_TRUE(log_colour_from_environment());
    ::setenv("NO_COLOR", "1", 1);
    EXPECT_FALSE(log_colour_from_environment());
    ::unsetenv("NO_COLOR");
}

class LogFile : public ::testing::Test {
protected:
    // The file tests match plain lines, so colour is off.
    void SetUp() override { ::setenv("NO_COLOR", "1", 1); }
    // The sinks go before the scratch directory, which is a member and lives until the fixture is
    // destroyed.
    void TearDown() override {
        runtime::log::remove_sinks();
        ::unsetenv("NO_COLOR");
    }

    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Asks at the error level: if even that is refused, nothing less severe gets through either.
    static bool logging_on() { return runtime::log::get("alert_monitor_tui")->should_log(spdlog::level::err); }

    ScratchDir dir_;
};

// The earlier line must survive in front, which shows that the file is appended to and not
// truncated.
TEST_F(LogFile, AppendsInfoAndAboveFromEveryTarget) {
    const auto path = dir_.write("monitor.log", "earlier line\n");
    ASSERT_TRUE(start_logging(path));
    runtime::log::get(kLogTarget)->info("Shutdown signal received");
    runtime::log::get("alert_monitor_core::consumer")->debug("dropped");
    runtime::log::get("brenvalta_common::rabbitmq")->warn("Reconnecting");
    runtime::log::remove_sinks();  // closes the file

    const std::regex expected(
        "earlier line\n"
        "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}Z  INFO Shutdown signal received\n"
        "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}Z  WARN Reconnecting\n");
    const std::string text = read(path);
    // A match of the whole text, so a stray line such as the debug message would fail it.
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(LogFile, CreatesTheFileWithMode0666LessTheUmask) {
    // The umask belongs to the process, so it is put back before any assertion can leave the test.
    // 0666 without 022 gives 0644.
    const mode_t old_mask = ::umask(022);
    const auto path = dir_.path() / "new.log";
    const bool started = start_logging(path);
    ::umask(old_mask);
    ASSERT_TRUE(started);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(LogFile, UnopenablePathsLeaveLoggingOff) {
    // The link points to an ordinary writable file, so following it would succeed; it has to be
    // refused, and the target must stay unchanged. An ordinary blocking open of the fifo for
    // writing would hang, as nobody reads from it.
    const auto victim = dir_.write("victim", "untouched\n");
    std::filesystem::create_symlink(victim, dir_.path() / "link.log");
    ASSERT_EQ(::mkfifo((dir_.path() / "fifo.log").c_str(), 0666), 0);
    std::filesystem::create_directory(dir_.path() / "dir.log");

    for (const char* name : {"link.log", "fifo.log", "dir.log", "missing/x.log"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(start_logging(dir_.path() / name));
        EXPECT_FALSE(logging_on());
        runtime::log::get(kLogTarget)->error("must go nowhere");
    }
    EXPECT_EQ(read(victim), "untouched\n");
}

}  // namespace
}  // namespace alert_monitor_tui
