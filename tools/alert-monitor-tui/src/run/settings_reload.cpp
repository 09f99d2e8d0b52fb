/*
 * Builds the function that reads the settings again while the program runs, and words the notices
 * that tell the user how a reload went.
 */
#include "alert_monitor_tui/run/settings_reload.hpp"

#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "alert_monitor_tui/run/startup.hpp"

namespace alert_monitor_tui {

// The loader holds its own copies of `args` and `path`, so it may outlive both. Without a path it
// still can be called, but each call fails with the same error.
ConfigLoader config_loader(const Args& args, const std::optional<std::string>& path) {
    if (!path) {
        return [] {
            return types::Result<alert_monitor_core::Config, alert_monitor_core::ErrorChain>(
                types::unexpected(alert_monitor_core::ErrorChain("no configuration file was loaded")));
        };
    }
    return [args, path = *path] { return reload_config(args, path); };
}

// Compares the settings in use with the new ones, so it must run before they are replaced. With a
// new broker URL and a new max_alerts it gives "settings reloaded; connection settings and
// max_alerts take effect after a restart".
std::string reloaded_notice(const alert_monitor_core::Config& running, const alert_monitor_core::Config& loaded) {
    std::vector<std::string_view> later;
    if (running.connection != loaded.connection || running.rabbitmq != loaded.rabbitmq) {
        later.push_back("connection settings");
    }
    // The buffer's size and the redraw timer are set up once.
    if (running.display.max_alerts != loaded.display.max_alerts) later.push_back("max_alerts");
    if (running.display.update_interval_ms != loaded.display.update_interval_ms) {
        later.push_back("update_interval_ms");
    }
    if (later.empty()) return "settings reloaded";
    return fmt::format("settings reloaded; {} take effect after a restart", fmt::join(later, " and "));
}

std::string reload_failed_notice(const alert_monitor_core::ErrorChain& error) {
    // The last message is the innermost cause; the chain must hold at least one.
    const std::string& cause = error.messages.back();
    if (error.line != 0) {
        return fmt::format("settings not reloaded, line {}, column {}: {}", error.line, error.column, cause);
    }
    return fmt::format("settings not reloaded: {}", cause);
}

}  // namespace alert_monitor_tui
