#pragma once
// The command line.

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <variant>

#include "alert_monitor_core/config/config.hpp"
#include "alert_monitor_core/rows/watchlist.hpp"
#include "alert_monitor_tui/run/logging.hpp"

namespace alert_monitor_tui {

struct Args {
    std::optional<std::string> config;         // -c/--config, BRENVALTA_CONFIG; absent: searched
    std::optional<std::string> rabbitmq_url;   // --rabbitmq-url, RABBITMQ_URL
    std::optional<std::string> websocket_url;  // --websocket-url, WEBSOCKET_URL
    std::optional<std::string> api_key;        // --api-key, API_KEY
    std::optional<std::string> tier;           // -t/--tier
    std::optional<std::size_t> lines;          // -n/--lines
    bool standard = false;                     // --standard
    bool compact = false;                      // --compact
    std::optional<alert_monitor_core::Watchlist> watch;  // --watch SYM[,SYM...]
    std::optional<std::string> record;         // --record: append what the source receives to this file
    std::optional<std::string> replay;         // --replay: play this recording instead of a live source
    double replay_speed = 1.0;                 // --replay-speed: times faster; 0 without waits
    std::optional<std::string> output;         // --output: "text" or "jsonl" lines instead of the table
    bool no_color = false;                     // --no-color
    std::optional<alert_monitor_core::Theme> theme;  // --theme
    std::string log_file = kLogPath;           // --log-file, ALERT_MONITOR_LOG
    bool notify_test = false;                  // --notify-test: run the notify command once and exit
};

// The process ends here with `status`: 0 after --help/--version, 2 after a
// usage error. The text has already been printed.
struct EarlyExit {
    int status;
};

// Parses the command line; an option given wins over its environment
// variable. Help and version go to `out`, usage errors to `err`.
std::variant<Args, EarlyExit> parse_args(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace alert_monitor_tui
