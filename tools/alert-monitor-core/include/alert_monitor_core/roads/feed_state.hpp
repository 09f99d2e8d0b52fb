#pragma once
// What a road says of its own feed, in the states the loop is handed: the
// node it is live on, and a loss with its reason, when the next try comes
// and where. Each road's task keeps one, so it needs no lock.

#include <chrono>
#include <string>

#include "alert_monitor_core/roads/source.hpp"

namespace alert_monitor_core::sources {

class FeedState {
public:
    // `target`: where the road connects, until it names a node;
    // `retry_delay`: how long after a loss the road tries again.
    FeedState(std::string target, std::chrono::milliseconds retry_delay);

    // Connected (again), or the server reports its feed back: live on
    // `target` when the road names one (after a failover), else on the last.
    SourceState live(std::string target = {});

    // An error the road met: the reason of the loss that follows, unless
    // that names its own.
    void error(std::string reason);

    // What every Live from now on says of the feed beside its state (empty: nothing).
    void warn(std::string warning);

    // The feed is lost. `refusal`: why trying again will not cure it;
    // `next_target`: tried at once (a failover), else after the retry delay.
    SourceState lost(std::string reason = {}, std::string refusal = {}, std::string next_target = {});

private:
    std::string target_;
    std::chrono::milliseconds retry_delay_;
    std::string last_error_;
    std::string warning_;
};

}  // namespace alert_monitor_core::sources
