// The executable as a person meets it: exit statuses and what goes to
// standard output and standard error.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "alert_monitor_core/rows/alert_row_json.hpp"
#include "support/run_binary.hpp"

namespace alert_monitor_tui {
namespace {

using testing::run_alert_monitor;
using testing::ScratchDir;

class Binary : public ::testing::Test {
protected:
    ScratchDir dir_;
};

TEST_F(Binary, HelpAndVersionExit0OnStandardOutput) {
    auto help = run_alert_monitor({"--help"}, dir_.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: alert-monitor [OPTIONS]"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");

    auto version = run_alert_monitor({"-V"}, dir_.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "alert-monitor 0.1.0\n");
    EXPECT_EQ(version.err, "");
}

TEST_F(Binary, UsageErrorsExit2OnStandardError) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--no-such-option"}, {"-n", "many"}, {"extra"}, {"--config"}, {"--watch", "NV*"}}) {
        SCOPED_TRACE(args.front());
        auto run = run_alert_monitor(args, dir_.path());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("Usage: alert-monitor"), std::string::npos) << run.err;
    }
}

TEST_F(Binary, ConfigErrorsExit1WithTheErrorChain) {
    auto missing = run_alert_monitor({}, dir_.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err,
              "Error: Failed to load config from alert-monitor.toml\n\n"
              "Caused by:\n"
              "    0: Failed to read config: alert-monitor.toml\n"
              "    1: No such file or directory; also tried " +
                  (dir_.path() / ".config/alert-monitor/alert-monitor.toml").string() +
                  ", /etc/alert-monitor/alert-monitor.toml\n");

    dir_.write("bad.toml", "[agent]\n[display]\nupdate_interval_ms = 0\n");
    auto bad = run_alert_monitor({"-c", "bad.toml"}, dir_.path());
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err.rfind("Error: Failed to load config from bad.toml\n\n"
                            "Caused by:\n"
                            "    0: Failed to parse config: bad.toml\n"
                            "    1: invalid value for `display.update_interval_ms`: 0 is too small",
                            0),
              0u)
        << bad.err;

    // A bad watchlist entry is named, its controls made harmless.
    dir_.write("watch.toml", "[agent]\n[display]\nwatchlist = [\"AAPL\", \"A\\u001b[2JB\"]\n");
    auto watch = run_alert_monitor({"-c", "watch.toml"}, dir_.path());
    EXPECT_EQ(watch.status, 1);
    EXPECT_NE(watch.err.find("    1: invalid entry in `display.watchlist`: \"A\uFFFD[2JB\" is not a symbol"),
              std::string::npos)
        << watch.err;
    EXPECT_EQ(watch.err.find('\x1b'), std::string::npos);
}

// A URL that can never connect ends start-up at once, with the reason, instead
// of a program that retries for ever behind an empty table; a connection
// failure names the host, the port and the system's reason, never the password.
TEST_F(Binary, UnusableUrlsAndRefusedConnectionsExit1WithTheReason) {
    dir_.write("alert-monitor.toml", "[agent]\n[display]\n[rabbitmq]\n");
    const struct {
        std::vector<std::string> args;
        const char* chain;  // what follows "Error: "
    } cases[] = {
        {{"--websocket-url", "ws://"}, "Invalid WebSocket URL\n\nCaused by:\n    invalid WebSocket URL: empty host\n"},
        {{"--websocket-url", "ws://[::1"},
         "Invalid WebSocket URL\n\nCaused by:\n    invalid WebSocket URL: unterminated IPv6 address\n"},
        {{"--websocket-url", "wss://host:0", "--api-key", "secret"},
         "Invalid WebSocket URL\n\nCaused by:\n    invalid port in WebSocket URL: 0\n"},
        {{"--websocket-url", "tcp://host:80/"},
         "Invalid WebSocket URL\n\nCaused by:\n    unsupported URL scheme: tcp\n"},
        {{"--rabbitmq-url", "amqp://guest:secret@host:0/%2f"},
         "Failed to create alert consumer\n\nCaused by:\n    0: Failed to create RabbitMQ pool\n"
         "    1: RabbitMQ error: Failed to connect: invalid AMQP URI\n"},
        {{"--rabbitmq-url", "amqp://guest:secret@127.0.0.1:1/%2f, amqp://guest:secret@[::1/%2f"},
         "Failed to create alert consumer\n\nCaused by:\n    0: Failed to create RabbitMQ pool\n"
         "    1: RabbitMQ error: Failed to connect: invalid AMQP URI (node 2 of 2)\n"},
        {{"--rabbitmq-url", "amqp://guest:secret@127.0.0.1:1/%2f"},
         "Failed to create alert consumer\n\nCaused by:\n    0: Failed to create RabbitMQ pool\n"
         "    1: RabbitMQ error: Failed to connect: cannot connect to 127.0.0.1:1: Connection refused\n"},
        {{"--rabbitmq-url", "amqp://guest:secret@no-such-host.invalid:5672/%2f"},
         "Failed to create alert consumer\n\nCaused by:\n    0: Failed to create RabbitMQ pool\n"
         "    1: RabbitMQ error: Failed to connect: cannot connect to no-such-host.invalid:5672: Name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        auto run = run_alert_monitor(c.args, dir_.path());
        EXPECT_EQ(run.status, 1);
        const auto error = run.err.find("Error: ");
        ASSERT_NE(error, std::string::npos) << run.err;
        // Without a resolver the system says "Temporary failure in name resolution".
        EXPECT_EQ(run.err.substr(error + 7).rfind(c.chain, 0), 0u) << run.err;
        EXPECT_EQ(run.err.find("secret"), std::string::npos) << run.err;
    }
}

// Without a [rabbitmq] table the exchange is unnamed: broker mode stops at
// start-up, naming the fix, before any broker is asked.
TEST_F(Binary, BrokerModeWithoutAnExchangeExits1NamingTheFix) {
    dir_.write("alert-monitor.toml", "[agent]\n[display]\n");
    auto run = run_alert_monitor({"--rabbitmq-url", "amqp://guest:guest@127.0.0.1:1/%2f"}, dir_.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Error: Failed to create alert consumer\n\nCaused by:\n    rabbitmq.alerts_exchange is "
                           "empty: the configuration has no [rabbitmq] table"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("Alert Monitor stopped"), std::string::npos) << run.err;
}

// What follows the banner (legend, source, raw mode) belongs to the main
// loop; here only the banner is checked.
// Only a regular file of at most 1 MiB is read: a device would be read without
// end and a FIFO would hold start-up.
TEST_F(Binary, ConfigThatIsNotASmallRegularFileExits1) {
    const auto fifo = dir_.path() / "fifo.toml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto large = dir_.write("large.toml", "[agent]\n[display]\n#" + std::string(1 << 20, 'x') + "\n");
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/dev/zero", "not a regular file"},
        {fifo.string(), "not a regular file"},
        {dir_.path().string(), "Is a directory"},
        {large.string(), "file is larger than 1048576 bytes"},
    };
    for (const auto& [path, cause] : cases) {
        auto run = run_alert_monitor({"-c", path}, dir_.path());
        EXPECT_EQ(run.status, 1) << path;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "Error: Failed to load config from " + path + "\n\nCaused by:\n    0: Failed to read config: " +
                               path + "\n    1: " + cause + "\n");
    }
}

TEST_F(Binary, GoodConfigPrintsTheBanner) {
    dir_.write("alert-monitor.toml", "[agent]\n[display]\n[rabbitmq]\nurl = \"amqp://guest:guest@localhost/%2f\"\n");
    dir_.write("other.toml", "[agent]\n[display]\n");

    const struct {
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
        const char* banner;
    } cases[] = {
        {{}, {}, "Config: alert-monitor.toml\nConnection: RabbitMQ (amqp://guest:****@localhost/%2f)\n"},
        {{"-c", "alert-monitor.toml"},
         {{"BRENVALTA_CONFIG", "other.toml"}},
         "Config: alert-monitor.toml\nConnection: RabbitMQ (amqp://guest:****@localhost/%2f)\n"},
        {{}, {{"BRENVALTA_CONFIG", "other.toml"}}, "Config: other.toml\nConnection: RabbitMQ ()\n"},
        {{"--rabbitmq-url", "amqp://a:b@c", "--websocket-url", "ws://w:8080/api/ws/alerts?v=2"},
         {{"API_KEY", "secret-key"}},
         "Config: alert-monitor.toml\nConnection: WebSocket (ws://w:8080/api/ws/alerts (with auth))\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.banner);
        // Whether it then reaches its server does not matter here.
        const std::string banner = std::string("Starting Alert Monitor\n") + c.banner + "\n";
        auto run = run_alert_monitor(c.args, dir_.path(), c.env, banner);
        EXPECT_EQ(run.err.substr(0, banner.size()), banner);
    }
}

TEST_F(Binary, RecordingAndReplayFilesThatCannotBeUsedExit1BeforeTheDisplay) {
    // No configuration anywhere: a replay runs with the defaults and fails
    // only on its own file.
    auto replay = run_alert_monitor({"--replay", "missing.jsonl"}, dir_.path());
    EXPECT_EQ(replay.status, 1);
    EXPECT_EQ(replay.out, "");
    EXPECT_EQ(replay.err,
              "Starting Alert Monitor\nConfig: (defaults)\nConnection: Replay (missing.jsonl)\n\n"
              "Error: Failed to open the replay missing.jsonl\n\nCaused by:\n    No such file or directory\n");

    dir_.write("alert-monitor.toml", "[agent]\n[display]\n[rabbitmq]\n");
    const auto target = dir_.path() / "target.jsonl";
    std::filesystem::create_symlink(target, dir_.path() / "link.jsonl");
    auto record = run_alert_monitor({"--record", "link.jsonl"}, dir_.path());
    EXPECT_EQ(record.status, 1);
    EXPECT_NE(record.err.find("Error: Failed to open the recording link.jsonl\n\nCaused by:\n"
                              "    it is a symbolic link\n"),
              std::string::npos)
        << record.err;
    EXPECT_EQ(record.err.find("Monitoring:"), std::string::npos) << "no legend before the error";
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(Binary, ReplayOfAnythingButARegularFileExits1) {
    const auto fifo = dir_.path() / "fifo.jsonl";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {dir_.path().string(), fifo.string(), std::string("/dev/null")}) {
        auto run = run_alert_monitor({"--replay", path}, dir_.path());
        EXPECT_EQ(run.status, 1) << path;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("Error: Failed to open the replay " + path + "\n\nCaused by:\n    not a regular file\n"),
                  std::string::npos)
            << run.err;
    }
}

std::string alert_record(const std::string& symbol, const std::string& tier) {
    return R"({"received_at":"2026-01-05T14:30:00.000000Z","road":"websocket","document":{"type":"Alert","data":{)"
           R"("timestamp":"2026-01-05T14:30:00Z","symbol":")" +
           symbol +
           R"(","alert_type":"hod_break","alert_type_code":"H","alert_type_display":"HOD Break","price":12.5,)"
           R"("move_amount":0.5,"move_percent":4.17,"volume":1500000,"volume_display":"1.5M","volume_ratio":3.2,)"
           R"("tier":")" +
           tier + R"(","tier_display":")" + tier +
           R"(","details":"Lvl","recommendation":"TAKE","confidence_score":0.8,"reasoning":[]}}})" + "\n";
}

// Standard output not a terminal: lines instead of the table, and a replay
// played to its end is the end of the run.
TEST_F(Binary, APipeGetsLinesAndTheEndOfAReplayEndsTheRun) {
    dir_.write("r.jsonl", alert_record("ABC", "A") + alert_record("LOW", "C") + alert_record("XYZ", "B"));
    auto text = run_alert_monitor({"--replay", "r.jsonl", "--replay-speed", "0", "--tier", "B"}, dir_.path(),
                                  {{"TZ", "UTC"}});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out,
              "(14:30:00)  H ABC      $12.50   +4.17%   1.5M(  3.2x) ---          --       A --------\n"
              "(14:30:00)  H XYZ      $12.50   +4.17%   1.5M(  3.2x) ---          --       B --------\n");
    EXPECT_EQ(text.err.find("Alert Types:"), std::string::npos) << "no legend";
    EXPECT_NE(text.err.find("Alert Monitor stopped"), std::string::npos);

    auto jsonl = run_alert_monitor({"--replay", "r.jsonl", "--replay-speed", "0", "--output", "jsonl"}, dir_.path());
    EXPECT_EQ(jsonl.status, 0) << jsonl.err;
    std::istringstream lines(jsonl.out);
    std::vector<std::string> symbols;
    for (std::string line; std::getline(lines, line);) {
        auto row = alert_monitor_core::alert_row_from_json(line);
        ASSERT_TRUE(row) << line;
        symbols.push_back(row->symbol);
        EXPECT_NE(line.find(R"("received_at":")"), std::string::npos);
    }
    EXPECT_EQ(symbols, (std::vector<std::string>{"ABC", "LOW", "XYZ"}));
}

// Without -c or BRENVALTA_CONFIG: the working directory, then
// $XDG_CONFIG_HOME (default ~/.config), then /etc.
TEST_F(Binary, ConfigSearchOrder) {
    const auto home = dir_.path() / "home";
    const auto xdg = dir_.path() / "xdg";
    const auto work = dir_.path() / "work";
    const auto xdg_file = xdg / "alert-monitor/alert-monitor.toml";
    const auto home_file = home / ".config/alert-monitor/alert-monitor.toml";
    const auto work_file = work / "alert-monitor.toml";
    auto banner = [](const std::string& path) { return "Starting Alert Monitor\nConfig: " + path + "\n"; };
    auto missing = [](const std::string& path, const std::string& also_tried) {
        return "Error: Failed to load config from " + path + "\n\nCaused by:\n    0: Failed to read config: " + path +
               "\n    1: No such file or directory" + also_tried + "\n";
    };
    const std::pair<std::string, std::string> use_xdg{"XDG_CONFIG_HOME", xdg.string()};
    const struct {
        const char* name;
        std::vector<std::filesystem::path> files;
        std::vector<std::pair<std::string, std::string>> env;
        std::string first_lines;
    } cases[] = {
        {"working directory first", {work_file, xdg_file}, {use_xdg}, banner("alert-monitor.toml")},
        {"then XDG_CONFIG_HOME", {xdg_file, home_file}, {use_xdg}, banner(xdg_file.string())},
        {"then ~/.config", {xdg_file, home_file}, {}, banner(home_file.string())},
        {"an empty BRENVALTA_CONFIG counts as unset", {home_file}, {{"BRENVALTA_CONFIG", ""}},
         banner(home_file.string())},
        {"a named file is not searched for", {xdg_file}, {use_xdg, {"BRENVALTA_CONFIG", "missing.toml"}},
         missing("missing.toml", "")},
        {"nothing found names every place", {home_file}, {use_xdg},
         missing("alert-monitor.toml",
                 "; also tried " + xdg_file.string() + ", /etc/alert-monitor/alert-monitor.toml")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& d : {home, xdg, work}) std::filesystem::remove_all(d);
        std::filesystem::create_directories(work);
        for (const auto& file : c.files) {
            std::filesystem::create_directories(file.parent_path());
            std::ofstream(file) << "[agent]\n[display]\n";
        }
        auto env = c.env;
        env.emplace_back("HOME", home.string());
        auto run = run_alert_monitor({}, work, env);
        EXPECT_EQ(run.err.substr(0, c.first_lines.size()), c.first_lines);
    }
}

}  // namespace
}  // namespace alert_monitor_tui
