#pragma once
// Start-up: configuration and overrides, logging, banner and the choice of
// the alert source. Its result is what the main loop runs with.

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

#include "alert_monitor_core/config.hpp"
#include "alert_monitor_core/error_chain.hpp"
#include "alert_monitor_tui/args.hpp"
#include "types/result.hpp"

namespace alert_monitor_tui {

enum class SourceMode { broker, websocket, replay };

// The WebSocket server to use: the URL with the API key appended when there
// is a non-empty key; `has_api_key` is true for any key, even an empty one.
struct WebSocketTarget {
    std::string url;
    bool has_api_key = false;
};

struct StartupPlan {
    alert_monitor_core::Config config;          // after the command-line overrides
    std::optional<std::string> websocket_url;   // the effective URL, key included
    SourceMode mode = SourceMode::broker;       // replay with --replay, else websocket whenever a URL exists
};

// --rabbitmq-url, --tier, --lines, --standard and --no-color, each only when given.
void apply_overrides(const Args& args, alert_monitor_core::Config& config);

// URL and key: the option (or its environment variable) first, then the file.
std::optional<WebSocketTarget> resolve_websocket(const Args& args, const alert_monitor_core::ConnectionConfig& file);

// Finds (config_search.hpp) and loads the configuration, applies the
// overrides, starts logging to `log_path`, prints the banner to `banner_out`
// and chooses the source. A replay needs no configuration file: when none is
// named and none is found, it runs with the defaults.
// Nothing is logged or created before the configuration has loaded.
types::Result<StartupPlan, alert_monitor_core::ErrorChain> start_up(const Args& args,
                                                                    const std::filesystem::path& log_path,
                                                                    std::ostream& banner_out);

}  // namespace alert_monitor_tui
