#pragma once
// Which symbols are running hot: for each symbol seen lately, its alerts per
// tier in ten-second buckets over the last 15 minutes and its last alert of
// each tier. At most 5,000 symbols are kept, the one whose last alert is
// oldest making room; an alert costs constant time, and the view is computed
// from these figures when it is drawn.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "alert_monitor_core/rows/alert_row.hpp"
#include "alert_monitor_tui/state/bucket_ring.hpp"
#include "types/core.hpp"

namespace alert_monitor_tui {

inline constexpr std::size_t kMaxHeatSymbols = 5000;
inline constexpr std::size_t kHeatMinutes = 15;
// A symbol is kept by its first bytes: a peer cannot make the table grow by
// sending long ones.
inline constexpr std::size_t kMaxHeatSymbolBytes = 32;

struct LastAlert {
    std::int64_t at_ms = 0;
    double price = 0;
    double move_percent = 0;
    types::AlertType type = types::AlertType::hod_break;
    char code = '?';  // the row's type code when it is one ASCII letter
    types::QualityTier tier = types::QualityTier::C;
};

// One symbol as the heat view shows it, counting only the tiers shown.
struct HeatLine {
    std::string_view symbol;  // valid until the next add
    std::uint32_t last_1m = 0;
    std::uint32_t last_5m = 0;
    std::uint32_t last_15m = 0;
    std::array<std::uint32_t, 3> by_tier{};  // A, B, C over 15 minutes
    LastAlert last;                          // the newest of the tiers shown
    std::array<std::uint32_t, kHeatMinutes> per_minute{};  // oldest first
};

// Tiers shown, indexed by QualityTier.
using TierSet = std::array<bool, 3>;

class SymbolHeat {
public:
    explicit SymbolHeat(std::size_t max_symbols = kMaxHeatSymbols);

    void add(const alert_monitor_core::AlertRow& row, std::int64_t at_ms);

    std::size_t size() const noexcept { return index_.size(); }

    // Every symbol with an alert of a shown tier in the 15 minutes up to
    // `now_ms` that `shows` takes, by the 5-minute count, then the newest first.
    std::vector<HeatLine> hottest(std::int64_t now_ms, TierSet tiers,
                                  const std::function<bool(std::string_view)>& shows) const;

private:
    using Counts = std::array<std::uint16_t, 3>;  // per tier, saturating
    static constexpr std::uint32_t kNone = UINT32_MAX;

    struct Entry {
        std::string symbol;
        BucketRing<Counts, kHeatMinutes * kBucketsPerMinute> buckets;
        std::array<std::optional<LastAlert>, 3> last;  // per tier
        std::uint32_t newer = kNone;  // the order of last alerts, newest first
        std::uint32_t older = kNone;
    };

    // Looked up by a view of the symbol: an alert of a known symbol
    // allocates nothing.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
    };

    void unlink(std::uint32_t slot) noexcept;
    void link_newest(std::uint32_t slot) noexcept;
    std::uint32_t take_slot(std::string_view symbol);

    std::size_t max_symbols_;
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::uint32_t, KeyHash, std::equal_to<>> index_;
    std::uint32_t newest_ = kNone;
    std::uint32_t oldest_ = kNone;
};

}  // namespace alert_monitor_tui
