#pragma once
// Reading the configuration file again while running: what the footer says
// about the outcome. The settings themselves are applied where start-up
// applies them (DisplaySettings::from_config, the notifier).

#include <functional>
#include <string>

#include "alert_monitor_core/config/config.hpp"
#include "alert_monitor_core/error_chain.hpp"
#include "alert_monitor_tui/run/args.hpp"
#include "types/result.hpp"

namespace alert_monitor_tui {

// Loads the file start-up loaded, with the same command-line overrides.
using ConfigLoader = std::function<types::Result<alert_monitor_core::Config, alert_monitor_core::ErrorChain>()>;

// reload_config (startup.hpp) for `path`; without a file, a loader that says so.
ConfigLoader config_loader(const Args& args, const std::optional<std::string>& path);

// The footer's notice after a reload that loaded: "settings reloaded", and
// what of the differences needs a restart ("connection settings take effect
// after a restart" for [connection] and [rabbitmq]).
std::string reloaded_notice(const alert_monitor_core::Config& running, const alert_monitor_core::Config& loaded);

// The footer's notice after a file that did not load: the place (line and
// column) first, so that it survives the footer's width.
std::string reload_failed_notice(const alert_monitor_core::ErrorChain& error);

}  // namespace alert_monitor_tui
