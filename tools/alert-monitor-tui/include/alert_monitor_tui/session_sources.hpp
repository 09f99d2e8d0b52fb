#pragma once
// Sources for looking back at a session: a recording played back in place of
// a live feed, and a live source whose received messages are recorded.

#include <string>

#include "alert_monitor_core/recording.hpp"
#include "alert_monitor_tui/main_loop.hpp"

namespace alert_monitor_tui {

// Opens the file at once (error: ["Failed to open the replay FILE", the OS
// error or "not a regular file"]). The task plays it `speed` times faster than recorded (0: without
// waits), tells the display when it is done and then stays until shutdown, so
// the last rows can still be looked at.
types::Result<AlertSource, alert_monitor_core::ErrorChain> replay_source(const std::string& path, double speed);

// `source` with every message it receives appended to `file`. Writes happen
// on the source's task, off the main loop.
AlertSource recorded(AlertSource source, alert_monitor_core::RecordFile file);

}  // namespace alert_monitor_tui
