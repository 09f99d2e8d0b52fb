/*
 * Keeps what a feed's state reports need between calls: the current target, a warning that stays
 * across reconnects, and the last error, which explains the next loss.
 */
#include "alert_monitor_core/roads/feed_state.hpp"

#include <utility>

namespace alert_monitor_core::sources {

FeedState::FeedState(std::string target, std::chrono::milliseconds retry_delay)
    : target_(std::move(target)), retry_delay_(retry_delay) {}

SourceState FeedState::live(std::string target) {
    last_error_.clear();
    if (!target.empty()) target_ = std::move(target);
    return state::Live{target_, warning_};
}

void FeedState::error(std::string reason) { last_error_ = std::move(reason); }

void FeedState::warn(std::string warning) { warning_ = std::move(warning); }

SourceState FeedState::lost(std::string reason, std::string refusal, std::string next_target) {
    // The caller's reason wins, then the last error, then a fixed text. The error is cleared
    // either way, so it cannot explain a later loss.
    if (reason.empty()) reason = last_error_.empty() ? std::string("feed ended") : std::move(last_error_);
    last_error_.clear();
    // A failover tries the next node at once.
    const auto retry_in = next_target.empty() ? retry_delay_ : std::chrono::milliseconds(0);
    if (!next_target.empty()) target_ = next_target;
    return state::Lost{std::move(reason), retry_in, std::move(refusal), std::move(next_target)};
}

}  // namespace alert_monitor_core::sources
