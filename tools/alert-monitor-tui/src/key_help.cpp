/*
 * Holds the key help in layouts of six, three and one lines and picks the tallest that fits. The
 * texts are written out by hand, so a key that is added or changed has to be edited in each
 * layout.
 */
#include "key_help.hpp"

namespace alert_monitor_tui {

namespace {

constexpr std::string_view kFull[] = {
    "Keys (any key closes this help)                  i           feed information line",
    "/           filter by symbol, e.g. AAPL NV*      Space       pause, or back to live",
    "              Enter applies, empty clears        Up, Down    pause, one row newer / older",
    "t           tiers: all, A and B, A only          PgUp, PgDn  pause, one page newer / older",
    "w           watchlist rows only, or all          Home, End   pause at the oldest / back to live",
    "m           mute or unmute the bell              q, Esc      quit;  r reads the settings file again",
};

constexpr std::string_view kThreeLines[] = {
    "/ filter by symbol (AAPL NV*)   t tiers: all, A+B, A   w watchlist only   m mute or unmute the bell",
    "Space pause or resume   Up Down PgUp PgDn Home: pause and scroll   End back to live   q Esc quit",
    "i information line about the feed   r read the settings file again   Any key closes this help.",
};

constexpr std::string_view kOneLine[] = {
    "/ filter  t tiers  w watch  m mute  i info  r reload  Space pause  arrows PgUp PgDn Home End q quit",
};

}  // namespace

std::span<const std::string_view> key_help(std::size_t lines) noexcept {
    using Layout = std::span<const std::string_view>;
    // Goes from tallest to shortest, so the first fit is the fullest: 6 lines or more give kFull,
    // 5 give kThreeLines, 2 give kOneLine, and 0 falls through to the empty span.
    for (const Layout layout : {Layout(kFull), Layout(kThreeLines), Layout(kOneLine)}) {
        if (layout.size() <= lines) return layout;
    }
    return {};
}

}  // namespace alert_monitor_tui
