// The help laid out from the one list of keys, in each of its three layouts.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "screen/key_help.hpp"

namespace alert_monitor_tui {
namespace {

// The help is held in a local so that both iterators come from the same object.
std::vector<std::string> lines_of(std::size_t room) {
    const auto help = key_help(room);
    return {help.begin(), help.end()};
}

TEST(KeyHelp, EachRoomGetsTheFullestLayoutThatFits) {
    const std::vector<std::string> full{
        "Keys (any key closes this help)                  i           feed information line",
        "/           filter by symbol, e.g. AAPL NV*      a           age of each alert, or bar time",
        "              Enter applies, empty clears        h           hot symbols, or back (also Esc)",
        "t           tiers: all, A and B, A only          Space       pause, or back to live",
        "w           watchlist rows only, or all          Up Down PgUp PgDn  pause, scroll; Home oldest",
        "m           mute or unmute the bell              End  live   r  reload settings   q, Esc  quit",
    };
    const std::vector<std::string> three{
        "/ filter by symbol (AAPL NV*)   t tiers: all, A+B, A   w watchlist only   m mute or unmute the bell",
        "Space pause or resume   Up Down PgUp PgDn Home: pause and scroll   End back to live   q Esc quit",
        "i info line   a ages   h hot symbols (Esc back)   r reload settings   Any key closes this help.",
    };
    const std::vector<std::string> one{
        "/ filter t tiers w watch m mute i info a age h heat r reload Space pause arrows Pg Home End q quit",
    };
    // The layouts need 6, 3 and 1 lines, and a layout is used only if all its lines fit: room 5 is
    // one short of the full help and falls back to three lines, room 2 to one. Spare room is not
    // padded, so 20 still gives six lines, and room 0 gives none.
    EXPECT_EQ(lines_of(20), full);
    EXPECT_EQ(lines_of(6), full);
    EXPECT_EQ(lines_of(5), three);
    EXPECT_EQ(lines_of(3), three);
    EXPECT_EQ(lines_of(2), one);
    EXPECT_EQ(lines_of(1), one);
    EXPECT_TRUE(lines_of(0).empty());
    // One room for each layout. The size counts bytes, which equals columns only because the inner
    // loop also holds every character to printable ASCII. A byte of 0x80 or above fails that check
    // whether char is signed or not.
    for (std::size_t room : {6, 3, 1}) {
        for (const std::string& line : lines_of(room)) {
            EXPECT_LE(line.size(), 99u) << line;
            for (const char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << line;
        }
    }
}

}  // namespace
}  // namespace alert_monitor_tui
