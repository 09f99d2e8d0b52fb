/*
 * Turns the command line and the config file into a plan for the run: the settings to use and the
 * road alerts come by. start_up() loads the file, lays the command line's options over it, starts
 * logging, and then picks replay, WebSocket or broker, in that order of preference.
 * reload_config() applies the same options again, so what was given on the command line also wins
 * over a file edited later.
 */
#include "alert_monitor_tui/run/startup.hpp"

#include <ostream>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "alert_monitor_core/roads/websocket/consumer.hpp"
#include "alert_monitor_tui/run/banner.hpp"
#include "alert_monitor_tui/run/config_search.hpp"
#include "alert_monitor_tui/run/logging.hpp"

namespace alert_monitor_tui {

using alert_monitor_core::Config;
using alert_monitor_core::ErrorChain;

// Only options that were given replace a setting; a watchlist is replaced whole, not merged.
void apply_overrides(const Args& args, Config& config) {
    if (args.rabbitmq_url) config.rabbitmq.url = *args.rabbitmq_url;
    if (args.tier) config.display.min_tier = *args.tier;
    if (args.lines) config.display.display_lines = *args.lines;
    if (args.watch) config.display.watchlist = *args.watch;
    if (args.standard) config.display.display_mode = alert_monitor_core::DisplayMode::standard;
    // Comes after `standard`, so compact wins when both are set.
    if (args.compact) config.display.display_mode = alert_monitor_core::DisplayMode::compact;
    if (args.no_color) config.display.color = false;
    if (args.theme) config.display.theme = *args.theme;
}

// URL and key are chosen separately, the command line first, so a key given there can go with the
// file's URL. No URL from either means no WebSocket.
std::optional<WebSocketTarget> resolve_websocket(const Args& args, const alert_monitor_core::ConnectionConfig& file) {
    const auto& url = args.websocket_url ? args.websocket_url : file.websocket_url;
    const auto& key = args.api_key ? args.api_key : file.api_key;
    if (!url) return std::nullopt;
    WebSocketTarget target{*url, key.has_value()};
    // The key goes in as given, without URL encoding.
    if (key && !key->empty()) {
        // "/feed" becomes "/feed?api_key=K", and "/feed?v=1" becomes "/feed?v=1&api_key=K".
        target.url += url->find('?') == std::string::npos ? "?api_key=" : "&api_key=";
        target.url += *key;
    }
    return target;
}

types::Result<LoadedConfig, ErrorChain> load_config(const Args& args) {
    const auto choice = choose_config(args.config, ConfigSearchEnv::from_process(), [](const std::string& path) {
        // With an error code exists() does not throw; a path that cannot be checked counts as
        // absent.
        std::error_code error;
        return std::filesystem::exists(path, error);
    });
    // A replay can run on the built-in defaults when no file was named and the search lists other
    // places it tried. A file named on the command line is still read, so its errors are reported.
    const bool replay_defaults = args.replay && !args.config && !choice.also_tried.empty();
    auto config = replay_defaults ? types::Result<Config, ErrorChain>(Config{}) : Config::from_file(choice.path);
    if (!config) {
        auto error = std::move(config).error();
        // The working directory's read error, then the other places looked at.
        if (!choice.also_tried.empty()) {
            error.messages.back() += fmt::format("; also tried {}", fmt::join(choice.also_tried, ", "));
        }
        return types::unexpected(std::move(error).context("Failed to load config from " + choice.path));
    }
    // Defaults leave the path empty, and config_loader() then has no file to read again.
    LoadedConfig loaded{std::move(config).value(), replay_defaults ? std::string("(defaults)") : choice.path,
                        replay_defaults ? std::nullopt : std::optional(choice.path)};
    apply_overrides(args, loaded.config);
    return loaded;
}

// Reads the given path without a new search, so a reload cannot switch to another file.
types::Result<Config, ErrorChain> reload_config(const Args& args, const std::string& path) {
    auto config = Config::from_file(path);
    if (config) apply_overrides(args, *config);
    return config;
}

types::Result<StartupPlan, ErrorChain> start_up(const Args& args, const std::filesystem::path& log_path,
                                                std::ostream& banner_out) {
    auto loaded = load_config(args);
    if (!loaded) return types::unexpected(std::move(loaded).error());
    // The settings move into the plan here; below, read them from `plan.config`, not from
    // `loaded`.
    StartupPlan plan{std::move(loaded->config), {}, loaded->path};
    plan.source.record = args.record;
    start_logging(log_path);  // when the file cannot be opened, logging stays off

    const std::string& config_shown = loaded->shown;
    // Returns before any URL is resolved or checked, so a replay does not depend on the connection
    // settings.
    if (args.replay) {
        banner_out << banner(config_shown, fmt::format("Replay ({})", *args.replay)) << std::flush;
        plan.source.road = alert_monitor_core::sources::ReplayPlan{*args.replay, args.replay_speed};
        return plan;
    }
    const auto websocket = resolve_websocket(args, plan.config.connection);
    // Printed before the URL check, so the banner is already out when a bad URL ends the start-up.
    banner_out << banner_text(config_shown, plan.config.rabbitmq.url, websocket) << std::flush;

    if (websocket) {
        // Retrying a URL that can never connect would leave an empty table
        // with the reason only in the log.
        if (auto usable = alert_monitor_core::WebSocketConsumer::check_url(websocket->url); !usable) {
            return types::unexpected(std::move(usable).error());
        }
        plan.source.road = alert_monitor_core::sources::WebSocketPlan{websocket->url};
    } else {
        plan.source.road = alert_monitor_core::sources::BrokerPlan{plan.config.rabbitmq};
    }
    return plan;
}

}  // namespace alert_monitor_tui
