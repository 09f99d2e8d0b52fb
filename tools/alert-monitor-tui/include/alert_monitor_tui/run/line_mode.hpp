#pragma once
// Line mode: the program as part of a pipe, a file or a script. No table, no
// legend, no raw mode and no keys: one line per admitted alert and per news
// context on standard output, written as it comes (line_output.hpp).

#include <boost/asio/awaitable.hpp>

#include "alert_monitor_core/config/config.hpp"
#include "alert_monitor_core/error_chain.hpp"
#include "alert_monitor_tui/screen/line_output.hpp"
#include "alert_monitor_tui/run/main_loop.hpp"
#include "types/result.hpp"

namespace alert_monitor_tui {

// Runs until SIGINT, SIGTERM or SIGHUP, the end of the source (for a replay:
// once everything is played), or the reader
// of standard output going away (a closed pipe: a quiet stop). Success is a
// normal stop (exit 0); the error is the source's, when it could not be prepared.
boost::asio::awaitable<types::Result<void, alert_monitor_core::ErrorChain>> run_line_mode(
    const alert_monitor_core::Config& config, alert_monitor_core::sources::Source source, LineFormat format,
    bool unicode);

}  // namespace alert_monitor_tui
