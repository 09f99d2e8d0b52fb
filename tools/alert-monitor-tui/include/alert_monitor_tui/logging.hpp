#pragma once
// The log file. The terminal belongs to the display, so records go to a file
// only, or nowhere.

#include <filesystem>
#include <memory>

#include <spdlog/formatter.h>

namespace alert_monitor_tui {

inline constexpr const char* kLogPath = "/tmp/alert-monitor.log";
inline constexpr const char* kLogTarget = "alert_monitor_tui";

// Appends INFO and above from every logger to `path`, creating it with mode
// 0666 (before the umask). The file is never opened through a symbolic link:
// the default path is in a world-writable directory, where another user could
// otherwise point our appends at a file of ours. Returns false, with logging
// left off, when the file cannot be opened.
bool start_logging(const std::filesystem::path& path);

// "2026-01-05T14:30:00.123456Z  INFO message": UTC time with microseconds,
// the level right-aligned in five columns. With `colour` the time is dim and
// the level green, yellow or red, each span followed by a reset.
std::unique_ptr<spdlog::formatter> make_log_formatter(bool colour);

// Colour is on unless NO_COLOR is set to a non-empty value.
bool log_colour_from_environment();

}  // namespace alert_monitor_tui
