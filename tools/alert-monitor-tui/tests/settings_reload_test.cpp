// Settings read again while running: what the display keeps and what it
// changes, and what the footer says about it.

#include "alert_monitor_tui/run/settings_reload.hpp"

#include <gtest/gtest.h>

#include "support/display_fixture.hpp"

namespace alert_monitor_tui {
namespace {

using alert_monitor_core::Config;
using alert_monitor_core::DisplayMode;
using testing::CapturedDisplay;
using testing::sample_row;
using testing::visible;
using types::QualityTier;

TEST(SettingsReload, NoticesNameWhatNeedsARestart) {
    const Config running{};
    const struct {
        const char* name;
        void (*change)(Config&);
        std::string notice;
    } cases[] = {
        {"display only", [](Config& c) { c.display.min_tier = "A"; }, "settings reloaded"},
        {"notify only", [](Config& c) { c.notify.max_per_minute = 1; }, "settings reloaded"},
        {"websocket", [](Config& c) { c.connection.websocket_url = "ws://h/"; },
         "settings reloaded; connection settings take effect after a restart"},
        {"broker", [](Config& c) { c.rabbitmq.prefetch_count = 3; },
         "settings reloaded; connection settings take effect after a restart"},
        {"buffer and timer", [](Config& c) {
             c.display.max_alerts = 5;
             c.display.update_interval_ms = 100;
         }, "settings reloaded; max_alerts and update_interval_ms take effect after a restart"},
    };
    for (const auto& c : cases) {
        Config loaded = running;
        c.change(loaded);
        EXPECT_EQ(reloaded_notice(running, loaded), c.notice) << c.name;
    }
}

TEST(SettingsReload, AFileThatDoesNotLoadIsNamedWithItsPlaceFirst) {
    auto broken = Config::from_toml("[agent]\n[display]\nmin_tier = 1\n", "c.toml");
    ASSERT_FALSE(broken);
    EXPECT_EQ(reload_failed_notice(broken.error()),
              "settings not reloaded, line 3, column 12: invalid type for `display.min_tier`: expected a string, "
              "found an integer");
    auto missing = Config::from_file("/nonexistent/alert-monitor.toml");
    ASSERT_FALSE(missing);
    EXPECT_EQ(reload_failed_notice(missing.error()), "settings not reloaded: No such file or directory");
}

TEST(SettingsReload, TheDisplayKeepsItsRowsAndTakesTheNewSettings) {
    DisplaySettings settings;
    settings.display_mode = DisplayMode::compact;
    CapturedDisplay d(settings);
    d.display.print_header();
    d.display.add_alert(sample_row("AAA", QualityTier::B));
    d.display.add_alert(sample_row("BBB", QualityTier::C));
    d.display.toggle_pause();

    Config config;
    config.display.min_tier = "A";
    config.display.watchlist.symbols.insert("AAA");
    config.display.display_mode = DisplayMode::standard;
    config.display.max_alerts = 1;  // needs a restart: the buffer keeps its size
    d.display.apply_settings(DisplaySettings::from_config(config));
    d.display.show_notice("settings reloaded\x1b[31m");

    EXPECT_EQ(d.display.alerts().size(), 2u);  // the history stays
    EXPECT_TRUE(d.display.paused());           // and so does the view
    EXPECT_EQ(d.display.settings().max_alerts, 1000u);
    EXPECT_EQ(d.display.settings().display_mode, DisplayMode::standard);
    // The region was reserved again at the new height (3 rows of 2 lines + 4),
    // and the watched symbol shows reversed.
    const std::string& frame = d.out.back();
    EXPECT_TRUE(frame.starts_with("\x1b[10A")) << frame.substr(0, 8);
    EXPECT_NE(frame.find("\x1b[7m"), std::string::npos);
    EXPECT_NE(visible(frame).find("settings reloaded?[31m - 14:30:05 - PAUSED"), std::string::npos) << visible(frame);

    d.display.add_alert(sample_row("CCC", QualityTier::B));  // below the new minimum tier
    EXPECT_EQ(d.display.alerts().size(), 2u);

    // The notice goes after a few seconds.
    d.now.instant.seconds += TerminalDisplay::kNoticeSeconds;
    d.display.render();
    EXPECT_EQ(visible(d.out.back()).find("settings reloaded"), std::string::npos);
}

}  // namespace
}  // namespace alert_monitor_tui
