/*
 * Keeps the buffered alerts, the view that picks which of them are shown and the feed's status,
 * and turns them into whole frames. Alerts, news, keys, source states and new settings change that
 * state and then call render, which builds the frame from it. The region has to be reserved before
 * the first frame, since resizing and clearing count upwards from a cursor just below it. Row
 * positions, such as where a pause starts, count the rows of the view with the newest at 0; the
 * view translates them to buffer slots.
 */
#include "alert_monitor_tui/display.hpp"

#include <chrono>

#include <fmt/format.h>

#include "display_frame.hpp"
#include "key_help.hpp"

namespace alert_monitor_tui {

using alert_monitor_core::AlertRow;

// Settles what the configuration leaves to detection. A terminal that did not tell its background
// gets the dark theme; an explicit theme ignores the answer.
DisplaySettings DisplaySettings::from_config(const alert_monitor_core::Config& config,
                                             const TerminalAnswers& answers) {
    using alert_monitor_core::SyncOutput;
    using alert_monitor_core::Theme;
    Theme theme = config.display.theme;
    if (theme == Theme::detect) theme = answers.light_background.value_or(false) ? Theme::light : Theme::dark;
    // "on" holds whatever the terminal answered, "detect" needs its confirmation, and any other
    // value leaves synchronized output off.
    const SyncOutput sync = config.display.sync_output;
    return DisplaySettings{
        .max_alerts = config.display.max_alerts,
        .display_lines = config.display.display_lines,
        .audio_alerts = config.display.audio_alerts,
        .display_mode = config.display.display_mode,
        .min_tier = config.min_quality_tier(),
        .watchlist = config.display.watchlist,
        .watchlist_bell = config.display.watchlist_bell,
        .look = TerminalLook{.colour = config.display.color},
        .theme = theme,
        .up_color = config.display.up_color,
        .sync_output = sync == SyncOutput::on || (sync == SyncOutput::detect && answers.sync_output),
    };
}

types::LocalDateTime local_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // Floor, not truncation, keeps the nanoseconds from going negative before 1970: half a second
    // before the epoch becomes -1 s and 500,000,000 ns, which fits the unsigned field.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
    return types::to_local(types::Timestamp{seconds.count(), static_cast<std::uint32_t>(nanos.count())});
}

// rows_that_fit() and columns() read settings_ and io_, so those two members must stay declared
// ahead of rows_ and drawn_columns_.
TerminalDisplay::TerminalDisplay(const DisplaySettings& settings, DisplayIo io)
    : settings_(settings),
      io_(std::move(io)),
      alerts_(settings.max_alerts),
      rows_(rows_that_fit()),
      drawn_columns_(columns()),
      view_(settings.watchlist, settings.min_tier) {}

// The feed counts the alert first, so a tier below the minimum still shows as traffic although its
// row is dropped here for good: no bell, no admitted callback, no place in the buffer. With
// max_alerts at 0 an accepted alert still rings and is reported, but is not kept.
void TerminalDisplay::add_alert(AlertRow row) {
    feed_.alert_arrived(row.timestamp.instant, io_.now().instant);
    // QualityTier is ordered best first, so "below the minimum" is "greater".
    if (row.tier > settings_.min_tier) return;
    const bool rings = row.tier == types::QualityTier::A || (settings_.watchlist_bell && view_.watched(row));
    if (rings && settings_.audio_alerts && !muted_) io_.bell();
    if (io_.admitted) io_.admitted(row);
    // Making room before inserting keeps the ring at max_alerts slots; the
    // outcome is the same as inserting first and trimming the back.
    if (settings_.max_alerts > 0) {
        while (alerts_.size() >= settings_.max_alerts) {
            // The view is told while the row is still in the buffer, with the size that still
            // counts it; it hears of a new row only after the insertion.
            view_.popping_back(alerts_.size());
            alerts_.pop_back();
        }
        alerts_.push_front(BufferedRow{std::move(row), std::nullopt});
        const bool shown = view_.pushed_front(alerts_[0].row);
        // Keeps a paused screen on the same rows: with first at 3, a new shown alert makes it 4.
        // An alert the view hides moves nothing and is not counted as arrived.
        if (pause_ && shown) {
            // The rows on screen moved one further from the front; the
            // oldest may have gone, in which case the view keeps to the end.
            pause_->first = std::min(pause_->first + 1, last_first());
            ++pause_->arrived;
        }
    }
    render();
}

// Updates every buffered row of the symbol, including rows the view hides, so they are right when
// shown later. A missing sentiment keeps the earlier one, while headline, time and keywords are
// overwritten. Without a match no frame is drawn.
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

// Scrolling while live starts a pause at the newest row. Steps towards newer rows subtract at most
// what is left, as the position is unsigned: from 3, a page of 10 lands on 0. Steps towards older
// rows may overshoot and are cut to last_first() after the switch.
void TerminalDisplay::scroll(Scroll step) {
    if (!pause_) pause_ = Pause{};
    const std::size_t page = std::max<std::size_t>(row_slots(), 1);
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

void TerminalDisplay::open_filter_prompt() {
    prompt_.emplace();
    render();
}

void TerminalDisplay::edit_filter_prompt(const KeyEvent& key) {
    if (!prompt_) return;
    switch (prompt_->handle(key)) {
        case FilterPrompt::Outcome::editing: break;
        case FilterPrompt::Outcome::applied:
            // The filter is parsed from the prompt's text, so the prompt may be reset only
            // afterwards.
            view_.set_filter(SymbolFilter::parse(prompt_->text()), alerts_);
            prompt_.reset();
            view_changed();
            break;
        case FilterPrompt::Outcome::cancelled: prompt_.reset(); break;
    }
    render();
}

void TerminalDisplay::cycle_tiers() {
    view_.cycle_tiers(alerts_);
    view_changed();
    render();
}

void TerminalDisplay::toggle_watchlist_view() {
    view_.toggle_watchlist_only(alerts_);
    view_changed();
    render();
}

// A pause's position counts rows of the old view and would point at unrelated rows in the new one,
// so it returns to the newest row; the pause itself stays.
void TerminalDisplay::view_changed() {
    if (pause_) pause_->first = 0;
}

void TerminalDisplay::toggle_mute() {
    muted_ = !muted_;
    render();
}

void TerminalDisplay::show_help() {
    help_shown_ = true;
    render();
}

void TerminalDisplay::close_help() {
    help_shown_ = false;
    render();
}

// The road is set without drawing; the state change that follows draws one frame with both.
void TerminalDisplay::show_source(std::string road, alert_monitor_core::sources::SourceState state) {
    feed_.set_road(std::move(road));
    set_source_state(std::move(state));
}

void TerminalDisplay::set_source_state(alert_monitor_core::sources::SourceState state) {
    feed_.set_state(std::move(state), io_.now().instant);
    render();
}

void TerminalDisplay::toggle_info() {
    info_ = !info_;
    render();
}

// The information line takes the place of one row slot, so switching it on or off leaves the
// region's height alone.
std::size_t TerminalDisplay::row_slots() const noexcept { return info_ && rows_ > 0 ? rows_ - 1 : rows_; }

// The furthest a view can scroll and still fill the slots: 25 shown rows in 10 slots give 15, and
// 10 or fewer give 0.
std::size_t TerminalDisplay::last_first() const noexcept {
    const std::size_t shown = view_.size(alerts_);
    return shown > row_slots() ? shown - row_slots() : 0;
}

// A screen height of 0 means unknown and gives the configured number of rows. Otherwise, with 24
// screen rows, 4 fixed lines and 2 lines per row, (24 - 4) / 2 = 10 rows fit, capped at
// display_lines. The check before the subtraction keeps it from wrapping on a tiny screen.
std::size_t TerminalDisplay::rows_that_fit() const {
    const std::size_t screen_rows = io_.rows ? io_.rows() : 0;
    if (screen_rows == 0) return settings_.display_lines;
    const std::size_t fixed_lines = frame::region_height(0, settings_.display_mode);
    if (screen_rows <= fixed_lines) return 0;
    return std::min(settings_.display_lines, (screen_rows - fixed_lines) / frame::lines_per_row(settings_.display_mode));
}

std::size_t TerminalDisplay::height() const noexcept { return frame::region_height(rows_, settings_.display_mode); }

void TerminalDisplay::print_header() {
    std::string legend = frame::legend(settings_.palette());
    apply_look(legend, settings_.look);
    io_.err(legend);
    reserve_region();
}

// The newlines make room and leave the cursor just below the region. The widths start at 0 because
// the reserved lines are still blank.
void TerminalDisplay::reserve_region() {
    rows_ = rows_that_fit();
    io_.out(std::string(height(), '\n'));
    drawn_columns_ = columns();
    drawn_widths_.assign(height(), 0);
}


std::size_t TerminalDisplay::columns() const { return io_.columns ? io_.columns() : 0; }

// Holds nest: while one is open, render only notes that a frame is due, and the last release draws
// a single frame for all the changes. Each release must match an earlier hold.
void TerminalDisplay::hold_frames() { ++holds_; }

void TerminalDisplay::release_frames() {
    if (--holds_ == 0 && frame_due_) render();
}

void TerminalDisplay::apply_settings(const DisplaySettings& settings) {
    const std::size_t max_alerts = settings_.max_alerts;  // the buffer keeps its size
    // Taken before the settings change, since height() depends on the display mode.
    const std::size_t height_before = height();
    settings_ = settings;
    settings_.max_alerts = max_alerts;
    view_.reconfigure(settings_.watchlist, settings_.min_tier, alerts_);
    // Cached lines carry the old mode, palette and watchlist mark, so each row is laid out again
    // when next shown.
    for (std::size_t i = 0; i < alerts_.size(); ++i) alerts_[i].lines.reset();
    // A new mode can change the height while the row count stays the same, which render's own
    // comparison of rows and columns would miss.
    reshaped_ = rows_that_fit() != rows_ || height() != height_before;
    if (pause_) pause_->first = std::min(pause_->first, last_first());
    render();
}

void TerminalDisplay::show_notice(std::string text) {
    // The footer is ASCII, and a notice may quote the file.
    constexpr std::size_t kMaxNotice = 90;
    // Made ASCII before the cut, so the cut cannot split a multi-byte character.
    notice_ = ascii_for_screen(text);
    if (notice_.size() > kMaxNotice) notice_.resize(kMaxNotice);
    notice_until_ = io_.now().instant.seconds + kNoticeSeconds;
    render();
}

void TerminalDisplay::render() {
    if (holds_ > 0) {
        frame_due_ = true;
        return;
    }
    frame_due_ = false;
    const std::size_t columns = this->columns();
    if (const std::size_t rows = rows_that_fit(); rows != rows_ || columns != drawn_columns_ || reshaped_) {
        reshaped_ = false;
        // Erase from the old region's first line, as the terminal now shows
        // it, to the end of the screen, and reserve the new region there; in
        // order, so no newer frame can take its place.
        std::string resized = fmt::format("\x1b[{}A\r\x1b[J", lines_shown(columns));
        rows_ = rows;
        resized.append(height(), '\n');
        io_.out(resized);
    }
    std::size_t first = 0;
    const types::LocalDateTime now = io_.now();
    if (pause_) {
        pause_->first = std::min(pause_->first, last_first());  // the region may have grown
        first = pause_->first;
    }
    const std::size_t slots = row_slots();
    const std::size_t shown = view_.size(alerts_);
    // Live with 4 shown rows and 10 slots this gives 4; paused at 15 of 25 it gives 10. The inner
    // minimum keeps the unsigned subtraction from wrapping.
    const std::size_t drawn = std::min(slots, shown - std::min(first, shown));
    // Holds pointers into the rows' cached lines and help_, so it is refilled for each frame and
    // the buffer must not change until frame::render has used it.
    drawn_.clear();
    if (help_shown_) {
        help_ = frame::text_lines(key_help(slots * frame::lines_per_row(settings_.display_mode)), settings_.palette());
        drawn_.push_back(&help_);
    } else {
        for (std::size_t k = first; k < first + drawn; ++k) {
            BufferedRow& row = alerts_[view_.buffer_index(k)];
            // Rows are laid out only when first shown and then reused, until news or new settings
            // reset their lines.
            if (!row.lines) {
                row.lines = frame::row_lines(row.row, settings_.display_mode, settings_.look.unicode,
                                             view_.watched(row.row), settings_.palette());
            }
            drawn_.push_back(&*row.lines);
        }
    }
    using Footer = frame::FooterStatus;
    // The filter, prompt and notice may be passed as views of text this object owns, which stays
    // unchanged while the frame is built.
    const Footer footer{
        .now = now,
        .feed = feed_.condition(now.instant),
        .mode = settings_.display_mode,
        .buffered = alerts_.size(),
        .shown = shown,
        .paused = pause_ ? std::optional(Footer::Paused{first, drawn, pause_->arrived}) : std::nullopt,
        .filter = view_.filter() ? std::string_view(view_.filter()->text()) : std::string_view(),
        .tiers = view_.tiers_text(),
        .watchlist_only = view_.watchlist_only(),
        .muted = muted_,
        .replay_finished = feed_.replay_finished(),
        .prompt = prompt_ ? std::optional(Footer::Prompt{prompt_->text(), prompt_->cursor()}) : std::nullopt,
        .notice = now.instant.seconds < notice_until_ ? std::string_view(notice_) : std::string_view(),
    };
    frame::FrameShape shape{rows_, columns, settings_.display_mode, footer};
    shape.palette = &settings_.palette();
    if (info_ && rows_ > 0) shape.info = feed_.info_line(now.instant, now.utc_offset_seconds);
    frame::render(frame_, drawn_, shape, &drawn_widths_);
    // Together with the widths passed to frame::render, this records what is on screen, for the
    // next resize or clear to measure.
    drawn_columns_ = columns;
    apply_look(frame_, settings_.look);
    // Both marks travel in the same piece as the frame, so a frame dropped whole cannot leave the
    // terminal waiting for an end mark.
    if (settings_.sync_output) {
        // The terminal shows the frame once it is whole.
        frame_.insert(0, kSyncBegin);
        frame_ += kSyncEnd;
    }
    io_.frame(frame_);
}

// Screen lines the last drawn region takes at the given width, which can differ from height()
// after the terminal was resized.
std::size_t TerminalDisplay::lines_shown(std::size_t columns) const noexcept {
    return drawn_widths_.empty() ? height() : frame::screen_lines(drawn_widths_, columns);
}

void TerminalDisplay::clear() { io_.out(frame::clear(lines_shown(columns()))); }

}  // namespace alert_monitor_tui
