// The [notify] table of the configuration.

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "alert_monitor_core/config/config.hpp"

namespace alert_monitor_core {
namespace {

using types::QualityTier;

TEST(NotifyConfigTable, AbsentOrWithoutCommandRunsNothing) {
    for (const char* toml : {"[agent]\n[display]\n", "[agent]\n[display]\n[notify]\nmin_tier = \"B\"\n"}) {
        auto config = Config::from_toml(toml, "c.toml");
        ASSERT_TRUE(config) << config.error().render();
        EXPECT_FALSE(config->notify.command) << toml;
    }
    const NotifyConfig defaults;
    EXPECT_EQ(defaults.min_tier, QualityTier::A);
    EXPECT_TRUE(defaults.watchlist);
    EXPECT_EQ(defaults.max_per_minute, 6u);
    EXPECT_EQ(defaults.timeout_ms, 5000u);
}

TEST(NotifyConfigTable, EveryKeySet) {
    auto config = Config::from_toml(
        "[agent]\n[display]\n[notify]\n"
        "command = [\"notify-send\", \"-u\", \"critical\", \"{symbol} {type} tier {tier}\", \"{price} {move}\"]\n"
        "min_tier = \"b\"\nwatchlist = false\nmax_per_minute = 600\ntimeout_ms = 1\n",
        "c.toml");
    ASSERT_TRUE(config) << config.error().render();
    const auto& notify = config->notify;
    ASSERT_TRUE(notify.command);
    EXPECT_EQ(*notify.command, *notify::CommandTemplate::parse({"notify-send", "-u", "critical",
                                                                "{symbol} {type} tier {tier}", "{price} {move}"}));
    EXPECT_EQ(notify.min_tier, QualityTier::B);
    EXPECT_FALSE(notify.watchlist);
    EXPECT_EQ(notify.max_per_minute, 600u);
    EXPECT_EQ(notify.timeout_ms, 1u);
}

TEST(NotifyConfigTable, FaultsStopTheStart) {
    struct Case {
        const char* notify;
        const char* cause;
    };
    const Case cases[] = {
        {"command = [\"notify-send\", \"{symbol} {sybmol}\"]",
         "invalid value for `notify.command`: unknown placeholder `{sybmol}` at line 4"},
        {"command = []", "invalid value for `notify.command`: the command is empty"},
        {"command = \"notify-send {symbol}\"", "invalid type for `notify.command`: expected an array of strings"},
        {"command = [\"notify-send\", 1]",
         "invalid type for an item of `notify.command`: expected a string, found an integer at line 4, column 27"},
        {"command = [\"x\", \"a\\u0000b\"]", "argument 1 holds a NUL character"},
        {"min_tier = \"D\"", "invalid value for `notify.min_tier`: unknown variant `D`, expected one of `A`, `B`, `C`"},
        {"min_tier = \"a \"", "invalid value for `notify.min_tier`: unknown variant `a `"},
        {"watchlist = \"yes\"", "invalid type for `notify.watchlist`: expected a boolean"},
        {"max_per_minute = 0", "`notify.max_per_minute`: 0 is too small, the smallest allowed value is 1"},
        {"max_per_minute = 601", "`notify.max_per_minute`: 601 is out of range 1..=600"},
        {"timeout_ms = 600001", "`notify.timeout_ms`: 600001 is out of range 1..=600000"},
        {"timeout_ms = -1", "`notify.timeout_ms`: -1 is out of range"},
    };
    for (const auto& c : cases) {
        const std::string toml = std::string("[agent]\n[display]\n[notify]\n") + c.notify + "\n";
        auto config = Config::from_toml(toml, "c.toml");
        ASSERT_FALSE(config) << c.notify;
        const auto& messages = config.error().messages;
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0], "Failed to parse config: c.toml");
        EXPECT_NE(config.error().printed(1).find(c.cause), std::string::npos) << config.error().printed(1);
    }
}

}  // namespace
}  // namespace alert_monitor_core
