// The colours of every style under every theme, and what a theme does to the
// legend and the frames: the dark theme is the specified look byte for byte.

#include <gtest/gtest.h>

#include "alert_monitor_tui/screen/palette.hpp"
#include "screen/display_frame.hpp"
#include "support/display_fixture.hpp"

namespace alert_monitor_tui {
namespace {

using alert_monitor_core::Config;
using alert_monitor_core::Theme;
using alert_monitor_core::UpColor;
using testing::CapturedDisplay;
using testing::sample_row;

// The styles a theme may recolour. Up and down stand apart from green and red because the up
// colour setting swaps only the first pair.
constexpr Style kColours[] = {Style::green, Style::yellow, Style::red,  Style::blue,
                              Style::magenta, Style::cyan, Style::up,  Style::down};
// Detect is left out because it has no colours of its own: it resolves to one of these before
// drawing.
constexpr Theme kThemes[] = {Theme::dark, Theme::light, Theme::colorblind};

// The SGR parameters of an escape sequence "\x1b[...m".
std::string_view params(std::string_view escape) { return escape.substr(2, escape.size() - 3); }

TEST(Theme, DarkIsTheSpecifiedLook) {
    const Palette& dark = palette_of(Theme::dark, UpColor::green);
    // Addresses are compared, not contents: palettes are shared objects handed out by reference,
    // so asking twice must give the same one.
    EXPECT_EQ(&dark, &dark_palette());
    const struct {
        Style style;
        std::string_view escape;
    } specified[] = {
        {Style::none, ""},        {Style::reset, "\x1b[0m"},   {Style::bold, "\x1b[1m"},   {Style::dim, "\x1b[2m"},
        {Style::reverse, "\x1b[7m"}, {Style::green, "\x1b[92m"}, {Style::yellow, "\x1b[93m"}, {Style::red, "\x1b[91m"},
        {Style::blue, "\x1b[94m"}, {Style::magenta, "\x1b[95m"}, {Style::cyan, "\x1b[36m"}, {Style::up, "\x1b[92m"},
        {Style::down, "\x1b[91m"},
    };
    for (const auto& s : specified) EXPECT_EQ(dark[s.style], s.escape) << static_cast<int>(s.style);
    // Auto that found no answer is dark.
    EXPECT_EQ(&palette_of(Theme::detect, UpColor::green), &dark);
}

// Runs over all six pairs of theme and up colour, and the trace names the pair that failed.
TEST(Theme, EveryColourRoleInEveryTheme) {
    for (const Theme theme : kThemes) {
        for (const UpColor up : {UpColor::green, UpColor::red}) {
            SCOPED_TRACE(::testing::Message() << "theme " << static_cast<int>(theme) << " up " << static_cast<int>(up));
            const Palette& p = palette_of(theme, up);
            // The index stored in a palette must lead back to that very palette in the full list.
            EXPECT_EQ(&all_palettes()[p.index], &p);
            // Styles that are no colour are the same everywhere.
            for (const Style s : {Style::none, Style::reset, Style::bold, Style::dim, Style::reverse}) {
                EXPECT_EQ(p[s], dark_palette()[s]);
            }
            for (const Style s : kColours) {
                // This has to be an assertion that stops the test: params cuts two bytes off the
                // front and one off the end, and substr throws on an escape shorter than two
                // bytes.
                ASSERT_TRUE(p[s].starts_with("\x1b[") && p[s].ends_with("m")) << static_cast<int>(s);
                // 16 colours, or the 256-colour cube where a theme needs it.
                const auto code = params(p[s]);
                EXPECT_TRUE(code.size() == 2 || code.starts_with("38;5;")) << code;
            }
            // The five alert types stay apart, and so do up and down.
            const Style alert_types[] = {Style::up, Style::down, Style::blue, Style::magenta, Style::cyan};
            // Green and red are not in this comparison because they may share a code with up and
            // down, as they do in the dark theme, where green and up are both 92.
            for (const Style a : alert_types) {
                for (const Style b : alert_types) {
                    if (a != b) EXPECT_NE(p[a], p[b]);
                }
            }
            // Red up swaps the two, nothing else.
            const Palette& green_up = palette_of(theme, UpColor::green);
            // In the dark theme with red up, up must be 91, which is down in the green-up palette,
            // while green stays 92 and red 91. With green up the palette is compared with itself.
            EXPECT_EQ(p[Style::up], green_up[up == UpColor::red ? Style::down : Style::up]);
            EXPECT_EQ(p[Style::green], green_up[Style::green]);
            EXPECT_EQ(p[Style::red], green_up[Style::red]);
        }
    }
}

TEST(Theme, LightHasNoBrightYellowOrCyanAndColourBlindNoGreenOrRed) {
    for (const UpColor up : {UpColor::green, UpColor::red}) {
        const Palette& light = palette_of(Theme::light, up);
        for (const Style s : kColours) {
            const auto code = params(light[s]);
            // These are the normal and bright codes of yellow, cyan and white. The whole parameter
            // is compared, so a 256-colour code that merely contains such digits is not refused.
            for (const std::string_view washed : {"93", "33", "96", "36", "97", "37"}) EXPECT_NE(code, washed);
        }
        const Palette& colour_blind = palette_of(Theme::colorblind, up);
        for (const Style s : {Style::up, Style::down, Style::green, Style::red}) {
            const auto code = params(colour_blind[s]);
            // The normal and bright codes of green and red. Up and down are checked with them, so
            // no choice of up colour can bring the pair back.
            for (const std::string_view hard : {"32", "92", "31", "91"}) EXPECT_NE(code, hard);
        }
        // Blue for up and orange for down (or the other way round).
        const std::string_view blue = "\x1b[38;5;33m", orange = "\x1b[38;5;208m";
        EXPECT_EQ(colour_blind[Style::up], up == UpColor::green ? blue : orange);
        EXPECT_EQ(colour_blind[Style::down], up == UpColor::green ? orange : blue);
    }
}

TEST(Theme, SettingsFollowTheConfigurationAndTheTerminalsAnswers) {
    Config config;
    // The terminal's answer counts only under detect. A configured dark theme stays dark on a
    // light background, and detect without an answer falls back to dark.
    const struct {
        Theme configured;
        TerminalAnswers answers;
        Theme shown;
    } cases[] = {
        {Theme::dark, {.light_background = true}, Theme::dark},
        {Theme::light, {}, Theme::light},
        {Theme::colorblind, {.light_background = true}, Theme::colorblind},
        {Theme::detect, {.light_background = true}, Theme::light},
        {Theme::detect, {.light_background = false}, Theme::dark},
        {Theme::detect, {}, Theme::dark},
    };
    for (const auto& c : cases) {
        config.display.theme = c.configured;
        EXPECT_EQ(DisplaySettings::from_config(config, c.answers).theme, c.shown);
    }
    using alert_monitor_core::SyncOutput;
    // Here too only detect listens to the terminal: on wraps frames even if support was not
    // reported, and off never does.
    const struct {
        SyncOutput configured;
        bool supported;
        bool wrapped;
    } sync_cases[] = {
        {SyncOutput::detect, true, true}, {SyncOutput::detect, false, false}, {SyncOutput::on, false, true},
        {SyncOutput::off, true, false},
    };
    for (const auto& c : sync_cases) {
        config.display.sync_output = c.configured;
        const TerminalAnswers answers{.light_background = std::nullopt, .sync_output = c.supported};
        EXPECT_EQ(DisplaySettings::from_config(config, answers).sync_output, c.wrapped);
    }
}

TEST(Theme, LegendAndRowsTakeTheThemesColoursAndNoColourStillWins) {
    DisplaySettings settings;
    settings.theme = Theme::colorblind;
    settings.up_color = UpColor::red;
    // Colour-blind with red up makes up orange (208) and down blue (33), so a swap that was missed
    // shows in either letter.
    CapturedDisplay d(settings);
    d.display.print_header();
    d.display.add_alert(sample_row("ABC", types::QualityTier::A));  // a HOD break
    // The legend goes to the error stream and the frames to the output stream, so each is captured
    // and searched separately.
    const std::string& legend = d.err.at(0);
    EXPECT_NE(legend.find("\x1b[38;5;208mH\x1b[0m HOD Break  \x1b[38;5;33mL\x1b[0m LOD Break"), std::string::npos);
    // The tier letter is blue while up is orange: tiers do not follow the up colour.
    EXPECT_NE(legend.find("\x1b[38;5;33mA\x1b[0m High"), std::string::npos);
    const std::string& frame = d.out.back();
    EXPECT_NE(frame.find("\x1b[38;5;208mH\x1b[0m"), std::string::npos);
    // The dark theme's green and cyan must be gone, which shows that no part of the frame has its
    // colours fixed.
    EXPECT_EQ(frame.find("\x1b[92m"), std::string::npos);
    EXPECT_EQ(frame.find("\x1b[36m"), std::string::npos);  // the frame in the theme's colour too

    // NO_COLOR, --no-color or display.color = false: no colour in any theme.
    for (const Theme theme : kThemes) {
        settings.theme = theme;
        settings.look.colour = false;
        CapturedDisplay plain(settings);
        plain.display.print_header();
        plain.display.add_alert(sample_row("ABC", types::QualityTier::A));
        for (const std::string& bytes : {plain.err.at(0), plain.out.back()}) {
            // The two prefixes catch codes in the 30s and 90s, and the 256-colour form too, since
            // that begins with 38.
            for (const std::string_view colour : {"\x1b[3", "\x1b[9"}) EXPECT_EQ(bytes.find(colour), std::string::npos);
            EXPECT_NE(bytes.find("\x1b[2m"), std::string::npos);  // dim is no colour
        }
    }
}

TEST(Theme, FramesAreWrappedForSynchronizedOutputOnlyWhenAsked) {
    DisplaySettings settings;
    CapturedDisplay plain(settings);
    plain.display.render();
    settings.sync_output = true;
    CapturedDisplay wrapped(settings);
    wrapped.display.render();
    EXPECT_EQ(plain.out.back().find("2026"), std::string::npos);
    // Both displays have equal settings otherwise, so the wrapped frame must be the plain one with
    // only the two markers added around it.
    EXPECT_EQ(wrapped.out.back(), std::string(kSyncBegin) + plain.out.back() + std::string(kSyncEnd));
}

}  // namespace
}  // namespace alert_monitor_tui
