#pragma once
// Plays a recording (recording.hpp) back as a source: every recorded message
// goes through the reading path of its road, so what the broker consumer or
// the WebSocket consumer would have done with it (rejections and their log
// lines included) happens again, at the recorded pace or faster.
// Log target: alert_monitor_core::replay.

#include <chrono>
#include <cstddef>
#include <functional>
#include <istream>

#include <boost/asio/awaitable.hpp>

#include "alert_monitor_core/roads/message_limits.hpp"
#include "alert_monitor_core/roads/source.hpp"
#include "alert_monitor_core/shutdown_signal.hpp"
#include "types/timestamp.hpp"

namespace alert_monitor_core {

// The longest line a recording may hold: a 1 MiB message written as a JSON
// string, every byte escaped, fits.
inline constexpr std::size_t kMaxRecordLineBytes = 8 * kMaxMessageBytes;

struct ReplayOptions {
    // How many times faster than recorded; 0 plays without waiting.
    double speed = 1.0;
    // Waits until `offset` after the replay started. Unset: a steady-clock timer.
    std::function<boost::asio::awaitable<void>(std::chrono::nanoseconds offset)> wait_until;
    // Told the recorded time of each message before it is read. May be empty.
    std::function<void(types::Timestamp recorded_at)> playing = {};
};

struct ReplayReport {
    std::size_t played = 0;   // messages handed to their road's reader
    std::size_t skipped = 0;  // malformed lines, logged with their number
    bool interrupted = false;  // the shutdown signal stopped it before the end
};

// Reads `recording` line by line until its end or the shutdown signal,
// handing what its roads make of it to `outlet`.
boost::asio::awaitable<ReplayReport> replay(std::istream& recording, const sources::SourceOutlet& outlet,
                                            ShutdownReceiver& shutdown, ReplayOptions options = {});

}  // namespace alert_monitor_core
