#pragma once
// The symbols a trader watches: marked on screen, shown on their own on
// request, and allowed to ring the bell at any tier.

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace alert_monitor_core {

// Longest symbol a watchlist takes.
inline constexpr std::size_t kMaxWatchSymbol = 12;

// `text` as a watchlist symbol: 1 to 12 of A-Z, 0-9, '.' and '-' in any
// case, returned in upper case; nothing when it is not one.
std::optional<std::string> watch_symbol(std::string_view text);

struct Watchlist {
    std::set<std::string, std::less<>> symbols;  // upper case

    // Whether a row's symbol is watched; the row's case does not matter.
    bool is_watched(std::string_view symbol) const;
    bool empty() const noexcept { return symbols.empty(); }

    friend bool operator==(const Watchlist&, const Watchlist&) = default;
};

}  // namespace alert_monitor_core
