/*
 * Decides which configuration file to use. The environment is read once into a ConfigSearchEnv and
 * the existence test is passed in, so choose_config itself touches neither the process environment
 * nor the file system.
 */
#include "alert_monitor_tui/run/config_search.hpp"

#include <cstdlib>

namespace alert_monitor_tui {
namespace {

std::string env_text(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string join(const std::string& dir, const std::string& name) {
    return dir.ends_with('/') ? dir + name : dir + '/' + name;
}

std::vector<std::string> search_places(const ConfigSearchEnv& env) {
    std::vector<std::string> places{kDefaultConfigName};
    // A relative XDG_CONFIG_HOME is invalid by the XDG rules and is ignored.
    const std::string user_dir = env.xdg_config_home.starts_with('/') ? env.xdg_config_home
                                 : env.home.empty()                   ? std::string()
                                                                      : join(env.home, ".config");
    // Without an absolute XDG_CONFIG_HOME and with HOME empty or unset there is no per-user place,
    // and only two places remain.
    if (!user_dir.empty()) places.push_back(join(user_dir, std::string("alert-monitor/") + kDefaultConfigName));
    places.push_back("/etc/alert-monitor/alert-monitor.toml");
    return places;
}

}  // namespace

ConfigSearchEnv ConfigSearchEnv::from_process() { return {env_text("XDG_CONFIG_HOME"), env_text("HOME")}; }

ConfigChoice choose_config(const std::optional<std::string>& given, const ConfigSearchEnv& env,
                           const std::function<bool(const std::string&)>& exists) {
    // A path that was given is not tested for existence and ends the search.
    if (given) return {*given, {}};
    auto places = search_places(env);
    for (const auto& place : places) {
        if (exists(place)) return {place, {}};
    }
    // Nothing was found: the first place becomes the path, and the second member lists the other
    // places tried.
    return {places.front(), {places.begin() + 1, places.end()}};
}

}  // namespace alert_monitor_tui
