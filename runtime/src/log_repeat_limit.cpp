/*
 * Counts records by message text in time windows, passes the first ones of a window to the next
 * sink and only counts the rest. Arriving records and write_counts both lead to the same sweep,
 * which reports and removes finished windows. The sweep needs the base sink's mutex held: log()
 * already holds it when sink_it_ runs, write_counts takes it itself.
 */
#include "runtime/log_repeat_limit.hpp"

#include <fmt/format.h>

namespace runtime::log {

RepeatLimitingSink::RepeatLimitingSink(spdlog::sink_ptr next, Limits limits, std::function<Clock::time_point()> now)
    : next_(std::move(next)), limits_(limits), now_(std::move(now)) {}

namespace {
// How often the windows are looked over as records come: every record would
// cost a walk over all of them under a flood.
constexpr auto kSweepPeriod = std::chrono::seconds(1);
}  // namespace

void RepeatLimitingSink::sink_it_(const spdlog::details::log_msg& msg) {
    // Sweeping comes before counting, so a text whose window is over gets its old count written
    // first and then starts afresh with this record.
    if (msg.time >= next_sweep_) {
        write_counts_locked(false, msg.time);
        next_sweep_ = msg.time + kSweepPeriod;
    }
    std::string text(msg.payload.data(), msg.payload.size());
    // With room for 4 texts, a fifth distinct one is filed under the empty key, as is any other
    // new text until a window is erased.
    if (!windows_.contains(text) && windows_.size() >= limits_.texts) text.clear();
    auto [it, fresh] = windows_.try_emplace(std::move(text));
    Window& window = it->second;
    if (fresh) {
        window.start = msg.time;
        window.level = msg.level;
        window.logger.assign(msg.logger_name.data(), msg.logger_name.size());
    }
    if (window.written < limits_.per_window) {
        ++window.written;
        next_->log(msg);
    } else {
        ++window.dropped;
    }
}

void RepeatLimitingSink::flush_() { next_->flush(); }

void RepeatLimitingSink::write_counts(bool all) {
    std::lock_guard lock(mutex_);
    write_counts_locked(all, now_());
    next_->flush();
}

void RepeatLimitingSink::write_counts_locked(bool all, Clock::time_point now) {
    for (auto it = windows_.begin(); it != windows_.end();) {
        const bool over = now - it->second.start >= limits_.window;
        if (it->second.dropped > 0 && (over || all)) {
            write_count(it->first, it->second, now);
            it->second.dropped = 0;
        }
        // A window reported early through `all` stays with its written count, so its text remains
        // limited until the window ends.
        it = over ? windows_.erase(it) : std::next(it);
    }
}

void RepeatLimitingSink::write_count(const std::string& text, const Window& window, Clock::time_point now) {
    const std::string line = text.empty()
                                 ? fmt::format("… ({} more log lines in the last minute)", window.dropped)
                                 : fmt::format("{} … ({} more in the last minute)", text, window.dropped);
    spdlog::details::log_msg msg(now, spdlog::source_loc{}, window.logger, window.level, line);
    next_->log(msg);
}

}  // namespace runtime::log
