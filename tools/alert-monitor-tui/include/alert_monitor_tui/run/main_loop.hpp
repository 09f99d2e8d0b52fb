#pragma once
// The interactive part of the program: the display and its legend, the alert
// source in the background, raw mode, the loop that multiplexes alert events,
// keys and the redraw timer, and the orderly shutdown.

#include <boost/asio/awaitable.hpp>

#include "alert_monitor_core/config/config.hpp"
#include "alert_monitor_core/error_chain.hpp"
#include "alert_monitor_core/roads/source.hpp"
#include "alert_monitor_tui/run/settings_reload.hpp"
#include "types/result.hpp"

namespace alert_monitor_tui {

// Runs until a quit key, SIGINT, SIGTERM or SIGHUP, or the end of the source.
// The key r and SIGUSR1 apply what `reload` loads (nothing without it).
// Success is a normal stop ("\nAlert Monitor stopped\n" written, exit 0).
// Errors: the source could not be prepared, or
// ["Failed to enable raw mode", the terminal's I/O error].
boost::asio::awaitable<types::Result<void, alert_monitor_core::ErrorChain>> run_main_loop(
    const alert_monitor_core::Config& config, alert_monitor_core::sources::Source source, ConfigLoader reload = {});

}  // namespace alert_monitor_tui
