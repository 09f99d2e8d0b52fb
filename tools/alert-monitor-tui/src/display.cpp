#include "alert_monitor_tui/display.hpp"

#include <chrono>

#include <unistd.h>

#include "display_frame.hpp"

namespace alert_monitor_tui {

using alert_monitor_core::AlertRow;

DisplaySettings DisplaySettings::from_config(const alert_monitor_core::Config& config) {
    return DisplaySettings{
        .max_alerts = config.display.max_alerts,
        .display_lines = config.display.display_lines,
        .audio_alerts = config.display.audio_alerts,
        .display_mode = config.display.display_mode,
        .min_tier = config.min_quality_tier(),
    };
}

DisplayIo DisplayIo::standard_streams() {
    return DisplayIo{
        .out = fd_output(STDOUT_FILENO),
        .err = fd_output(STDERR_FILENO),
        .now =
            [] {
                const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
                const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
                const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
                return types::to_local(types::Timestamp{seconds.count(), static_cast<std::uint32_t>(nanos.count())});
            },
        .columns = [] { return std::size_t{0}; },
    };
}

TerminalDisplay::TerminalDisplay(const DisplaySettings& settings, DisplayIo io)
    : settings_(settings), io_(std::move(io)), alerts_(settings.max_alerts) {}

void TerminalDisplay::add_alert(AlertRow row) {
    // QualityTier is ordered best first, so "below the minimum" is "greater".
    if (row.tier > settings_.min_tier) return;
    if (row.tier == types::QualityTier::A && settings_.audio_alerts) io_.out("\x07");
    // Making room before inserting keeps the ring at max_alerts slots; the
    // outcome is the same as inserting first and trimming the back.
    if (settings_.max_alerts > 0) {
        while (alerts_.size() >= settings_.max_alerts) alerts_.pop_back();
        alerts_.push_front(std::move(row));
    }
    render();
}

void TerminalDisplay::update_news_context(const std::string& symbol, const std::string& headline,
                                          const std::optional<std::string>& published_at,
                                          const std::vector<std::string>& keywords, std::optional<float> sentiment) {
    bool matched = false;
    for (std::size_t i = 0; i < alerts_.size(); ++i) {
        AlertRow& row = alerts_[i];
        if (row.symbol != symbol) continue;
        matched = true;
        row.has_breaking_news = true;
        row.news_headline = headline;
        row.latest_news_ts = published_at;
        row.breaking_news_keywords = keywords;
        if (sentiment) row.news_sentiment = sentiment;
    }
    if (matched) render();
}

void TerminalDisplay::print_header() {
    io_.err(frame::legend());
    io_.out(std::string(frame::region_height(settings_), '\n'));
}

void TerminalDisplay::render() { io_.out(frame::render(alerts_, settings_, io_.now(), io_.columns())); }

void TerminalDisplay::clear() { io_.out(frame::clear(frame::region_height(settings_))); }

}  // namespace alert_monitor_tui
