#pragma once
// How long ago something happened, in at most five cells: "4s", "3m12s",
// "1h05m", ">99h".

#include <cstdint>
#include <string>

namespace alert_monitor_tui {

// `seconds` below zero (a clock stepped back) read as 0s.
std::string age_text(std::int64_t seconds);

}  // namespace alert_monitor_tui
