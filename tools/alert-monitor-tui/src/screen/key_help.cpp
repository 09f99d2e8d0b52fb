#include "screen/key_help.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "screen/text_columns.hpp"

namespace alert_monitor_tui {

namespace {

// Where a key shows in one layout: its line and, on that line, its place
// (in the full layout the column: 0 left, 1 right). Keys on one line go by
// place, then by their order in the list; keys that share a column of a line
// in the full layout take their short form, "keys  what".
struct Spot {
    std::uint8_t line;
    std::uint8_t place = 0;
};

struct HelpKey {
    // The full layout: the keys, what they do (empty: the keys are the
    // whole text) and a line more under it.
    std::string_view keys;
    std::string_view does;
    std::string_view more;
    Spot full;
    // The three-line and the one-line layouts ("": not shown there).
    std::string_view brief;
    Spot brief_spot;
    std::string_view word;
    Spot word_spot;
};

// clang-format off
constexpr HelpKey kKeys[] = {
    {"/", "filter by symbol, e.g. AAPL NV*", "Enter applies, empty clears", {1, 0},
     "/ filter by symbol (AAPL NV*)", {0}, "/ filter", {0}},
    {"t", "tiers: all, A and B, A only", "", {3, 0}, "t tiers: all, A+B, A", {0}, "t tiers", {0}},
    {"w", "watchlist rows only, or all", "", {4, 0}, "w watchlist only", {0}, "w watch", {0}},
    {"m", "mute or unmute the bell", "", {5, 0}, "m mute or unmute the bell", {0}, "m mute", {0}},
    {"i", "feed information line", "", {0, 1}, "i info line", {2}, "i info", {0}},
    {"a", "age of each alert, or bar time", "", {1, 1}, "a ages", {2}, "a age", {0}},
    {"h", "hot symbols, or back (also Esc)", "", {2, 1}, "h hot symbols (Esc back)", {2}, "h heat", {0}},
    {"Space", "pause, or back to live", "", {3, 1}, "Space pause or resume", {1}, "Space pause", {0, 1}},
    {"Up Down PgUp PgDn", "pause, scroll; Home oldest", "", {4, 1},
     "Up Down PgUp PgDn Home: pause and scroll", {1}, "arrows Pg Home", {0, 1}},
    {"End", "live", "", {5, 1}, "End back to live", {1}, "End", {0, 1}},
    {"r", "reload settings", "", {5, 1}, "r reload settings", {2}, "r reload", {0}},
    {"q, Esc", "quit", "", {5, 1}, "q Esc quit", {1}, "q quit", {0, 1}},
    {"Keys (any key closes this help)", "", "", {0, 0}, "Any key closes this help.", {2}, "", {}},
};
// clang-format on

constexpr std::size_t kKeyCells = 12;          // the keys' column in the full layout
constexpr std::size_t kRightColumn = 49;       // where its right column starts
constexpr std::string_view kMoreIndent = "              ";

using Lines = std::vector<std::string>;

void put(Lines& lines, std::size_t line, std::string_view text, std::string_view joint) {
    if (lines.size() <= line) lines.resize(line + 1);
    if (!lines[line].empty()) lines[line] += joint;
    lines[line] += text;
}

// The keys in the order a layout shows them: by line, place, then the list.
template <typename SpotOf>
std::vector<const HelpKey*> in_order(SpotOf spot_of) {
    std::vector<const HelpKey*> keys;
    for (const HelpKey& key : kKeys) keys.push_back(&key);
    // Pointers into the list keep its order among keys of one spot.
    std::ranges::sort(keys, [&](const HelpKey* a, const HelpKey* b) {
        const Spot x = spot_of(*a);
        const Spot y = spot_of(*b);
        return std::tie(x.line, x.place, a) < std::tie(y.line, y.place, b);
    });
    return keys;
}

// Keys and what they do on a line of their own, the text in a column.
std::string alone(const HelpKey& key) {
    if (key.does.empty()) return std::string(key.keys);
    std::string out;
    text::append_left(out, key.keys, key.keys.size() < kKeyCells ? kKeyCells : key.keys.size() + 2);
    return out += key.does;
}

Lines full_layout() {
    // The keys in each column on each line.
    std::array<std::vector<std::vector<const HelpKey*>>, 2> cells;
    for (const HelpKey* key : in_order([](const HelpKey& k) { return k.full; })) {
        auto& column = cells[key->full.place];
        if (column.size() <= key->full.line) column.resize(key->full.line + 1);
        column[key->full.line].push_back(key);
    }
    std::array<Lines, 2> columns;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        for (std::size_t line = 0; line < cells[c].size(); ++line) {
            const auto& keys = cells[c][line];
            for (const HelpKey* key : keys) {
                // Keys that share a line take the short form.
                put(columns[c], line, keys.size() == 1 ? alone(*key) : std::string(key->keys) + "  " + std::string(key->does),
                    "   ");
                if (!key->more.empty()) put(columns[c], line + 1, std::string(kMoreIndent) + std::string(key->more), "");
            }
        }
    }
    Lines lines(std::max(columns[0].size(), columns[1].size()));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view left = i < columns[0].size() ? std::string_view(columns[0][i]) : "";
        const std::string_view right = i < columns[1].size() ? std::string_view(columns[1][i]) : "";
        if (right.empty()) {
            lines[i] = left;
        } else {
            text::append_left(lines[i], left, kRightColumn);
            lines[i] += right;
        }
    }
    return lines;
}

Lines joined_layout(std::string_view HelpKey::*text, Spot HelpKey::*spot, std::string_view joint) {
    Lines lines;
    for (const HelpKey* key : in_order([&](const HelpKey& k) { return k.*spot; })) {
        if (!(key->*text).empty()) put(lines, (key->*spot).line, key->*text, joint);
    }
    return lines;
}

// Each layout as lines, and views of them for the callers.
struct Layout {
    explicit Layout(Lines all) : lines(std::move(all)) {
        for (const std::string& line : lines) views.push_back(line);
    }
    Lines lines;
    std::vector<std::string_view> views;
};

const std::array<Layout, 3>& layouts() {
    static const std::array<Layout, 3> all{
        Layout(full_layout()),
        Layout(joined_layout(&HelpKey::brief, &HelpKey::brief_spot, "   ")),
        Layout(joined_layout(&HelpKey::word, &HelpKey::word_spot, " ")),
    };
    return all;
}

}  // namespace

std::span<const std::string_view> key_help(std::size_t lines) {
    for (const Layout& layout : layouts()) {
        if (layout.views.size() <= lines) return layout.views;
    }
    return {};
}

}  // namespace alert_monitor_tui
