#include "alert_monitor_tui/run/startup.hpp"

#include <sstream>

#include <gtest/gtest.h>

#include "alert_monitor_tui/run/banner.hpp"
#include "runtime/log.hpp"
#include "support/run_binary.hpp"

namespace alert_monitor_tui {
namespace {

using alert_monitor_core::Config;
using alert_monitor_core::DisplayMode;
using testing::ScratchDir;
namespace sources = alert_monitor_core::sources;

Args parse_or_die(std::vector<const char*> argv) {
    argv.insert(argv.begin(), "alert-monitor");
    std::ostringstream out, err;
    auto parsed = parse_args(static_cast<int>(argv.size()), argv.data(), out, err);
    if (!std::holds_alternative<Args>(parsed)) ADD_FAILURE() << err.str();
    return std::holds_alternative<Args>(parsed) ? std::get<Args>(parsed) : Args{};
}

// Command-line option, then environment variable, then file, then default.
TEST(Overrides, OptionThenEnvironmentThenFileThenDefault) {
    const char* kFileSetsAll = R"([agent]
[connection]
websocket_url = "ws://file"
api_key = "file-key"
[rabbitmq]
url = "amqp://file"
[display]
min_tier = "B"
display_lines = 7
display_mode = "compact"
)";
    const struct {
        const char* name;
        const char* file;
        std::vector<const char*> argv;
        std::vector<std::pair<const char*, const char*>> env;
        const char* rabbitmq_url;
        const char* min_tier;
        std::size_t lines;
        DisplayMode mode;
        std::optional<std::string> websocket_url;
    } cases[] = {
        {"defaults", "[agent]\n[display]\n", {}, {}, "", "C", 3, DisplayMode::standard, std::nullopt},
        {"file", kFileSetsAll, {}, {}, "amqp://file", "B", 7, DisplayMode::compact, "ws://file?api_key=file-key"},
        {"environment over file",
         kFileSetsAll,
         {},
         {{"RABBITMQ_URL", "amqp://env"}, {"WEBSOCKET_URL", "ws://env"}, {"API_KEY", "env-key"}},
         "amqp://env",
         "B",
         7,
         DisplayMode::compact,
         "ws://env?api_key=env-key"},
        {"options over environment",
         kFileSetsAll,
         {"--rabbitmq-url", "amqp://opt", "--websocket-url", "ws://opt", "--api-key", "opt-key", "-t", "a", "-n",
          "0", "--standard"},
         {{"RABBITMQ_URL", "amqp://env"}, {"WEBSOCKET_URL", "ws://env"}, {"API_KEY", "env-key"}},
         "amqp://opt",
         "a",
         0,
         DisplayMode::standard,
         "ws://opt?api_key=opt-key"},
        {"--compact over the default standard", "[agent]\n[display]\n", {"--compact"}, {}, "", "C", 3,
         DisplayMode::compact, std::nullopt},
        {"an empty key option masks the file's key",
         kFileSetsAll,
         {"--api-key", ""},
         {},
         "amqp://file",
         "B",
         7,
         DisplayMode::compact,
         "ws://file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"RABBITMQ_URL", "WEBSOCKET_URL", "API_KEY"}) ::unsetenv(name);
        for (const auto& [name, value] : c.env) ::setenv(name, value, 1);
        const Args args = parse_or_die(c.argv);
        auto config = Config::from_toml(c.file, "c.toml");
        ASSERT_TRUE(config) << config.error().render();
        apply_overrides(args, *config);
        EXPECT_EQ(config->rabbitmq.url, c.rabbitmq_url);
        EXPECT_EQ(config->display.min_tier, c.min_tier);
        EXPECT_EQ(config->display.display_lines, c.lines);
        EXPECT_EQ(config->display.display_mode, c.mode);
        const auto websocket = resolve_websocket(args, config->connection);
        EXPECT_EQ(websocket ? std::optional(websocket->url) : std::nullopt, c.websocket_url);
    }
    for (const char* name : {"RABBITMQ_URL", "WEBSOCKET_URL", "API_KEY"}) ::unsetenv(name);
}

TEST(Overrides, WatchReplacesTheFilesWatchlist) {
    auto config = Config::from_toml("[agent]\n[display]\nwatchlist = [\"AAPL\", \"NVDA\"]\n", "c.toml");
    ASSERT_TRUE(config) << config.error().render();
    apply_overrides(parse_or_die({}), *config);
    EXPECT_EQ(config->display.watchlist.symbols, (std::set<std::string, std::less<>>{"AAPL", "NVDA"}));
    apply_overrides(parse_or_die({"--watch", "msft"}), *config);
    EXPECT_EQ(config->display.watchlist.symbols, (std::set<std::string, std::less<>>{"MSFT"}));
}

TEST(WebSocketTarget, EffectiveUrlAndBannerForms) {
    const std::string head = "Starting Alert Monitor\nConfig: my.toml\n";
    const struct {
        std::optional<std::string> url;
        std::optional<std::string> key;
        std::optional<std::string> effective;
        const char* connection_line;
    } cases[] = {
        {std::nullopt, "k", std::nullopt, "Connection: RabbitMQ (amqp://guest:****@localhost:5672/%2f)\n"},
        {"ws://h:8080/api/ws/alerts", std::nullopt, "ws://h:8080/api/ws/alerts",
         "Connection: WebSocket (ws://h:8080/api/ws/alerts)\n"},
        {"ws://h/ws?room=1", std::nullopt, "ws://h/ws?room=1", "Connection: WebSocket (ws://h/ws?room=1)\n"},
        {"ws://h/ws", "s3cret", "ws://h/ws?api_key=s3cret", "Connection: WebSocket (ws://h/ws (with auth))\n"},
        {"ws://h/ws?room=1", "a&b", "ws://h/ws?room=1&api_key=a&b",
         "Connection: WebSocket (ws://h/ws (with auth))\n"},
        {"ws://h/ws?room=1", "", "ws://h/ws?room=1", "Connection: WebSocket (ws://h/ws (with auth))\n"},
        {"ws://h/\x1b]0;t\x07", std::nullopt, "ws://h/\x1b]0;t\x07",
         "Connection: WebSocket (ws://h/\xEF\xBF\xBD]0;t\xEF\xBF\xBD)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connection_line);
        alert_monitor_core::ConnectionConfig file;
        file.websocket_url = c.url;
        file.api_key = c.key;
        const auto websocket = resolve_websocket(Args{}, file);
        EXPECT_EQ(websocket ? std::optional(websocket->url) : std::nullopt, c.effective);
        EXPECT_EQ(banner_text("my.toml", "amqp://guest:guest@localhost:5672/%2f", websocket),
                  head + c.connection_line + "\n");
    }
}

// The error chain goes to the terminal: a cause quoting a peer's text cannot
// carry a live control.
TEST(ErrorChainRender, CausesCannotCarryControls) {
    const auto chain = alert_monitor_core::ErrorChain("login failed: \x1b[2J\x1b]0;t\x07")
                           .context("Failed to create RabbitMQ pool")
                           .context("Failed to create alert consumer");
    EXPECT_EQ(chain.render(),
              "Error: Failed to create alert consumer\n\nCaused by:\n"
              "    0: Failed to create RabbitMQ pool\n"
              "    1: login failed: \xEF\xBF\xBD[2J\xEF\xBF\xBD]0;t\xEF\xBF\xBD\n");
}

class StartUp : public ::testing::Test {
protected:
    void TearDown() override { runtime::log::remove_sinks(); }

    ScratchDir dir_;
    std::ostringstream banner_;
};

TEST_F(StartUp, MissingConfigFailsBeforeAnythingIsCreatedOrPrinted) {
    const auto missing = (dir_.path() / "missing.toml").string();
    Args args;
    args.config = missing;
    const auto log_path = dir_.path() / "monitor.log";
    auto plan = start_up(args, log_path, banner_);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().messages,
              (std::vector<std::string>{"Failed to load config from " + missing, "Failed to read config: " + missing,
                                        "No such file or directory"}));
    EXPECT_EQ(banner_.str(), "");
    EXPECT_FALSE(std::filesystem::exists(log_path));
}

TEST_F(StartUp, GoodConfigStartsLoggingPrintsTheBannerAndChoosesTheSource) {
    Args args;
    const auto path = dir_.write("c.toml", "[agent]\n[display]\n[rabbitmq]\nurl = \"amqp://u:pw@h\"\n").string();
    args.config = path;
    const auto log_path = dir_.path() / "monitor.log";

    auto broker = start_up(args, log_path, banner_);
    ASSERT_TRUE(broker) << broker.error().render();
    const auto* broker_plan = std::get_if<sources::BrokerPlan>(&broker->source.road);
    ASSERT_TRUE(broker_plan);
    EXPECT_EQ(broker_plan->settings.url, "amqp://u:pw@h");
    EXPECT_EQ(banner_.str(), "Starting Alert Monitor\nConfig: " + path +
                                 "\nConnection: RabbitMQ (amqp://u:****@h)\n\n");
    EXPECT_TRUE(std::filesystem::is_regular_file(log_path));

    args.websocket_url = "ws://w/ws";
    args.api_key = "k";
    auto websocket = start_up(args, log_path, banner_);
    ASSERT_TRUE(websocket) << websocket.error().render();
    const auto* websocket_plan = std::get_if<sources::WebSocketPlan>(&websocket->source.road);
    ASSERT_TRUE(websocket_plan);
    EXPECT_EQ(websocket_plan->url, "ws://w/ws?api_key=k");
}

TEST_F(StartUp, AReplayIsChosenOverEveryLiveSource) {
    Args args;
    args.config = dir_.write("c.toml", "[agent]\n[connection]\nwebsocket_url = \"ws://file\"\n[display]\n").string();
    args.websocket_url = "ws://w/ws";
    args.replay = "day.jsonl";
    args.record = "again.jsonl";
    auto plan = start_up(args, dir_.path() / "monitor.log", banner_);
    ASSERT_TRUE(plan) << plan.error().render();
    const auto* replay_plan = std::get_if<sources::ReplayPlan>(&plan->source.road);
    ASSERT_TRUE(replay_plan);
    EXPECT_EQ(replay_plan->path, "day.jsonl");
    EXPECT_EQ(plan->source.record, "again.jsonl");
    EXPECT_EQ(banner_.str(), "Starting Alert Monitor\nConfig: " + *args.config + "\nConnection: Replay (day.jsonl)\n\n");

    // A configuration that is named must load, replay or not.
    args.config = (dir_.path() / "missing.toml").string();
    EXPECT_FALSE(start_up(args, dir_.path() / "monitor.log", banner_));
}

TEST_F(StartUp, UnopenableLogFileLeavesLoggingOffAndStartUpCarriesOn) {
    Args args;
    args.config = dir_.write("c.toml", "[agent]\n[display]\n").string();
    auto plan = start_up(args, dir_.path() / "no-such-dir" / "monitor.log", banner_);
    ASSERT_TRUE(plan) << plan.error().render();
    EXPECT_FALSE(runtime::log::get("alert_monitor_tui")->should_log(spdlog::level::err));
    EXPECT_NE(banner_.str().find("Starting Alert Monitor"), std::string::npos);
}

}  // namespace
}  // namespace alert_monitor_tui
