/*
 * Selects a row on its tier alone; the watchlist can only add rows of weaker tiers, never drop
 * one.
 */
#include "alert_monitor_core/notify/notify_config.hpp"

#include "alert_monitor_core/rows/alert_row.hpp"

namespace alert_monitor_core::notify {

bool chosen(const NotifyConfig& config, const WatchedSymbol& watched, const AlertRow& row) {
    // QualityTier is ordered best first.
    if (row.tier <= config.min_tier) return true;
    // An unset `watched` matches nothing.
    return config.watchlist && watched && watched(row.symbol);
}

}  // namespace alert_monitor_core::notify
