#pragma once
// The identities of the alerts the broker road handed on lately: a delivery
// the broker gives out again (its ack was lost in a failover) is recognised
// and not shown twice. Bounded: the oldest identity goes first.

#include <cstddef>
#include <deque>
#include <set>
#include <string>
#include <tuple>

#include "types/alerts.hpp"

namespace alert_monitor_core {

class RecentAlerts {
public:
    // As many as the table keeps by default, and then some.
    static constexpr std::size_t kCapacity = 4096;

    // The identity of the row an alert becomes: symbol, type and time.
    using Key = std::tuple<std::string, types::AlertType, types::Timestamp>;
    static Key key_of(const types::EvaluatedAlert& alert) {
        const auto& a = alert.enriched.alert;
        return {a.symbol, a.alert_type, a.timestamp};
    }

    bool contains(const Key& key) const { return keys_.contains(key); }
    void remember(Key key) {
        if (!keys_.insert(key).second) return;
        order_.push_back(std::move(key));
        if (order_.size() > kCapacity) {
            keys_.erase(order_.front());
            order_.pop_front();
        }
    }

private:
    std::set<Key> keys_;
    std::deque<Key> order_;
};

}  // namespace alert_monitor_core
