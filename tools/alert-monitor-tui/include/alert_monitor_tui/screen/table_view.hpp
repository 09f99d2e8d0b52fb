#pragma once
// What the table shows of the buffer: every admitted row, until the trader
// narrows it to some symbols, to the better tiers or to the watchlist. A view
// never changes the buffer. While narrowed it keeps an index of the rows it
// shows, so a frame costs the rows drawn, not the rows buffered.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "alert_monitor_core/rows/alert_row.hpp"
#include "alert_monitor_core/rows/watchlist.hpp"
#include "alert_monitor_tui/screen/alert_buffer.hpp"
#include "types/core.hpp"

namespace alert_monitor_tui {

// The tiers shown, widest first.
enum class TierView : std::uint8_t { all, a_and_b, a_only };

// Symbols typed by the trader: exact, or a prefix when followed by '*'.
class SymbolFilter {
public:
    // Words separated by blanks or commas, any case. Nothing when the text
    // holds no word: the filter is cleared.
    static std::optional<SymbolFilter> parse(std::string_view typed);

    bool matches(std::string_view symbol) const;
    // The words in upper case, joined by commas: "AAPL,NV*".
    const std::string& text() const noexcept { return text_; }

private:
    struct Pattern {
        std::string stem;  // upper case
        bool prefix;
    };
    std::vector<Pattern> patterns_;
    std::string text_;
};

class TableView {
public:
    // Tiers below `min_tier` never reach the buffer, so no view offers to
    // narrow to them.
    TableView(alert_monitor_core::Watchlist watchlist, types::QualityTier min_tier);

    // Each change looks through the buffer once to index the rows it shows.
    void set_filter(std::optional<SymbolFilter> filter, const AlertBuffer& alerts);
    // All admitted tiers, then A and B, then A alone, skipping any that shows
    // the same as the one before.
    void cycle_tiers(const AlertBuffer& alerts);
    void toggle_watchlist_only(const AlertBuffer& alerts);
    // New settings: the watchlist and the lowest tier admitted; a tier view
    // that no longer narrows anything goes back to every tier.
    void reconfigure(alert_monitor_core::Watchlist watchlist, types::QualityTier min_tier, const AlertBuffer& alerts);

    bool narrowed() const noexcept { return filter_ || tiers_ != TierView::all || watchlist_only_; }
    const std::optional<SymbolFilter>& filter() const noexcept { return filter_; }
    // "A+B", "A", or "" when every admitted tier is shown.
    std::string_view tiers_text() const noexcept;
    bool watchlist_only() const noexcept { return watchlist_only_; }

    bool watched(const alert_monitor_core::AlertRow& row) const { return watchlist_.is_watched(row.symbol); }
    bool shows(const alert_monitor_core::AlertRow& row) const;
    // The same for a symbol and a tier on their own.
    bool shows_symbol(std::string_view symbol) const;
    bool shows_tier(types::QualityTier tier) const noexcept;

    // Kept in step with the buffer: `row` was just put at its front (true
    // when the view shows it), or the row at its back is about to leave a
    // buffer of `buffered` rows.
    bool pushed_front(const alert_monitor_core::AlertRow& row);
    void popping_back(std::size_t buffered);

    // Rows shown, and the buffer index of the k-th of them (0: the newest).
    std::size_t size(const AlertBuffer& alerts) const noexcept { return narrowed() ? shown_.size() : alerts.size(); }
    std::size_t buffer_index(std::size_t k) const noexcept { return narrowed() ? pushed_ - 1 - shown_[k] : k; }

private:
    void reindex(const AlertBuffer& alerts);

    alert_monitor_core::Watchlist watchlist_;
    types::QualityTier min_tier_;
    std::optional<SymbolFilter> filter_;
    TierView tiers_ = TierView::all;
    bool watchlist_only_ = false;
    // Every row pushed gets the next number; the buffer's row i has number
    // pushed_ - 1 - i.
    std::uint64_t pushed_ = 0;
    std::deque<std::uint64_t> shown_;  // numbers of the rows shown, newest first; empty unless narrowed
};

}  // namespace alert_monitor_tui
