#pragma once
// The monitor's configuration: one TOML file read at start-up, then changed
// only by the command-line overrides and read-only afterwards.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "alert_monitor_core/error_chain.hpp"
#include "alert_monitor_core/notify/notify_config.hpp"
#include "brenvalta_common/queue_type.hpp"
#include "alert_monitor_core/rows/watchlist.hpp"
#include "types/core.hpp"
#include "types/result.hpp"

namespace alert_monitor_core {

std::string default_agent_id();         // "alert-monitor-1"
std::string default_log_level();        // "info"
std::string default_min_tier();         // "C"
std::string default_alerts_exchange();  // "brenvalta.alerts.evaluated"

// The display draws (1 << mode) screen lines per alert, so the values matter.
enum class DisplayMode : std::uint8_t { compact = 0, standard = 1 };

// display.theme: the colours for a dark background (as the layout has them),
// a light one, colour-blind readers, or whatever the terminal's background is.
enum class Theme : std::uint8_t { dark, light, colorblind, detect };
// display.up_color: the colour of a move up; red where the market reads it so.
enum class UpColor : std::uint8_t { green, red };
// display.sync_output: frames wrapped for synchronized output when the
// terminal says it can (detect), always, or never.
enum class SyncOutput : std::uint8_t { detect, on, off };

// The spellings of the choices above, in declaration order ("auto" for detect).
inline constexpr std::string_view kThemeNames[] = {"dark", "light", "colorblind", "auto"};
inline constexpr std::string_view kUpColorNames[] = {"green", "red"};
inline constexpr std::string_view kSyncOutputNames[] = {"auto", "on", "off"};

// [agent]: required; both keys are checked for type only.
struct AgentConfig {
    std::string id = default_agent_id();
    std::string log_level = default_log_level();
};

// [connection]: optional; a WebSocket URL selects the WebSocket source.
struct ConnectionConfig {
    std::optional<std::string> websocket_url;
    std::optional<std::string> api_key;

    friend bool operator==(const ConnectionConfig&, const ConnectionConfig&) = default;
};

// [rabbitmq]: optional. These member defaults are the values of an ABSENT
// table; a present table fills its missing keys with the per-key defaults
// (default_alerts_exchange(), 10, 15).
struct RabbitMQConfig {
    // One broker URL, or several nodes of one cluster separated by commas.
    std::string url;
    std::string alerts_exchange;
    std::uint16_t prefetch_count = 0;
    // AMQP heartbeat interval in seconds; 0 turns heartbeats off. A broker
    // that stops answering is noticed after about twice this. The same with
    // or without the table: a missing table must not switch liveness off.
    std::uint16_t heartbeat_secs = 15;
    // "classic" (the default) or "quorum": a queue replicated over a cluster of
    // three or more nodes, kept when the node holding it fails.
    brenvalta_common::QueueType queue_type = brenvalta_common::QueueType::classic;
    // How long a broker command (declare, bind, consume) waits for its reply
    // before the connection is given up and the next node tried; at least 1.
    std::uint16_t rpc_timeout_secs = 30;
    // Nothing received for this long, in seconds: a round trip asks the node
    // whether it still answers (a frozen node keeps its connections open and
    // silent); two unanswered → the next node. 0: never.
    std::uint16_t probe_secs = 5;

    friend bool operator==(const RabbitMQConfig&, const RabbitMQConfig&) = default;
};

// [display]: required.
struct DisplayConfig {
    std::size_t max_alerts = 1000;
    std::string min_tier = default_min_tier();
    bool audio_alerts = true;
    std::uint64_t update_interval_ms = 500;  // always >= 1 after loading
    std::size_t display_lines = 3;
    DisplayMode display_mode = DisplayMode::standard;
    bool always_on_top = false;
    bool color = true;  // false: no colour on screen (bold and dim stay)
    Watchlist watchlist;        // display.watchlist, replaced by --watch
    bool watchlist_bell = true;  // a watched row rings at any tier (with audio_alerts)
    bool show_age = false;              // start with each row's age in place of its bar time
    std::uint64_t fade_after_secs = 0;  // rows older than this are dimmed; 0: never
    Theme theme = Theme::dark;   // replaced by --theme
    UpColor up_color = UpColor::green;
    SyncOutput sync_output = SyncOutput::detect;
};

struct Config {
    AgentConfig agent;
    ConnectionConfig connection;
    RabbitMQConfig rabbitmq;
    DisplayConfig display;
    NotifyConfig notify;  // [notify]: optional

    // Errors: ["Failed to read config: PATH", OS error] or
    // ["Failed to parse config: PATH", TOML error with line and column].
    static types::Result<Config, ErrorChain> from_file(const std::string& path);

    // Parses TOML text; `path` only names the file in error messages.
    static types::Result<Config, ErrorChain> from_toml(std::string_view text, const std::string& path);

    // display.min_tier upper-cased: exactly "A" gives A, exactly "B" gives B,
    // anything else C (every tier shown).
    types::QualityTier min_quality_tier() const;
};

}  // namespace alert_monitor_core
