#pragma once
// The log's share of messages a road could not read: the first of each
// minute in full (as the road logs it), then one line a minute with how many
// more came. A peer that sends nothing else cannot grow the log faster.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include <spdlog/logger.h>

namespace alert_monitor_core {

class UnreadableLog {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kWindow{60};

    explicit UnreadableLog(std::shared_ptr<spdlog::logger> log) : log_(std::move(log)) {}
    // The count of a minute not yet reported goes to the log.
    ~UnreadableLog();
    UnreadableLog(const UnreadableLog&) = delete;
    UnreadableLog& operator=(const UnreadableLog&) = delete;

    // One more unreadable message: true when the caller logs it in full.
    bool note(Clock::time_point now = Clock::now());

private:
    void report_more();

    std::shared_ptr<spdlog::logger> log_;
    std::mutex mutex_;
    std::optional<Clock::time_point> window_start_;
    std::uint64_t more_ = 0;
};

}  // namespace alert_monitor_core
