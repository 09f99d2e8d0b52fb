#pragma once
// The keys and what they do, as shown inside the table on '?'.

#include <cstddef>
#include <span>
#include <string_view>

namespace alert_monitor_tui {

// The fullest layout of the help that fits in `lines` screen lines (none when
// not even one fits). Every line is ASCII and at most 99 columns.
std::span<const std::string_view> key_help(std::size_t lines);

}  // namespace alert_monitor_tui
