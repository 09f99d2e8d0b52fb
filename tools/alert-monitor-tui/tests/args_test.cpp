/*
 * Checks what parse_args makes of a command line: the settings it returns, the text it prints and
 * the status it asks the program to end with. Each test goes through parse(), which gives the
 * parser string streams and hands back everything it produced. Environment variables are the state
 * the tests share, so the fixture clears them before and after each test, and a test sets the ones
 * it needs itself.
 */
#include "alert_monitor_tui/run/args.hpp"

#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

namespace alert_monitor_tui {
namespace {

// Everything one call left behind. The variant holds Args when the program should go on and
// EarlyExit when it should end; the two streams are kept apart so a test can check that one of
// them stayed empty.
struct Parsed {
    std::variant<Args, EarlyExit> result;
    std::string out;
    std::string err;
};

// Takes the list by value because the program name is put in front, where parse_args expects
// argv[0]; the cases then hold only the options.
Parsed parse(std::vector<const char*> argv) {
    argv.insert(argv.begin(), "alert-monitor");
    std::ostringstream out, err;
    auto result = parse_args(static_cast<int>(argv.size()), argv.data(), out, err);
    return {std::move(result), out.str(), err.str()};
}

// Keeps the test's environment variables from leaking into other tests.
class ArgsTest : public ::testing::Test {
protected:
    // A variable set by any test must be listed here, or it stays set for the tests that run after
    // it.
    static constexpr const char* kNames[] = {"BRENVALTA_CONFIG", "RABBITMQ_URL", "WEBSOCKET_URL", "API_KEY",
                                             "ALERT_MONITOR_LOG"};
    // Also removes what the calling shell had exported, so the tests of defaults give the same
    // result on any machine.
    void SetUp() override {
        for (const char* name : kNames) ::unsetenv(name);
    }
    // Runs even when an ASSERT has left the test body early.
    void TearDown() override { SetUp(); }
};

TEST_F(ArgsTest, NoOptionsGiveTheDefaults) {
    auto parsed = parse({});
    ASSERT_TRUE(std::holds_alternative<Args>(parsed.result));
    const auto& args = std::get<Args>(parsed.result);
    EXPECT_FALSE(args.config);  // searched for at start-up
    // These are tested for presence, not for an empty value: an option left out differs from one
    // given as "".
    EXPECT_FALSE(args.rabbitmq_url || args.websocket_url || args.api_key || args.tier || args.lines);
    EXPECT_FALSE(args.standard);
    EXPECT_FALSE(args.record || args.replay);
    EXPECT_EQ(args.replay_speed, 1.0);
    EXPECT_FALSE(args.output);
    EXPECT_FALSE(args.no_color);
    EXPECT_FALSE(args.watch);
}

TEST_F(ArgsTest, OutputAndColourOptions) {
    for (const char* format : {"text", "jsonl"}) {
        auto parsed = parse({"--output", format, "--no-color"});
        ASSERT_TRUE(std::holds_alternative<Args>(parsed.result)) << parsed.err;
        EXPECT_EQ(std::get<Args>(parsed.result).output, format);
        EXPECT_TRUE(std::get<Args>(parsed.result).no_color);
    }
}

TEST_F(ArgsTest, LogFileFromOptionThenEnvironmentThenDefault) {
    auto log_file = [](std::vector<const char*> argv) {
        auto parsed = parse(std::move(argv));
        // A refused command line returns its error text, so the failed comparison shows the
        // reason.
        return std::holds_alternative<Args>(parsed.result) ? std::get<Args>(parsed.result).log_file : parsed.err;
    };
    EXPECT_EQ(log_file({}), "/tmp/alert-monitor.log");
    ::setenv("ALERT_MONITOR_LOG", "/tmp/from-env.log", 1);
    EXPECT_EQ(log_file({}), "/tmp/from-env.log");
    // The variable set above is still in place, which is what shows that the option wins over it.
    EXPECT_EQ(log_file({"--log-file", "run.log"}), "run.log");
}

TEST_F(ArgsTest, WatchTakesSymbolsInAnyCase) {
    struct Case {
        const char* value;
        std::set<std::string, std::less<>> symbols;
    };
    // Lower case is raised and the blank after a comma dropped. An empty list is still a watch,
    // one without symbols, and differs from no --watch at all.
    const Case cases[] = {
        {"AAPL", {"AAPL"}},
        {"aapl,brk.b, nvda", {"AAPL", "BRK.B", "NVDA"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        auto parsed = parse({"--watch", c.value});
        ASSERT_TRUE(std::holds_alternative<Args>(parsed.result)) << parsed.err;
        const auto& watch = std::get<Args>(parsed.result).watch;
        ASSERT_TRUE(watch) << c.value;
        EXPECT_EQ(watch->symbols, c.symbols) << c.value;
    }
}

TEST_F(ArgsTest, RecordingAndReplayOptions) {
    auto record = parse({"--record", "s.jsonl"});
    ASSERT_TRUE(std::holds_alternative<Args>(record.result)) << record.err;
    EXPECT_EQ(std::get<Args>(record.result).record, "s.jsonl");

    struct Case {
        const char* speed;
        double value;
    };
    // Each of these speeds has an exact binary form (10.25 is 41/4), so comparing doubles with ==
    // is sound here.
    for (const Case c : {Case{"0", 0.0}, Case{"2", 2.0}, Case{"0.5", 0.5}, Case{"10.25", 10.25}}) {
        auto replay = parse({"--replay", "r.jsonl", "--replay-speed", c.speed});
        ASSERT_TRUE(std::holds_alternative<Args>(replay.result)) << replay.err;
        EXPECT_EQ(std::get<Args>(replay.result).replay, "r.jsonl");
        EXPECT_EQ(std::get<Args>(replay.result).replay_speed, c.value) << c.speed;
    }
}

TEST_F(ArgsTest, EveryOptionIsRead) {
    auto parsed = parse({"-c", "x.toml", "--rabbitmq-url", "amqp://h", "--websocket-url", "ws://w", "--api-key", "",
                         "-t", "a", "-n", "0", "--standard"});
    ASSERT_TRUE(std::holds_alternative<Args>(parsed.result)) << parsed.err;
    const auto& args = std::get<Args>(parsed.result);
    EXPECT_EQ(args.config, "x.toml");
    EXPECT_EQ(args.rabbitmq_url, "amqp://h");
    EXPECT_EQ(args.websocket_url, "ws://w");
    EXPECT_EQ(args.api_key, "");  // given but empty is still given
    // The tier keeps the case it was typed in, unlike the symbols of --watch.
    EXPECT_EQ(args.tier, "a");
    // Zero is a value of its own here; an option left out would hold nothing and fail the
    // comparison.
    EXPECT_EQ(args.lines, 0u);
    EXPECT_TRUE(args.standard);

    // The long forms take their value either after "=" or as the next argument.
    auto long_forms = parse({"--config=y.toml", "--tier", "B", "--lines", "12"});
    ASSERT_TRUE(std::holds_alternative<Args>(long_forms.result)) << long_forms.err;
    EXPECT_EQ(std::get<Args>(long_forms.result).config, "y.toml");
    EXPECT_EQ(std::get<Args>(long_forms.result).tier, "B");
    EXPECT_EQ(std::get<Args>(long_forms.result).lines, 12u);
}

TEST_F(ArgsTest, OptionWinsOverItsEnvironmentVariable) {
    ::setenv("BRENVALTA_CONFIG", "env.toml", 1);
    ::setenv("RABBITMQ_URL", "amqp://env", 1);
    ::setenv("WEBSOCKET_URL", "ws://env", 1);
    ::setenv("API_KEY", "env-key", 1);

    auto from_env = parse({});
    // Refers into from_env, so the parse result needs a name that lives as long as the checks.
    // Should parsing fail, std::get throws and the test fails.
    const auto& env_args = std::get<Args>(from_env.result);
    EXPECT_EQ(env_args.config, "env.toml");
    EXPECT_EQ(env_args.rabbitmq_url, "amqp://env");
    EXPECT_EQ(env_args.websocket_url, "ws://env");
    EXPECT_EQ(env_args.api_key, "env-key");

    // The four variables are still set, so every option here competes with one.
    auto from_options = parse({"-c", "opt.toml", "--rabbitmq-url", "amqp://opt", "--websocket-url", "ws://opt",
                               "--api-key", "opt-key"});
    const auto& opt_args = std::get<Args>(from_options.result);
    EXPECT_EQ(opt_args.config, "opt.toml");
    EXPECT_EQ(opt_args.rabbitmq_url, "amqp://opt");
    EXPECT_EQ(opt_args.websocket_url, "ws://opt");
    EXPECT_EQ(opt_args.api_key, "opt-key");
}

TEST_F(ArgsTest, HelpAndVersionGoToStandardOutput) {
    for (const char* flag : {"-h", "--help"}) {
        auto parsed = parse({flag});
        ASSERT_TRUE(std::holds_alternative<EarlyExit>(parsed.result));
        EXPECT_EQ(std::get<EarlyExit>(parsed.result).status, 0);
        EXPECT_EQ(parsed.err, "");
        // Looks for pieces of the help, not the whole text, so that its layout and wording
        // elsewhere can change without breaking the test.
        for (const char* text :
             {"Alert Monitor - Real-time terminal display of trading alerts\n\nDisplays HOD breaks",
              "-c,--config CONFIG", "BRENVALTA_CONFIG", "--rabbitmq-url RABBITMQ_URL", "--websocket-url WEBSOCKET_URL",
              "ws://alerts.example.com:8080/api/ws/alerts", "--api-key API_KEY", "-t,--tier TIER",
              "-n,--lines LINES", "--standard", "Use standard display mode (2 lines per alert with company info)",
              "-V,--version", "--record FILE", "--replay FILE", "--replay-speed N", "--output FORMAT",
              "--no-color", "--watch SYM[,SYM...]", "--compact", "--log-file PATH", "ALERT_MONITOR_LOG",
              "? shows every key"}) {
            EXPECT_NE(parsed.out.find(text), std::string::npos) << text;
        }
        // The file is searched for, so no single default is shown; both roads are described.
        EXPECT_EQ(parsed.out.find("CONFIG=alert-monitor.toml"), std::string::npos);
        EXPECT_NE(parsed.out.find("/etc/alert-monitor/alert-monitor.toml"), std::string::npos);
        EXPECT_NE(parsed.out.find("WebSocket alert server"), std::string::npos);
    }
    for (const char* flag : {"-V", "--version"}) {
        auto parsed = parse({flag});
        ASSERT_TRUE(std::holds_alternative<EarlyExit>(parsed.result));
        EXPECT_EQ(std::get<EarlyExit>(parsed.result).status, 0);
        // Compares the whole output, so this line has to change together with the version number.
        EXPECT_EQ(parsed.out, "alert-monitor 0.1.0\n");
        EXPECT_EQ(parsed.err, "");
    }
}

TEST_F(ArgsTest, UsageErrorsGoToStandardErrorWithStatus2) {
    // Besides unknown options, missing values and pairs that exclude each other, the list pins
    // down how strict the numbers are: "0x10", "1e3" and "inf" are refused although common C
    // parsers read them, and the twenty nines exceed the 64-bit maximum, about 1.8e19.
    const std::vector<std::vector<const char*>> cases = {
        {"--bogus"},   {"-x"},           {"positional"},   {"-n", "abc"}, {"-n", "-1"}, {"-n", "0x10"},
        {"-n", "1.5"}, {"-n", "99999999999999999999"},      {"-c"},        {"--tier"},   {"--standard=yes"},
        {"--replay", "r", "--record", "s"}, {"--replay-speed", "-1"}, {"--replay-speed", "inf"},
        {"--replay-speed", "nan"}, {"--replay-speed", "1e3"}, {"--replay-speed", "fast"}, {"--record"},
        {"--output", "table"}, {"--output"}, {"--no-color=yes"}, {"--watch", "AAPL,NV*"},
        {"--watch", "ABCDEFGHIJKLM"}, {"--watch"}, {"--tier", "X"}, {"--tier", ""}, {"-t", "AB"}, {"-t", "D"},
        {"--standard", "--compact"}, {"--log-file"},
    };
    for (const auto& argv : cases) {
        // Names only the first argument, which several cases share; the error text printed by the
        // checks below helps to tell them apart.
        SCOPED_TRACE(argv.front());
        auto parsed = parse(argv);
        ASSERT_TRUE(std::holds_alternative<EarlyExit>(parsed.result));
        EXPECT_EQ(std::get<EarlyExit>(parsed.result).status, 2);
        // Nothing may reach standard output on a usage error, where a program reading it would
        // take the message for data.
        EXPECT_EQ(parsed.out, "");
        EXPECT_NE(parsed.err.find("error: "), std::string::npos) << parsed.err;
        EXPECT_NE(parsed.err.find("Usage: alert-monitor [OPTIONS]"), std::string::npos) << parsed.err;
    }
}

}  // namespace
}  // namespace alert_monitor_tui
