#pragma once
// A peer can make the program log one line without end (pings, unreadable
// messages, failed reconnects). This sink stands in front of the real one and
// writes each message text at most `per_window` times a minute; the rest are
// counted, and the count is written once the minute is over:
//   "<text> … (N more in the last minute)".

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include <spdlog/sinks/base_sink.h>

namespace runtime::log {

struct RepeatLimits {
    std::size_t per_window = 10;
    spdlog::log_clock::duration window = std::chrono::minutes(1);
    // Distinct texts counted at once; texts beyond share one count, so
    // ever-changing texts are limited too.
    std::size_t texts = 1024;
};

class RepeatLimitingSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    using Clock = spdlog::log_clock;
    using Limits = RepeatLimits;

    explicit RepeatLimitingSink(spdlog::sink_ptr next, Limits limits = {},
                                std::function<Clock::time_point()> now = Clock::now);

    // Writes the counts of the windows that are over (call now and then: a
    // flood that stopped has no next record to carry its count). With `all`,
    // also the counts of windows still open (at the end of the run).
    void write_counts(bool all = false);

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    struct Window {
        Clock::time_point start;
        std::size_t written = 0;
        std::size_t dropped = 0;
        spdlog::level::level_enum level = spdlog::level::info;
        std::string logger;
    };

    void write_count(const std::string& text, const Window& window, Clock::time_point now);
    void write_counts_locked(bool all, Clock::time_point now);

    spdlog::sink_ptr next_;
    Limits limits_;
    std::function<Clock::time_point()> now_;
    std::unordered_map<std::string, Window> windows_;  // by message text; "" holds the overflow
    Clock::time_point next_sweep_{};
};

}  // namespace runtime::log
