#pragma once
// A recording played back as start-up plans it, and its opening into a Source.

#include <string>

#include "alert_monitor_core/error_chain.hpp"
#include "alert_monitor_core/roads/source.hpp"
#include "types/result.hpp"

namespace alert_monitor_core::sources {

struct ReplayPlan {
    std::string path;
    double speed = 1.0;  // times faster than recorded; 0 without waits
};

// Opens the file at once (error: ["Failed to open the replay FILE", the OS
// error or "not a regular file"]). The task plays it `speed` times faster
// than recorded (0: without waits), reports when it is done and then stays
// until shutdown, so the last rows can still be looked at.
types::Result<Source, ErrorChain> open_road(const ReplayPlan& plan);

}  // namespace alert_monitor_core::sources
