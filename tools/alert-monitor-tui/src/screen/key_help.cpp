#include "screen/key_help.hpp"

namespace alert_monitor_tui {

namespace {

constexpr std::string_view kFull[] = {
    "Keys (any key closes this help)                  i           feed information line",
    "/           filter by symbol, e.g. AAPL NV*      a           age of each alert, or bar time",
    "              Enter applies, empty clears        h           hot symbols, or back (also Esc)",
    "t           tiers: all, A and B, A only          Space       pause, or back to live",
    "w           watchlist rows only, or all          Up Down PgUp PgDn  pause, scroll; Home oldest",
    "m           mute or unmute the bell              End  live   r  reload settings   q, Esc  quit",
};

constexpr std::string_view kThreeLines[] = {
    "/ filter by symbol (AAPL NV*)   t tiers: all, A+B, A   w watchlist only   m mute or unmute the bell",
    "Space pause or resume   Up Down PgUp PgDn Home: pause and scroll   End back to live   q Esc quit",
    "i info line   a ages   h hot symbols (Esc back)   r reload settings   Any key closes this help.",
};

constexpr std::string_view kOneLine[] = {
    "/ filter t tiers w watch m mute i info a age h heat r reload Space pause arrows Pg Home End q quit",
};

}  // namespace

std::span<const std::string_view> key_help(std::size_t lines) noexcept {
    using Layout = std::span<const std::string_view>;
    for (const Layout layout : {Layout(kFull), Layout(kThreeLines), Layout(kOneLine)}) {
        if (layout.size() <= lines) return layout;
    }
    return {};
}

}  // namespace alert_monitor_tui
