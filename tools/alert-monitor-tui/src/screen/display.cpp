/*
 * Keeps the state of the alert table and draws it as whole frames. Alerts, keys, feed changes and
 * new settings alter the state and then ask render() for a frame; it checks the terminal's size,
 * rings a due bell, chooses help, heat or alert rows as the body, adds the footer and passes one
 * string to io_.frame. Drawn rows are cached with their alerts, and the heat list under a key, so
 * a frame redoes only what changed. print_header() reserves the lines the frames occupy. Calls
 * between hold_frames() and the matching release_frames() share a single frame.
 */
#include "alert_monitor_tui/screen/display.hpp"

#include <chrono>
#include <cstdint>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "alert_monitor_tui/screen/age_text.hpp"
#include "alert_monitor_tui/screen/sparkline.hpp"
#include "screen/display_frame.hpp"
#include "screen/heat_view.hpp"
#include "screen/key_help.hpp"

namespace alert_monitor_tui {

using alert_monitor_core::AlertRow;

namespace {

// The information line's picture of the rate looks back this far.
constexpr std::size_t kInfoRateMinutes = 30;

}  // namespace

DisplaySettings DisplaySettings::from_config(const alert_monitor_core::Config& config,
                                             const TerminalAnswers& answers) {
    using alert_monitor_core::SyncOutput;
    using alert_monitor_core::Theme;
    Theme theme = config.display.theme;
    // A theme set in the configuration wins. With detect the terminal's background decides, and a
    // terminal that gave no answer counts as dark.
    if (theme == Theme::detect) theme = answers.light_background.value_or(false) ? Theme::light : Theme::dark;
    // `on` applies whatever the terminal answered, detect follows its answer, and other values
    // leave synchronized output off.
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
        .show_age = config.display.show_age,
        .fade_after_secs = config.display.fade_after_secs,
        .theme = theme,
        .up_color = config.display.up_color,
        .sync_output = sync == SyncOutput::on || (sync == SyncOutput::detect && answers.sync_output),
    };
}

types::LocalDateTime local_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // floor rather than a plain cast, so the remainder is never negative: -0.25 s becomes -1 s and
    // 750,000,000 ns, which fits the unsigned field.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
    const types::Timestamp instant{seconds.count(), static_cast<std::uint32_t>(nanos.count())};
    // Asked for every alert: the zone's offset is looked up once a second
    // (the C library takes a lock for it), never changing within one.
    thread_local types::LocalDateTime last{{std::numeric_limits<std::int64_t>::min(), 0}, 0};
    // The initial value of `last` matches no real second, so the first call on each thread looks
    // the offset up.
    if (instant.seconds != last.instant.seconds) last = types::to_local(instant);
    // Only the offset comes from the cache: the instant in `last` has the nanoseconds of the first
    // call in this second.
    return {instant, last.utc_offset_seconds};
}

// rows_that_fit() and columns() read settings_ and io_, so the class must declare those two before
// rows_ and drawn_columns_; members are built in order of declaration.
TerminalDisplay::TerminalDisplay(const DisplaySettings& settings, DisplayIo io)
    : settings_(settings),
      io_(std::move(io)),
      alerts_(settings.max_alerts),
      rows_(rows_that_fit()),
      drawn_columns_(columns()),
      view_(settings.watchlist, settings.min_tier),
      age_shown_(settings.show_age) {}

// The feed and the rate count every alert, whatever its tier. Heat, bell, `admitted` and the
// buffer see only those that pass the minimum tier, and an alert that fails it causes no frame.
void TerminalDisplay::add_alert(std::unique_ptr<AlertRow> row, std::optional<types::Timestamp> recorded_at) {
    const types::Timestamp wall = io_.now().instant;
    ++heat_changes_;
    feed_.alert_arrived(row->timestamp.instant, wall);
    // The arrival time on clock_, in milliseconds, is what rate, heat and row age are all measured
    // from.
    const std::int64_t arrived_ms = clock_.arrived(wall, recorded_at);
    rate_.add(arrived_ms);
    // QualityTier is ordered best first, so "below the minimum" is "greater".
    if (row->tier > settings_.min_tier) return;
    heat_.add(*row, arrived_ms);
    // Tier A rings whether watched or not; other tiers ring only for watched symbols, and only
    // with watchlist_bell on.
    const bool rings = row->tier == types::QualityTier::A || (settings_.watchlist_bell && view_.watched(*row));
    // Rung with the next frame: every bell of a burst in one.
    if (rings && settings_.audio_alerts && !muted_) bell_due_ = true;
    // Called while `row` still owns the alert, which is moved into the buffer below. With
    // max_alerts at 0 nothing is stored and the alert ends with this call.
    if (io_.admitted) io_.admitted(*row);
    // Making room before inserting keeps the ring at max_alerts slots; the
    // outcome is the same as inserting first and trimming the back.
    if (settings_.max_alerts > 0) {
        while (alerts_.size() >= settings_.max_alerts) {
            // The view is told first, while the row is still in the buffer and the size still
            // counts it.
            view_.popping_back(alerts_.size());
            alerts_.pop_back();
        }
        alerts_.push_front(std::move(row), arrived_ms);
        // The new row is at index 0 now; the view reports whether its filters show it.
        const bool shown = view_.pushed_front(*alerts_[0].row);
        // An alert hidden by the filters moves nothing on screen. A shown one takes `first` from 5
        // to 6, say, so the same rows stay in place.
        if (pause_ && shown) {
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
        AlertRow& row = *buffered.row;
        // No early exit: a symbol can have several alerts in the buffer, and each gets the news.
        if (row.symbol != symbol) continue;
        matched = true;
        row.has_breaking_news = true;
        row.news_headline = headline;
        row.latest_news_ts = published_at;
        row.breaking_news_keywords = keywords;
        // An update without a sentiment keeps the earlier one, while the other news fields are
        // overwritten.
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
    if (heat_shown_) {
        scroll_heat(step);
        return;
    }
    // A live table starts at the newest row in every frame, so a scroll position needs a pause to
    // hold it.
    if (!pause_) pause_ = Pause{};
    // At least one, so that the page keys still move when no row fits.
    const std::size_t page = std::max<std::size_t>(row_slots(), 1);
    std::size_t& first = pause_->first;
    // Steps towards newer rows subtract no more than `first` holds, since it is unsigned: from 3,
    // a page of 10 leads to 0. Steps towards older rows may overshoot and are cut back after the
    // switch.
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

// In the heat view this goes back to the top of the list and leaves a pause of the alert table as
// it is.
void TerminalDisplay::go_live() {
    if (heat_shown_) {
        heat_first_ = 0;
    } else {
        pause_.reset();
    }
    render();
}

void TerminalDisplay::scroll_heat(Scroll step) {
    // Moved freely here; the next frame keeps it within the symbols shown.
    const std::size_t page = std::max<std::size_t>(row_slots() * frame::lines_per_row(settings_.display_mode), 2) - 1;
    switch (step) {
        case Scroll::newer_row: heat_first_ -= std::min<std::size_t>(heat_first_, 1); break;
        case Scroll::older_row: heat_first_ += 1; break;
        case Scroll::newer_page: heat_first_ -= std::min(heat_first_, page); break;
        case Scroll::older_page: heat_first_ += page; break;
        // A position past every end; render() pulls it back to the last page, where the number of
        // symbols is known.
        case Scroll::oldest: heat_first_ = SIZE_MAX; break;
    }
    render();
}

void TerminalDisplay::open_filter_prompt() {
    // Starts with the filter in force, so it can be edited rather than typed again.
    prompt_.emplace(view_.filter() ? view_.filter()->text() : std::string());
    render();
}

void TerminalDisplay::edit_filter_prompt(const KeyEvent& key) {
    if (!prompt_) return;
    switch (prompt_->handle(key)) {
        case FilterPrompt::Outcome::editing: break;
        case FilterPrompt::Outcome::applied:
            // The filter is parsed before the prompt goes, because the text belongs to the prompt.
            // Cancelling drops the prompt and leaves the current filter alone.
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

// Needed after each change to what the view shows: the new count outdates the cached heat list,
// and `first` counted rows under the old filter, so a paused table returns to its newest row.
void TerminalDisplay::view_changed() {
    ++heat_changes_;
    if (pause_) pause_->first = 0;
}

void TerminalDisplay::toggle_mute() {
    muted_ = !muted_;
    // A bell still waiting for its frame is dropped, so muting takes effect at once; unmuting does
    // not bring it back.
    if (muted_) bell_due_ = false;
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

void TerminalDisplay::show_source(std::string road, alert_monitor_core::sources::SourceState state) {
    // The clock must know the replay speed before the state change below can draw a frame.
    if (const auto* playing = std::get_if<alert_monitor_core::sources::state::Playing>(&state)) {
        clock_.replaying(playing->speed);
    }
    // Set before the state for the same reason: that call may draw, and the footer would show the
    // old road.
    feed_.set_road(std::move(road));
    set_source_state(std::move(state));
}

void TerminalDisplay::set_source_state(alert_monitor_core::sources::SourceState state) {
    change_feed([&](types::Timestamp now) { feed_.set_state(std::move(state), now); });
}

void TerminalDisplay::message_arrived() {
    change_feed([&](types::Timestamp now) { feed_.message_arrived(now); });
}

void TerminalDisplay::unreadable_arrived(std::string_view reason) {
    change_feed([&](types::Timestamp now) { feed_.unreadable_arrived(reason, now); });
}

// Draws only if the change altered the feed's condition. Both conditions are taken at the same
// instant, so elapsed time alone does not count, and messages on a steady feed cost no frames.
void TerminalDisplay::change_feed(const std::function<void(types::Timestamp)>& change) {
    const types::Timestamp now = io_.now().instant;
    const FeedCondition before = feed_.condition(now);
    change(now);
    // The information line shows more than the footer: it is drawn again whenever it is up.
    if (info_ || feed_.condition(now) != before) render();
}

void TerminalDisplay::toggle_info() {
    info_ = !info_;
    render();
}

void TerminalDisplay::toggle_age() {
    age_shown_ = !age_shown_;
    render();
}

void TerminalDisplay::toggle_heat() {
    heat_shown_ = !heat_shown_;
    // The list starts at its top each time it is opened or closed.
    heat_first_ = 0;
    heat_drawn_.reset();
    render();
}

RowTime TerminalDisplay::row_time(const BufferedRow& row, std::int64_t now_ms) const {
    RowTime time;
    // With neither ages nor fading in use the result stays at its default, so cached rows remain
    // valid as time passes.
    if (!age_shown_ && settings_.fade_after_secs == 0) return time;
    // Whole seconds, so a row's time changes, and the row is drawn again, at most once a second.
    const std::int64_t seconds = (now_ms - row.arrived_ms) / 1000;
    if (age_shown_) time.age = age_text(seconds);
    // 0 turns fading off. The sign is tested before the cast, as a negative age would become a
    // huge unsigned number and fade the row. With a limit of 60, 59,999 ms is not yet faded and
    // 60,000 ms is.
    time.faded = settings_.fade_after_secs > 0 && seconds >= 0 &&
                 static_cast<std::uint64_t>(seconds) >= settings_.fade_after_secs;
    return time;
}

// Applies the tier and symbol filters of the alert table, so both show the same selection. The
// tier's numeric value is its index in the set.
std::vector<HeatLine> TerminalDisplay::heat_now(std::int64_t now_ms) const {
    TierSet tiers{};
    for (const auto tier : {types::QualityTier::A, types::QualityTier::B, types::QualityTier::C}) {
        tiers[static_cast<std::size_t>(tier)] = view_.shows_tier(tier);
    }
    return heat_.hottest(now_ms, tiers, [this](std::string_view symbol) { return view_.shows_symbol(symbol); });
}

// The information line takes the place of one row, so the height of the region does not change
// when it is toggled.
std::size_t TerminalDisplay::row_slots() const noexcept { return info_ && rows_ > 0 ? rows_ - 1 : rows_; }

// The furthest a paused table can scroll with its slots still full: 30 rows in 20 slots give 10,
// and fewer rows than slots give 0.
std::size_t TerminalDisplay::last_first() const noexcept {
    const std::size_t shown = view_.size(alerts_);
    return shown > row_slots() ? shown - row_slots() : 0;
}

std::size_t TerminalDisplay::rows_that_fit() const {
    const std::size_t screen_rows = io_.rows ? io_.rows() : 0;
    // No callback, or 0 from it, means the size is unknown, and the configured number of rows is
    // used.
    if (screen_rows == 0) return settings_.display_lines;
    // The height with no rows is what frame and footer always need. If that were 6 lines, with 2
    // lines per row, a 24-line screen would have room for 9 rows, or display_lines if that is
    // less.
    const std::size_t fixed_lines = frame::region_height(0, settings_.display_mode);
    if (screen_rows <= fixed_lines) return 0;
    return std::min(settings_.display_lines, (screen_rows - fixed_lines) / frame::lines_per_row(settings_.display_mode));
}

std::size_t TerminalDisplay::height() const noexcept { return frame::region_height(rows_, settings_.display_mode); }

std::string TerminalDisplay::legend() const {
    std::string legend = frame::legend(settings_.palette());
    apply_look(legend, settings_.look);
    return legend;
}

void TerminalDisplay::print_header() {
    io_.err(legend());
    reserve_region();
}

// The newlines make room on the terminal for the frames to come. rows_ is set first because
// height() depends on it, and each line starts with a drawn width of 0.
void TerminalDisplay::reserve_region() {
    rows_ = rows_that_fit();
    io_.out(std::string(height(), '\n'));
    drawn_columns_ = columns();
    drawn_widths_.assign(height(), 0);
}


std::size_t TerminalDisplay::columns() const { return io_.columns ? io_.columns() : 0; }

void TerminalDisplay::hold_frames() { ++holds_; }

void TerminalDisplay::release_frames() {
    // Holds nest, so each needs exactly one release. The last one draws, and only if a frame was
    // asked for meanwhile.
    if (--holds_ == 0 && frame_due_) render();
}

void TerminalDisplay::apply_settings(const DisplaySettings& settings) {
    const std::size_t max_alerts = settings_.max_alerts;  // the buffer keeps its size
    // Taken before the settings are replaced, since height() depends on the display mode.
    const std::size_t height_before = height();
    // A changed show_age sets the age column; one left as it was leaves the
    // `a` key's choice alone. fade_after_secs is read at every frame.
    if (settings.show_age != settings_.show_age) age_shown_ = settings.show_age;
    heat_drawn_.reset();
    // From here the old values are gone; comparisons with them have to come earlier.
    settings_ = settings;
    settings_.max_alerts = max_alerts;
    view_.reconfigure(settings_.watchlist, settings_.min_tier, alerts_);
    // Cached lines carry the old mode, palette and watch marks.
    for (std::size_t i = 0; i < alerts_.size(); ++i) alerts_[i].lines.reset();
    // A new display mode can alter the height while the number of rows stays equal. render()
    // compares only rows and columns, so it is told through this flag.
    reshaped_ = rows_that_fit() != rows_ || height() != height_before;
    if (pause_) pause_->first = std::min(pause_->first, last_first());
    render();
}

void TerminalDisplay::show_notice(std::string text) {
    // The footer is ASCII, and a notice may quote the file.
    constexpr std::size_t kMaxNotice = 90;
    // Converted before it is cut: in ASCII each byte is one character, so resize() cannot split
    // one.
    notice_ = ascii_for_screen(text);
    if (notice_.size() > kMaxNotice) notice_.resize(kMaxNotice);
    // No timer is set here: render() compares this with the current second, and the notice goes
    // with the first frame drawn after it.
    notice_until_ = io_.now().instant.seconds + kNoticeSeconds;
    render();
}

void TerminalDisplay::render() {
    if (holds_ > 0) {
        // Only noted; release_frames() draws it when the last hold ends.
        frame_due_ = true;
        return;
    }
    frame_due_ = false;
    const std::size_t columns = this->columns();
    if (const std::size_t rows = rows_that_fit(); rows != rows_ || columns != drawn_columns_ || reshaped_) {
        reshaped_ = false;
        // The terminal has rewrapped what it showed, legend and table: the
        // screen is cleared and both are drawn again from its top, so that
        // it holds the legend and one table. In order, so no newer frame can
        // take its place; the legend in raw mode needs its carriage returns.
        rows_ = rows;
        // Moves the cursor to the top left corner and clears the screen.
        io_.out("\x1b[H\x1b[2J");
        std::string legend = this->legend();
        // Stepping by two passes both the inserted return and the newline; a smaller step would
        // find the same newline again without end. "a\nb" becomes "a\r\nb" and the search goes on
        // at "b".
        for (std::size_t at = 0; (at = legend.find('\n', at)) != std::string::npos; at += 2) legend.insert(at, 1, '\r');
        io_.err(legend);
        io_.out(std::string(height(), '\n'));
    }
    std::size_t first = 0;
    const types::LocalDateTime now = io_.now();
    ring_if_due(now.instant);
    if (pause_) {
        pause_->first = std::min(pause_->first, last_first());  // the region may have grown
        first = pause_->first;
    }
    const std::size_t slots = row_slots();
    const std::size_t shown = view_.size(alerts_);
    // The inner min keeps the subtraction from going below zero. With 20 slots, 25 rows shown and
    // `first` at 10, 15 are drawn.
    const std::size_t drawn = std::min(slots, shown - std::min(first, shown));
    // Ages, heat and rate use this clock, which show_source() tells the speed of a replay. Bell,
    // feed and notice use `now` itself.
    const std::int64_t now_ms = clock_.now(now.instant);
    const std::size_t room = slots * frame::lines_per_row(settings_.display_mode);
    drawn_.clear();
    // Help comes before heat, which comes before the rows; closing help brings back what was
    // underneath.
    if (help_shown_) {
        help_ = frame::text_lines(key_help(slots * frame::lines_per_row(settings_.display_mode)), settings_.palette());
        drawn_.push_back(&help_);
    } else if (heat_shown_) {
        // The list is built again when the second, the alerts or filters, the scroll position or
        // the room differs from what was last drawn. Other changes that affect it must reset
        // heat_drawn_.
        const HeatDrawn key{now_ms / 1000, heat_changes_, heat_first_, room};
        if (heat_drawn_ != key) {
            const std::vector<HeatLine> lines = heat_now(now_ms);
            const std::size_t page = room > 1 ? room - 1 : 0;  // below the titles
            // 50 symbols with room for 21 lines leave a page of 20, so scrolling stops at 30.
            heat_first_ = std::min(heat_first_, lines.size() > page ? lines.size() - page : 0);
            heat_lines_ = frame::heat_lines(
                lines, heat_first_, room, now_ms, settings_.look.unicode,
                [this](std::string_view symbol) { return settings_.watchlist.is_watched(symbol); }, settings_.palette());
            heat_heading_ = frame::heat_heading(rate_, now_ms, settings_.look.unicode);
            // Stored with the position after the limit was applied. The one in `key` may lie past
            // the end, and keeping it would make the next frame build the list again.
            heat_drawn_ = HeatDrawn{key.second, key.changes, heat_first_, room};
        }
        drawn_.push_back(&heat_lines_);
    } else {
        for (std::size_t k = first; k < first + drawn; ++k) {
            // `k` counts the rows the filters show; buffer_index() turns it into a position in the
            // buffer.
            BufferedRow& row = alerts_[view_.buffer_index(k)];
            RowTime time = row_time(row, now_ms);
            // A row is laid out again only if its lines were dropped or its age text or fading
            // changed.
            if (!row.lines || row.time != time) {
                row.lines = frame::row_lines(*row.row, settings_.display_mode, settings_.look.unicode,
                                             view_.watched(*row.row), settings_.palette(), time);
                row.time = std::move(time);
            }
            // Points into the buffer, so no alert may be added or removed before frame::render()
            // below has used it.
            drawn_.push_back(&*row.lines);
        }
    }
    using Footer = frame::FooterStatus;
    // The filter and notice are views of strings held by this object, so the footer is good for
    // this frame only.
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
        .prompt = prompt_ ? std::optional(Footer::Prompt{prompt_->text(), prompt_->cursor(), prompt_->refusal()})
                          : std::nullopt,
        .notice = now.instant.seconds < notice_until_ ? std::string_view(notice_) : std::string_view(),
    };
    frame::FrameShape shape{rows_, columns, settings_.display_mode, footer};
    shape.palette = &settings_.palette();
    if (info_ && rows_ > 0) {
        // The rate's picture gets a line of its own where the slot has two;
        // otherwise it comes last, where the box may cut it.
        const std::string rate = rate_picture(rate_, now_ms, kInfoRateMinutes, settings_.look.unicode);
        shape.info = feed_.info_line(now.instant, now.utc_offset_seconds);
        if (frame::lines_per_row(settings_.display_mode) > 1) {
            shape.info_more = "Last 30 min " + rate;
        } else {
            shape.info += " - " + rate;
        }
    }
    if (heat_shown_ && !help_shown_) {
        shape.title = "HEAT";
        shape.heading = &heat_heading_;
    } else if (age_shown_) {
        shape.heading = &frame::age_heading();
    }
    // Also receives drawn_widths_, from which lines_shown() later works out how many lines the
    // frame takes.
    frame::render(frame_, drawn_, shape, &drawn_widths_);
    drawn_columns_ = columns;
    apply_look(frame_, settings_.look);
    if (settings_.sync_output) {
        // The terminal shows the frame once it is whole.
        frame_.insert(0, kSyncBegin);
        frame_ += kSyncEnd;
    }
    io_.frame(frame_);
}

void TerminalDisplay::ring_if_due(types::Timestamp now) {
    // The bell is used up here even if the gap then silences it. Seconds and nanoseconds are
    // combined with sign: from 10.9 s to 11.1 s is 1000 - 800 = 200 ms.
    if (!std::exchange(bell_due_, false)) return;
    // Within the gap the bell just rung stands for this one too. A clock that
    // stepped back counts as the gap having passed.
    if (last_bell_ && now.seconds >= last_bell_->seconds &&
        (now.seconds - last_bell_->seconds) * 1000 + (static_cast<std::int64_t>(now.nanos) - last_bell_->nanos) / 1'000'000 <
            kBellGap.count()) {
        return;
    }
    // Silenced bells do not move this time, so a steady stream of alerts still rings once per gap.
    last_bell_ = now;
    io_.bell();
}

std::size_t TerminalDisplay::lines_shown(std::size_t columns) const noexcept {
    // Before the region is reserved there are no widths, and the plain height is used. Otherwise
    // lines wider than `columns` may take several screen lines.
    return drawn_widths_.empty() ? height() : frame::screen_lines(drawn_widths_, columns);
}

// Asks for the present width, since the terminal may have been resized after the last frame.
void TerminalDisplay::clear() { io_.out(frame::clear(lines_shown(columns()))); }

}  // namespace alert_monitor_tui
