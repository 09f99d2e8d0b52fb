#pragma once
// Start-up: configuration and overrides, logging, banner and the choice of
// the alert source. Its result is what the main loop runs with.

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

#include "alert_monitor_core/config/config.hpp"
#include "alert_monitor_core/error_chain.hpp"
#include "alert_monitor_core/roads/open_source.hpp"
#include "alert_monitor_tui/run/args.hpp"
#include "alert_monitor_tui/run/websocket_target.hpp"
#include "types/result.hpp"

namespace alert_monitor_tui {

struct StartupPlan {
    alert_monitor_core::Config config;  // after the command-line overrides
    // A replay with --replay, else the WebSocket server whenever a URL
    // exists, else the broker; recorded with --record.
    alert_monitor_core::sources::SourcePlan source;
    // The file the configuration came from; none when it is the defaults.
    std::optional<std::string> config_path;
};

// --rabbitmq-url, --tier, --lines, --standard, --no-color, --theme and --watch, each only when given.
void apply_overrides(const Args& args, alert_monitor_core::Config& config);

// URL and key: the option (or its environment variable) first, then the file.
std::optional<WebSocketTarget> resolve_websocket(const Args& args, const alert_monitor_core::ConnectionConfig& file);

struct LoadedConfig {
    alert_monitor_core::Config config;  // after the command-line overrides
    std::string shown;                  // the file's path, or "(defaults)"
    std::optional<std::string> path;    // the file's path; none for the defaults
};

// Finds (config_search.hpp) and loads the configuration and applies the
// overrides. A replay needs no configuration file: when none is named and
// none is found, it runs with the defaults.
types::Result<LoadedConfig, alert_monitor_core::ErrorChain> load_config(const Args& args);

// Reads `path` again with the overrides of `args`, for a reload.
types::Result<alert_monitor_core::Config, alert_monitor_core::ErrorChain> reload_config(const Args& args,
                                                                                       const std::string& path);

// Loads the configuration (load_config), starts logging to `log_path`, prints the banner to `banner_out`
// and chooses the source. Nothing is logged or created before the configuration has loaded.
types::Result<StartupPlan, alert_monitor_core::ErrorChain> start_up(const Args& args,
                                                                    const std::filesystem::path& log_path,
                                                                    std::ostream& banner_out);

}  // namespace alert_monitor_tui
