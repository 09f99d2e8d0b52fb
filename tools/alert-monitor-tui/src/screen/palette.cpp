#include "alert_monitor_tui/screen/palette.hpp"

namespace alert_monitor_tui {

namespace {

using alert_monitor_core::Theme;
using alert_monitor_core::UpColor;

// One theme's colours for every style that carries one.
struct Colours {
    std::string_view green, yellow, red, blue, magenta, cyan, up, down;
};

// What the layout specifies, for a dark background.
constexpr Colours kDark{"\x1b[92m", "\x1b[93m", "\x1b[91m", "\x1b[94m", "\x1b[95m", "\x1b[36m", "\x1b[92m", "\x1b[91m"};
// A light background washes out bright yellow and cyan: the normal colours,
// and from the 256-colour cube a dark gold and a dark teal in their place.
constexpr Colours kLight{"\x1b[32m", "\x1b[38;5;136m", "\x1b[31m", "\x1b[34m",
                         "\x1b[35m", "\x1b[38;5;30m",  "\x1b[32m", "\x1b[31m"};
// Okabe-Ito from the 256-colour cube: blue and orange for up and down (and
// for the best tier), vermilion for alarms, sky blue, reddish purple and
// bluish green for the other alert types; their letters tell them apart too.
constexpr Colours kColourBlind{"\x1b[38;5;33m",  "\x1b[93m",       "\x1b[38;5;166m", "\x1b[38;5;117m",
                               "\x1b[38;5;175m", "\x1b[38;5;36m", "\x1b[38;5;33m",  "\x1b[38;5;208m"};

constexpr Palette make(const Colours& c, bool red_up, std::size_t index) {
    Palette p;
    p.index = index;
    auto set = [&p](Style style, std::string_view escape) { p.escapes[static_cast<std::size_t>(style)] = escape; };
    set(Style::none, "");
    set(Style::reset, "\x1b[0m");
    set(Style::bold, "\x1b[1m");
    set(Style::dim, "\x1b[2m");
    set(Style::reverse, "\x1b[7m");
    set(Style::green, c.green);
    set(Style::yellow, c.yellow);
    set(Style::red, c.red);
    set(Style::blue, c.blue);
    set(Style::magenta, c.magenta);
    set(Style::cyan, c.cyan);
    set(Style::up, red_up ? c.down : c.up);
    set(Style::down, red_up ? c.up : c.down);
    return p;
}

// Theme-major, green up before red up.
constexpr std::array<Palette, 6> kPalettes{
    make(kDark, false, 0),  make(kDark, true, 1),         make(kLight, false, 2),
    make(kLight, true, 3),  make(kColourBlind, false, 4), make(kColourBlind, true, 5),
};

}  // namespace

const Palette& dark_palette() noexcept { return kPalettes[0]; }

std::span<const Palette> all_palettes() noexcept { return kPalettes; }

const Palette& palette_of(Theme theme, UpColor up) noexcept {
    std::size_t first = 0;
    switch (theme) {
        case Theme::dark:
        case Theme::detect: first = 0; break;
        case Theme::light: first = 2; break;
        case Theme::colorblind: first = 4; break;
    }
    return kPalettes[first + (up == UpColor::red ? 1 : 0)];
}

}  // namespace alert_monitor_tui
