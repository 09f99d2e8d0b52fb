#include "alert_monitor_core/config/config.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

namespace alert_monitor_core {
namespace {

using types::QualityTier;

TEST(Config, MinimalFileTakesDefaultsAndAbsentRabbitmqTableIsZero) {
    auto config = Config::from_toml("[agent]\n[display]\n", "c.toml");
    ASSERT_TRUE(config) << config.error().render();
    EXPECT_EQ(config->agent.id, "alert-monitor-1");
    EXPECT_EQ(config->agent.log_level, "info");
    EXPECT_FALSE(config->connection.websocket_url);
    EXPECT_FALSE(config->connection.api_key);
    EXPECT_EQ(config->rabbitmq.url, "");
    EXPECT_EQ(config->rabbitmq.alerts_exchange, "");
    EXPECT_EQ(config->rabbitmq.prefetch_count, 0);
    EXPECT_EQ(config->rabbitmq.heartbeat_secs, 15);
    const auto& d = config->display;
    EXPECT_EQ(d.max_alerts, 1000u);
    EXPECT_EQ(d.min_tier, "C");
    EXPECT_TRUE(d.audio_alerts);
    EXPECT_EQ(d.update_interval_ms, 500u);
    EXPECT_EQ(d.display_lines, 3u);
    EXPECT_EQ(d.display_mode, DisplayMode::standard);
    EXPECT_FALSE(d.always_on_top);
    EXPECT_TRUE(d.color);
    EXPECT_TRUE(d.watchlist.empty());
    EXPECT_TRUE(d.watchlist_bell);
    EXPECT_FALSE(d.show_age);
    EXPECT_EQ(d.fade_after_secs, 0u);
}

struct ValueCase {
    const char* name;
    const char* toml;
    std::function<void(const Config&)> check;
};

const ValueCase kValueCases[] = {
    {"empty rabbitmq table takes per-key defaults", "[agent]\n[display]\n[rabbitmq]\n",
     [](const Config& c) {
         EXPECT_EQ(c.rabbitmq.url, "");
         EXPECT_EQ(c.rabbitmq.alerts_exchange, "brenvalta.alerts.evaluated");
         EXPECT_EQ(c.rabbitmq.prefetch_count, 10);
         EXPECT_EQ(c.rabbitmq.heartbeat_secs, 15);
         EXPECT_EQ(c.rabbitmq.queue_type, brenvalta_common::QueueType::classic);
         EXPECT_EQ(c.rabbitmq.rpc_timeout_secs, 30);
         EXPECT_EQ(c.rabbitmq.probe_secs, 5);
     }},
    {"rabbitmq table with only a url", "[agent]\n[display]\n[rabbitmq]\nurl = \"amqp://h\"\n",
     [](const Config& c) {
         EXPECT_EQ(c.rabbitmq.url, "amqp://h");
         EXPECT_EQ(c.rabbitmq.alerts_exchange, "brenvalta.alerts.evaluated");
         EXPECT_EQ(c.rabbitmq.prefetch_count, 10);
     }},
    {"every key set",
     R"([agent]
id = "mon-7"
log_level = "debug"
[connection]
websocket_url = "ws://h:8080/ws"
api_key = ""
[rabbitmq]
url = "amqp://u:p@h:5672/%2f"
alerts_exchange = "x"
prefetch_count = 65535
heartbeat_secs = 0
queue_type = "quorum"
rpc_timeout_secs = 1
probe_secs = 0
[display]
max_alerts = 0
min_tier = "b"
audio_alerts = false
update_interval_ms = 1
display_lines = 0
display_mode = "compact"
always_on_top = true
color = false
theme = "colorblind"
up_color = "red"
sync_output = "off"
)",
     [](const Config& c) {
         EXPECT_EQ(c.agent.id, "mon-7");
         EXPECT_EQ(c.agent.log_level, "debug");
         EXPECT_EQ(c.connection.websocket_url, "ws://h:8080/ws");
         EXPECT_EQ(c.connection.api_key, "");
         EXPECT_EQ(c.rabbitmq.url, "amqp://u:p@h:5672/%2f");
         EXPECT_EQ(c.rabbitmq.alerts_exchange, "x");
         EXPECT_EQ(c.rabbitmq.prefetch_count, 65535);
         EXPECT_EQ(c.rabbitmq.heartbeat_secs, 0);
         EXPECT_EQ(c.rabbitmq.queue_type, brenvalta_common::QueueType::quorum);
         EXPECT_EQ(c.rabbitmq.rpc_timeout_secs, 1);
         EXPECT_EQ(c.rabbitmq.probe_secs, 0);
         EXPECT_EQ(c.display.max_alerts, 0u);
         EXPECT_EQ(c.display.min_tier, "b");
         EXPECT_FALSE(c.display.audio_alerts);
         EXPECT_EQ(c.display.update_interval_ms, 1u);
         EXPECT_EQ(c.display.display_lines, 0u);
         EXPECT_EQ(c.display.display_mode, DisplayMode::compact);
         EXPECT_TRUE(c.display.always_on_top);
         EXPECT_FALSE(c.display.color);
         EXPECT_EQ(c.display.theme, alert_monitor_core::Theme::colorblind);
         EXPECT_EQ(c.display.up_color, alert_monitor_core::UpColor::red);
         EXPECT_EQ(c.display.sync_output, alert_monitor_core::SyncOutput::off);
     }},
    {"theme auto and sync_output on", "[agent]\n[display]\ntheme = \"auto\"\nsync_output = \"on\"\n",
     [](const Config& c) {
         EXPECT_EQ(c.display.theme, alert_monitor_core::Theme::detect);
         EXPECT_EQ(c.display.sync_output, alert_monitor_core::SyncOutput::on);
     }},
    {"unknown keys and tables are ignored",
     "[agent]\ncolour = 1\n[display]\nfancy = [1, 2]\ndisplay_lines = 9\n[extra]\nx = true\n[rabbitmq.sub]\n",
     [](const Config& c) {
         EXPECT_EQ(c.display.display_lines, 9u);
         // [rabbitmq.sub] defines [rabbitmq], so its keys take the per-key defaults.
         EXPECT_EQ(c.rabbitmq.prefetch_count, 10);
     }},
    {"inline tables count as tables", "agent = {}\ndisplay = { display_mode = \"standard\" }\n",
     [](const Config& c) { EXPECT_EQ(c.display.display_mode, DisplayMode::standard); }},
    {"watchlist in any case, upper-cased and without repeats",
     "[agent]\n[display]\nwatchlist = [\"aapl\", \"BRK.B\", \"nvda\", \"NVDA\", \"ABCDEFGHIJ-9\"]\n"
     "watchlist_bell = false\n",
     [](const Config& c) {
         EXPECT_EQ(c.display.watchlist.symbols,
                   (std::set<std::string, std::less<>>{"AAPL", "ABCDEFGHIJ-9", "BRK.B", "NVDA"}));
         EXPECT_FALSE(c.display.watchlist_bell);
     }},
    {"age shown from the start, old rows faded", "[agent]\n[display]\nshow_age = true\nfade_after_secs = 90\n",
     [](const Config& c) {
         EXPECT_TRUE(c.display.show_age);
         EXPECT_EQ(c.display.fade_after_secs, 90u);
     }},
    {"empty watchlist", "[agent]\n[display]\nwatchlist = []\n",
     [](const Config& c) { EXPECT_TRUE(c.display.watchlist.empty()); }},
    {"largest u64 interval", "[agent]\n[display]\nupdate_interval_ms = 9223372036854775807\n",
     [](const Config& c) { EXPECT_EQ(c.display.update_interval_ms, 9223372036854775807u); }},
};

TEST(Config, ValueTable) {
    for (const auto& c : kValueCases) {
        SCOPED_TRACE(c.name);
        auto config = Config::from_toml(c.toml, "c.toml");
        ASSERT_TRUE(config) << config.error().render();
        c.check(*config);
    }
}

struct ErrorCase {
    const char* toml;
    const char* cause;  // expected part of the underlying cause
};

const ErrorCase kErrorCases[] = {
    {"[agent]\n", "missing table `[display]`"},
    {"[display]\n", "missing table `[agent]`"},
    {"agent = 1\n[display]\n", "invalid type for `agent`: expected a table, found an integer at line 1, column 9"},
    {"[agent]\n[display]\ndisplay_mode = \"Compact\"\n",
     "invalid value for `display.display_mode`: unknown variant `Compact`, expected one of `compact`, `standard` "
     "at line 3"},
    {"[agent]\n[display]\ndisplay_mode = \"standard \"\n", "unknown variant `standard `"},
    {"[agent]\n[display]\n[rabbitmq]\nprefetch_count = 70000\n",
     "invalid value for `rabbitmq.prefetch_count`: 70000 is out of range 0..=65535 at line 4, column 18"},
    {"[agent]\n[display]\n[rabbitmq]\nheartbeat_secs = -1\n",
     "invalid value for `rabbitmq.heartbeat_secs`: -1 is out of range 0..=65535 at line 4, column 18"},
    {"[agent]\n[display]\n[rabbitmq]\nqueue_type = \"Quorum\"\n",
     "invalid value for `rabbitmq.queue_type`: unknown variant `Quorum`, expected one of `classic`, `quorum` at line 4"},
    {"[agent]\n[display]\n[rabbitmq]\nrpc_timeout_secs = 0\n",
     "invalid value for `rabbitmq.rpc_timeout_secs`: 0 is too small, the smallest allowed value is 1 at line 4"},
    {"[agent]\n[display]\nmax_alerts = -1\n", "invalid value for `display.max_alerts`: -1 is out of range"},
    {"[agent]\n[display]\nupdate_interval_ms = -5\n", "`display.update_interval_ms`: -5 is out of range"},
    {"[agent]\n[display]\nupdate_interval_ms = 0\n",
     "invalid value for `display.update_interval_ms`: 0 is too small, the smallest allowed value is 1 at line 3"},
    {"[agent]\n[display]\nmax_alerts = 1.5\n", "invalid type for `display.max_alerts`: expected an unsigned integer, "
                                               "found a float at line 3, column 14"},
    {"[agent]\n[display]\naudio_alerts = \"yes\"\n", "invalid type for `display.audio_alerts`: expected a boolean"},
    {"[agent]\nid = 5\n[display]\n", "invalid type for `agent.id`: expected a string, found an integer"},
    {"[agent]\n[display]\n[connection]\nwebsocket_url = true\n", "invalid type for `connection.websocket_url`"},
    {"[agent]\n[display]\nmin_tier = 1\n", "invalid type for `display.min_tier`"},
    {"[agent]\n[display]\ndisplay_lines = 3\ndisplay_lines = 4\n", "line 4"},
    {"[agent]\n[display]\nwatchlist = \"AAPL\"\n",
     "invalid type for `display.watchlist`: expected an array of symbols, found a string at line 3"},
    {"[agent]\n[display]\nwatchlist = [\"AAPL\", \"AA PL\"]\n",
     "invalid entry in `display.watchlist`: \"AA PL\" is not a symbol (1 to 12 of A-Z, 0-9, '.', '-') at line 3, "
     "column 22"},
    {"[agent]\n[display]\nwatchlist = [\"\"]\n", "invalid entry in `display.watchlist`: \"\" is not a symbol"},
    {"[agent]\n[display]\nwatchlist = [\"ABCDEFGHIJKLM\"]\n", "`display.watchlist`: \"ABCDEFGHIJKLM\" is not"},
    {"[agent]\n[display]\nwatchlist = [\"NV*\"]\n", "`display.watchlist`: \"NV*\" is not"},
    {"[agent]\n[display]\nwatchlist = [\"\u00c9X\"]\n", "`display.watchlist`: \"\u00c9X\" is not"},
    {"[agent]\n[display]\nwatchlist = [\"AAPL\", 7]\n",
     "invalid entry in `display.watchlist`: an integer is not a symbol"},
    {"[agent]\n[display]\nwatchlist = [\"0123456789012345678901234567890\"]\n",
     "\"012345678901234567890123...\" is not"},
    {"[agent]\n[display]\nwatchlist_bell = 1\n", "invalid type for `display.watchlist_bell`: expected a boolean"},
    {"[agent]\n[display]\nfade_after_secs = -1\n", "fade_after_secs"},
    {"[agent]\n[display]\nshow_age = \"yes\"\n", "invalid type for `display.show_age`: expected a boolean"},
    {"[agent]\n[display\n", "line 2"},
    {"[agent]\n[display]\ntheme = \"Light\"\n",
     "invalid value for `display.theme`: unknown variant `Light`, expected one of `dark`, `light`, `colorblind`, "
     "`auto` at line 3"},
    {"[agent]\n[display]\nup_color = \"blue\"\n", "`display.up_color`: unknown variant `blue`"},
    {"[agent]\n[display]\nsync_output = true\n", "invalid type for `display.sync_output`: expected a string"},
};

TEST(Config, ErrorTable) {
    for (const auto& c : kErrorCases) {
        SCOPED_TRACE(c.toml);
        auto config = Config::from_toml(c.toml, "dir/c.toml");
        ASSERT_FALSE(config);
        const auto& messages = config.error().messages;
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0], "Failed to parse config: dir/c.toml");
        EXPECT_NE(config.error().printed(1).find(c.cause), std::string::npos) << config.error().printed(1);
    }
}

TEST(Config, WatchlistMatchesRowSymbolsInAnyCase) {
    Watchlist watchlist;
    watchlist.symbols = {"AAPL", "BRK.B"};
    for (const char* symbol : {"AAPL", "aapl", "Brk.b"}) EXPECT_TRUE(watchlist.is_watched(symbol)) << symbol;
    for (const char* symbol : {"AAP", "AAPLX", "", "BRK", "AAPL ", "AAPLAAPLAAPLAAPL"}) {
        EXPECT_FALSE(watchlist.is_watched(symbol)) << symbol;
    }
    EXPECT_EQ(watch_symbol("brk.b"), "BRK.B");
    EXPECT_EQ(watch_symbol("AB_C"), std::nullopt);
}

class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("config_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& bytes) {
        const auto path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::filesystem::path dir_;
};

TEST_F(ConfigFile, ReadsAGoodFile) {
    auto config = Config::from_file(write("good.toml", "[agent]\n[display]\nmin_tier = \"a\"\n"));
    ASSERT_TRUE(config) << config.error().render();
    EXPECT_EQ(config->min_quality_tier(), QualityTier::A);
}

TEST_F(ConfigFile, ReadErrorsNameThePathAndCarryTheOsError) {
    const std::string missing = (dir_ / "missing.toml").string();
    const struct {
        std::string path;
        const char* cause;
    } cases[] = {
        {missing, "No such file or directory"},
        {dir_.string(), "Is a directory"},
        {"/dev/zero", "not a regular file"},
        {write("large.toml", "[agent]\n[display]\n#" + std::string(1 << 20, 'x')), "file is larger than 1048576 bytes"},
        {write("latin1.toml", "[agent]\nid = \"caf\xe9\"\n[display]\n"), "stream did not contain valid UTF-8"},
        {write("surrogate.toml", "[agent]\nid = \"\xed\xa0\x80\"\n[display]\n"), "stream did not contain valid UTF-8"},
        {write("truncated.toml", "[agent]\n[display]\n#\xe2\x82"), "stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto config = Config::from_file(c.path);
        ASSERT_FALSE(config);
        EXPECT_EQ(config.error().messages, (std::vector<std::string>{"Failed to read config: " + c.path, c.cause}));
    }
}

// The annotated example that is installed with the program says it shows
// every key at its default value.
TEST(Config, InstalledExampleLoadsAndShowsTheDefaults) {
    auto example = Config::from_file(TEST_SOURCE_DIR "/../../../doc/alert-monitor.toml");
    ASSERT_TRUE(example) << example.error().render();
    auto defaults = Config::from_toml("[agent]\n[rabbitmq]\n[display]\n", "defaults.toml");
    ASSERT_TRUE(defaults);
    EXPECT_EQ(example->agent.id, defaults->agent.id);
    EXPECT_EQ(example->agent.log_level, defaults->agent.log_level);
    EXPECT_FALSE(example->connection.websocket_url || example->connection.api_key);
    EXPECT_EQ(example->rabbitmq.url, "amqp://guest:guest@localhost:5672/%2f");
    EXPECT_EQ(example->rabbitmq.alerts_exchange, defaults->rabbitmq.alerts_exchange);
    EXPECT_EQ(example->rabbitmq.prefetch_count, defaults->rabbitmq.prefetch_count);
    const auto& d = example->display;
    const auto& want = defaults->display;
    EXPECT_EQ(d.max_alerts, want.max_alerts);
    EXPECT_EQ(d.min_tier, want.min_tier);
    EXPECT_EQ(d.audio_alerts, want.audio_alerts);
    EXPECT_EQ(d.update_interval_ms, want.update_interval_ms);
    EXPECT_EQ(d.display_lines, want.display_lines);
    EXPECT_EQ(d.display_mode, want.display_mode);
    EXPECT_EQ(d.always_on_top, want.always_on_top);
    EXPECT_EQ(d.color, want.color);
    EXPECT_EQ(d.theme, want.theme);
    EXPECT_EQ(d.up_color, want.up_color);
    EXPECT_EQ(d.sync_output, want.sync_output);
}

TEST_F(ConfigFile, ParseErrorNamesThePath) {
    const auto path = write("bad.toml", "[agent]\n");
    auto config = Config::from_file(path);
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().outermost(), "Failed to parse config: " + path);
}

TEST(Config, MinQualityTierUpperCasesTheWholeText) {
    const struct {
        const char* text;
        QualityTier tier;
    } cases[] = {
        {"a", QualityTier::A},  {"A", QualityTier::A},      {"b", QualityTier::B},
        {"B", QualityTier::B},  {"C", QualityTier::C},      {"c", QualityTier::C},
        {"", QualityTier::C},   {"b ", QualityTier::C},     {" a", QualityTier::C},
        {"Z", QualityTier::C},  {"AB", QualityTier::C},     {"\xc3\x9f", QualityTier::C},  // ß -> SS
        {"\xef\xbd\x81", QualityTier::C},                                                 // fullwidth a
        {"\xc4\xb1", QualityTier::C},                                                     // dotless i -> I
    };
    for (const auto& c : cases) {
        Config config;
        config.display.min_tier = c.text;
        EXPECT_EQ(config.min_quality_tier(), c.tier) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace alert_monitor_core
