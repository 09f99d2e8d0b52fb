/*
 * Holds the version text, `inline` so all translation units share one constant.
 */
#pragma once

namespace alert_monitor_tui {

inline constexpr const char* kVersion = "0.1.0";

}  // namespace alert_monitor_tui
