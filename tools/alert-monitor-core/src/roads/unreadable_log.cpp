/*
 * Thins out reports of unreadable messages: note answers true for the first in each window and
 * counts the others, whose number is logged when a later window opens or the log is destroyed.
 */
#include "alert_monitor_core/roads/unreadable_log.hpp"

namespace alert_monitor_core {

UnreadableLog::~UnreadableLog() { report_more(); }

bool UnreadableLog::note(Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    if (window_start_ && now - *window_start_ < kWindow) {
        ++more_;
        return false;
    }
    report_more();
    window_start_ = now;
    return true;
}

// Takes no lock itself: note calls it with mutex_ held, and locking here again would deadlock.
void UnreadableLog::report_more() {
    if (more_ == 0) return;
    log_->warn("{} more unreadable messages in the last minute", more_);
    more_ = 0;
}

}  // namespace alert_monitor_core
