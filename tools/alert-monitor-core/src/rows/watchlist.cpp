/*
 * Brings symbols to one upper-case ASCII form, both when text is checked as a watch symbol and
 * when a symbol is looked up, so letter case does not decide a match. Both paths share the same
 * length limit.
 */
#include "alert_monitor_core/rows/watchlist.hpp"

#include <array>

namespace alert_monitor_core {

namespace {

char ascii_upper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool symbol_char(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

}  // namespace

// One bad character rejects the whole text: "a.b" gives "A.B", while "a b" gives nullopt because
// of the space.
std::optional<std::string> watch_symbol(std::string_view text) {
    if (text.empty() || text.size() > kMaxWatchSymbol) return std::nullopt;
    std::string symbol;
    for (const char c : text) {
        const char upper = ascii_upper(c);
        if (!symbol_char(upper)) return std::nullopt;
        symbol += upper;
    }
    return symbol;
}

bool Watchlist::is_watched(std::string_view symbol) const {
    // Called for every admitted row: no allocation.
    if (symbols.empty() || symbol.empty() || symbol.size() > kMaxWatchSymbol) return false;
    // The size check above keeps the copy inside this fixed buffer.
    std::array<char, kMaxWatchSymbol> upper{};
    for (std::size_t i = 0; i < symbol.size(); ++i) upper[i] = ascii_upper(symbol[i]);
    return symbols.contains(std::string_view(upper.data(), symbol.size()));
}

}  // namespace alert_monitor_core
