#include "alert_monitor_tui/display.hpp"

#include <chrono>

#include <fmt/format.h>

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
        .look = TerminalLook{.colour = config.display.color},
    };
}

types::LocalDateTime local_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
    return types::to_local(types::Timestamp{seconds.count(), static_cast<std::uint32_t>(nanos.count())});
}

TerminalDisplay::TerminalDisplay(const DisplaySettings& settings, DisplayIo io)
    : settings_(settings),
      io_(std::move(io)),
      alerts_(settings.max_alerts),
      rows_(rows_that_fit()),
      drawn_columns_(columns()) {}

void TerminalDisplay::add_alert(AlertRow row) {
    // QualityTier is ordered best first, so "below the minimum" is "greater".
    if (row.tier > settings_.min_tier) return;
    if (row.tier == types::QualityTier::A && settings_.audio_alerts) io_.bell();
    // Making room before inserting keeps the ring at max_alerts slots; the
    // outcome is the same as inserting first and trimming the back.
    if (settings_.max_alerts > 0) {
        while (alerts_.size() >= settings_.max_alerts) alerts_.pop_back();
        alerts_.push_front(BufferedRow{std::move(row), std::nullopt});
        if (pause_) {
            // The rows on screen moved one further from the front; the
            // oldest may have gone, in which case the view keeps to the end.
            pause_->first = std::min(pause_->first + 1, last_first());
            ++pause_->arrived;
        }
    }
    render();
}

void TerminalDisplay::update_news_context(const std::string& symbol, const std::string& headline,
                                          const std::optional<std::string>& published_at,
                                          const std::vector<std::string>& keywords, std::optional<float> sentiment) {
    bool matched = false;
    for (std::size_t i = 0; i < alerts_.size(); ++i) {
        BufferedRow& buffered = alerts_[i];
        AlertRow& row = buffered.row;
        if (row.symbol != symbol) continue;
        matched = true;
        row.has_breaking_news = true;
        row.news_headline = headline;
        row.latest_news_ts = published_at;
        row.breaking_news_keywords = keywords;
        if (sentiment) row.news_sentiment = sentiment;
        buffered.lines.reset();  // drawn again when next shown
    }
    if (matched) render();
}

void TerminalDisplay::toggle_pause() {
    if (pause_) {
        go_live();
        return;
    }
    pause_ = Pause{};
    render();
}

void TerminalDisplay::scroll(Scroll step) {
    if (!pause_) pause_ = Pause{};
    const std::size_t page = std::max<std::size_t>(rows_, 1);
    std::size_t& first = pause_->first;
    switch (step) {
        case Scroll::newer_row: first -= std::min<std::size_t>(first, 1); break;
        case Scroll::older_row: first += 1; break;
        case Scroll::newer_page: first -= std::min(first, page); break;
        case Scroll::older_page: first += page; break;
        case Scroll::oldest: first = last_first(); break;
    }
    first = std::min(first, last_first());
    render();
}

void TerminalDisplay::go_live() {
    pause_.reset();
    render();
}

void TerminalDisplay::mark_replay_finished() {
    replay_finished_ = true;
    render();
}

std::size_t TerminalDisplay::last_first() const noexcept {
    return alerts_.size() > rows_ ? alerts_.size() - rows_ : 0;
}

std::size_t TerminalDisplay::rows_that_fit() const {
    const std::size_t screen_rows = io_.rows ? io_.rows() : 0;
    if (screen_rows == 0) return settings_.display_lines;
    const std::size_t fixed_lines = frame::region_height(0, settings_.display_mode);
    if (screen_rows <= fixed_lines) return 0;
    return std::min(settings_.display_lines, (screen_rows - fixed_lines) / frame::lines_per_row(settings_.display_mode));
}

std::size_t TerminalDisplay::height() const noexcept { return frame::region_height(rows_, settings_.display_mode); }

void TerminalDisplay::print_header() {
    rows_ = rows_that_fit();
    std::string legend = frame::legend();
    apply_look(legend, settings_.look);
    io_.err(legend);
    io_.out(std::string(height(), '\n'));
    drawn_columns_ = columns();
    drawn_widths_.assign(height(), 0);
}

std::size_t TerminalDisplay::columns() const { return io_.columns ? io_.columns() : 0; }

void TerminalDisplay::hold_frames() { ++holds_; }

void TerminalDisplay::release_frames() {
    if (--holds_ == 0 && frame_due_) render();
}

void TerminalDisplay::render() {
    if (holds_ > 0) {
        frame_due_ = true;
        return;
    }
    frame_due_ = false;
    const std::size_t columns = this->columns();
    if (const std::size_t rows = rows_that_fit(); rows != rows_ || columns != drawn_columns_) {
        // Erase from the old region's first line, as the terminal now shows
        // it, to the end of the screen, and reserve the new region there; in
        // order, so no newer frame can take its place.
        std::string resized = fmt::format("\x1b[{}A\r\x1b[J", lines_shown(columns));
        rows_ = rows;
        resized.append(height(), '\n');
        io_.out(resized);
    }
    frame::FrameShape shape{rows_, columns, settings_.display_mode};
    if (pause_) {
        pause_->first = std::min(pause_->first, last_first());  // the region may have grown
        shape.first = pause_->first;
        shape.paused_arrivals = pause_->arrived;
    }
    shape.replay_finished = replay_finished_;
    const std::size_t first = std::min(shape.first, alerts_.size());
    for (std::size_t i = first; i < std::min(alerts_.size(), first + rows_); ++i) {
        if (!alerts_[i].lines) {
            alerts_[i].lines = frame::row_lines(alerts_[i].row, settings_.display_mode, settings_.look.unicode);
        }
    }
    frame::render(frame_, alerts_, shape, io_.now(), &drawn_widths_);
    drawn_columns_ = columns;
    apply_look(frame_, settings_.look);
    io_.frame(frame_);
}

std::size_t TerminalDisplay::lines_shown(std::size_t columns) const noexcept {
    return drawn_widths_.empty() ? height() : frame::screen_lines(drawn_widths_, columns);
}

void TerminalDisplay::clear() { io_.out(frame::clear(lines_shown(columns()))); }

}  // namespace alert_monitor_tui
