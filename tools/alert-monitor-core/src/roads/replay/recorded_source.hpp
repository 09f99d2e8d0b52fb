#pragma once
// Recording as a wrapper around any road's source.

#include "alert_monitor_core/roads/replay/recording.hpp"
#include "alert_monitor_core/roads/source.hpp"

namespace alert_monitor_core::sources {

// `source` with every message it receives appended to `file`. Writes happen
// on the source's task, off the main loop.
Source recorded(Source source, RecordFile file);

}  // namespace alert_monitor_core::sources
