#pragma once
// Where the configuration file comes from when none is named: the working
// directory first, then the user's and the system's configuration directories.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace alert_monitor_tui {

inline constexpr const char* kDefaultConfigName = "alert-monitor.toml";

// The environment variables the search reads; an empty text stands for unset.
struct ConfigSearchEnv {
    std::string xdg_config_home;  // XDG_CONFIG_HOME
    std::string home;             // HOME

    static ConfigSearchEnv from_process();
};

struct ConfigChoice {
    std::string path;                     // the file to load
    std::vector<std::string> also_tried;  // when nothing was found: the places after `path`
};

// A path given on the command line or in BRENVALTA_CONFIG is used as it is.
// Otherwise the first of these places where `exists` holds:
//   alert-monitor.toml in the working directory;
//   $XDG_CONFIG_HOME/alert-monitor/alert-monitor.toml, where only an absolute
//   XDG_CONFIG_HOME counts, else $HOME/.config (skipped without HOME);
//   /etc/alert-monitor/alert-monitor.toml.
// When none holds: the working directory's file, whose read error then tells
// the story, and the other places tried.
ConfigChoice choose_config(const std::optional<std::string>& given, const ConfigSearchEnv& env,
                           const std::function<bool(const std::string&)>& exists);

}  // namespace alert_monitor_tui
