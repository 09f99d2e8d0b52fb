#include "alert_monitor_tui/run/config_search.hpp"

#include <set>

#include <gtest/gtest.h>

namespace alert_monitor_tui {
namespace {

TEST(ConfigSearch, FirstPlaceThatHoldsAFileWins) {
    const std::string cwd = "alert-monitor.toml";
    const std::string xdg = "/xdg/alert-monitor/alert-monitor.toml";
    const std::string home = "/home/t/.config/alert-monitor/alert-monitor.toml";
    const std::string etc = "/etc/alert-monitor/alert-monitor.toml";
    const struct {
        const char* name;
        std::optional<std::string> given;
        ConfigSearchEnv env;
        std::set<std::string> files;
        std::string chosen;
        std::vector<std::string> also_tried;
    } cases[] = {
        {"a given path is used even when missing", "my.toml", {"/xdg", "/home/t"}, {cwd, xdg, etc}, "my.toml", {}},
        {"working directory first", std::nullopt, {"/xdg", "/home/t"}, {cwd, xdg, etc}, cwd, {}},
        {"then XDG_CONFIG_HOME", std::nullopt, {"/xdg", "/home/t"}, {xdg, home, etc}, xdg, {}},
        {"then ~/.config without XDG_CONFIG_HOME", std::nullopt, {"", "/home/t"}, {home, etc}, home, {}},
        {"a relative XDG_CONFIG_HOME is ignored", std::nullopt, {"xdg", "/home/t"}, {home, etc}, home, {}},
        {"a trailing slash makes no double slash", std::nullopt, {"/xdg/", "/home/t/"}, {xdg}, xdg, {}},
        {"then /etc", std::nullopt, {"/xdg", "/home/t"}, {home, etc}, etc, {}},
        {"nothing found: every place named", std::nullopt, {"/xdg", "/home/t"}, {home}, cwd, {xdg, etc}},
        {"nothing found without HOME", std::nullopt, {"", ""}, {}, cwd, {etc}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto choice =
            choose_config(c.given, c.env, [&](const std::string& path) { return c.files.contains(path); });
        EXPECT_EQ(choice.path, c.chosen);
        EXPECT_EQ(choice.also_tried, c.also_tried);
    }
}

}  // namespace
}  // namespace alert_monitor_tui
