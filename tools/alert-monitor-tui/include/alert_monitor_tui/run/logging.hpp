#pragma once
// The log file. The terminal belongs to the display, so records go to a file
// only, or nowhere.

#include <filesystem>
#include <memory>

#include <boost/asio/awaitable.hpp>
#include <spdlog/formatter.h>

namespace alert_monitor_tui {

inline constexpr const char* kLogPath = "/tmp/alert-monitor.log";
inline constexpr const char* kLogTarget = "alert_monitor_tui";

// Appends INFO and above from every logger to `path`, creating it with mode
// 0666 (before the umask). The file is never opened through a symbolic link:
// the default path is in a world-writable directory, where another user could
// otherwise point our appends at a file of ours. Returns false, with logging
// left off, when the file cannot be opened.
// A text a peer makes us repeat is written at most 10 times a minute, then
// counted (runtime/log_repeat_limit.hpp).
bool start_logging(const std::filesystem::path& path);

// Writes the counts of repeats whose minute is over; with `all` (at the end
// of the run) also those of the minute still running.
void write_log_counts(bool all);

// Writes the counts of the minutes that ended, every second, for as long as
// the program runs: a flood that stopped has no next line to carry its count.
boost::asio::awaitable<void> keep_writing_log_counts();

// "2026-01-05T14:30:00.123456Z  INFO message": UTC time with microseconds,
// the level right-aligned in five columns. With `colour` the time is dim and
// the level green, yellow or red, each span followed by a reset.
std::unique_ptr<spdlog::formatter> make_log_formatter(bool colour);

// Colour is on unless NO_COLOR is set to a non-empty value.
bool log_colour_from_environment();

}  // namespace alert_monitor_tui
