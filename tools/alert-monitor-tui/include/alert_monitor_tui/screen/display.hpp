#pragma once
// The terminal display: the bounded newest-first buffer of alert rows with its
// tier filter, bell and news marking, and the drawing of the legend and the
// table region, redrawn in place below it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "alert_monitor_core/rows/alert_row.hpp"
#include "alert_monitor_core/config/config.hpp"
#include "alert_monitor_core/rows/watchlist.hpp"
#include "alert_monitor_core/roads/source.hpp"
#include "alert_monitor_tui/screen/alert_buffer.hpp"
#include "alert_monitor_tui/state/alert_rate.hpp"
#include "alert_monitor_tui/state/feed_clock.hpp"
#include "alert_monitor_tui/state/feed_status.hpp"
#include "alert_monitor_tui/input/filter_prompt.hpp"
#include "alert_monitor_tui/input/key_decoder.hpp"
#include "alert_monitor_tui/screen/palette.hpp"
#include "alert_monitor_tui/state/symbol_heat.hpp"
#include "alert_monitor_tui/screen/table_view.hpp"
#include "alert_monitor_tui/screen/terminal_query.hpp"
#include "alert_monitor_tui/screen/terminal_look.hpp"
#include "alert_monitor_tui/screen/terminal_output.hpp"
#include "types/core.hpp"
#include "types/timestamp.hpp"

namespace alert_monitor_tui {

struct DisplaySettings {
    std::size_t max_alerts = 1000;
    std::size_t display_lines = 3;
    bool audio_alerts = true;
    alert_monitor_core::DisplayMode display_mode = alert_monitor_core::DisplayMode::standard;
    types::QualityTier min_tier = types::QualityTier::C;
    alert_monitor_core::Watchlist watchlist;
    bool watchlist_bell = true;  // with audio_alerts: watched rows ring at any tier
    TerminalLook look;  // colour and Unicode, unless the terminal or the user says otherwise
    bool show_age = false;                // the time column shows each row's age
    std::uint64_t fade_after_secs = 0;    // older rows are dimmed; 0: never
    // Resolved: never `detect`.
    alert_monitor_core::Theme theme = alert_monitor_core::Theme::dark;
    alert_monitor_core::UpColor up_color = alert_monitor_core::UpColor::green;
    bool sync_output = false;  // every frame wrapped for synchronized output

    // Every [display] key the display uses is mapped here, at start-up and
    // on a reload alike. `theme = "auto"` and `sync_output = "auto"` follow
    // `answers`. The look follows `display.color` only; the caller adds
    // what the environment says (detect_look).
    static DisplaySettings from_config(const alert_monitor_core::Config& config, const TerminalAnswers& answers = {});

    const Palette& palette() const noexcept { return palette_of(theme, up_color); }
};

// Everything the display touches outside itself, replaceable in tests.
struct DisplayIo {
    OutputFn out;                                // region bytes written in order (reservation, clear)
    OutputFn err;                                // the legend
    OutputFn frame;                              // a whole frame; a newer one may replace it unwritten
    std::function<void()> bell;                  // one BEL on the output stream
    std::function<types::LocalDateTime()> now;   // the footer clock
    std::function<std::size_t()> columns;        // terminal width; 0 = unknown
    std::function<std::size_t()> rows;           // terminal height; 0 = unknown
    // Every row past the tier filter, before it is stored; may be empty.
    std::function<void(const alert_monitor_core::AlertRow&)> admitted;
};

// Moves through the buffered rows while the table is paused. Newer is up.
enum class Scroll { newer_row, older_row, newer_page, older_page, oldest };

// A bell rings with the next frame, and stands for every bell due within this
// after it: a burst, or what piled up during a suspend, rings once.
inline constexpr std::chrono::milliseconds kBellGap{1000};

// The local wall clock, for the footer.
types::LocalDateTime local_now();

class TerminalDisplay {
public:
    TerminalDisplay(const DisplaySettings& settings, DisplayIo io);

    // Counted as an arrival; then tier filter, bell for tier A (and watched
    // rows) with the next frame (kBellGap), `admitted`, counted for the heat
    // view, newest first, trimmed to max_alerts, redraw. A replayed row comes
    // with the time it was recorded at. The row's box moves into its slot.
    void add_alert(std::unique_ptr<alert_monitor_core::AlertRow> row,
                   std::optional<types::Timestamp> recorded_at = std::nullopt);
    void add_alert(const alert_monitor_core::AlertRow& row,
                   std::optional<types::Timestamp> recorded_at = std::nullopt) {
        add_alert(std::make_unique<alert_monitor_core::AlertRow>(row), recorded_at);
    }

    // Marks every buffered row of `symbol` (exact match) with the news and
    // redraws when at least one row matched.
    void update_news_context(const std::string& symbol, const std::string& headline,
                             const std::optional<std::string>& published_at,
                             const std::vector<std::string>& keywords, std::optional<float> sentiment);

    // Space: pauses the table where it is, or returns to live.
    void toggle_pause();
    // Pauses (when live) and moves; the rows stay within those the view shows.
    // In the heat view it moves through the symbols instead.
    void scroll(Scroll step);
    // Back to the newest rows as they come; in the heat view, to the hottest.
    void go_live();
    bool paused() const noexcept { return pause_.has_value(); }
    // Index of the top row drawn among those the view shows: 0 when live.
    std::size_t first_row() const noexcept { return pause_ ? pause_->first : 0; }

    // The views narrow what the table shows, never what the buffer keeps. A
    // change of view while paused goes to the top of the new view.
    // '/': the filter prompt takes the keys until Enter or Escape.
    void open_filter_prompt();
    // Enter applies the typed filter (nothing typed clears it); Escape
    // leaves the filter as it was.
    void edit_filter_prompt(const KeyEvent& key);
    bool prompt_open() const noexcept { return prompt_.has_value(); }
    void cycle_tiers();
    void toggle_watchlist_view();
    const TableView& view() const noexcept { return view_; }

    // The bell stays silent while muted.
    void toggle_mute();
    bool muted() const noexcept { return muted_; }

    // The keys and what they do, in place of the rows until closed.
    void show_help();
    void close_help();
    bool help_shown() const noexcept { return help_shown_; }

    // The source the rows come from, and where it stands: the footer and
    // the border tell whenever the feed is not live.
    // Each redraws only when what it shows changed.
    void show_source(std::string road, alert_monitor_core::sources::SourceState state);
    void set_source_state(alert_monitor_core::sources::SourceState state);
    // A readable message other than an alert came (news).
    void message_arrived();
    // A message the source could not read; `reason` short and safe.
    void unreadable_arrived(std::string_view reason);
    // Set once the source gave up for good: the program ends with it.
    const std::optional<alert_monitor_core::ErrorChain>& source_failure() const noexcept { return feed_.failure(); }

    // `i`: the information line about the feed, in place of the last row.
    void toggle_info();
    bool info_shown() const noexcept { return info_; }

    // `a`: each row's age in place of its bar time.
    void toggle_age();
    bool age_shown() const noexcept { return age_shown_; }

    // `h`: the symbols running hot, in place of the table, and back.
    void toggle_heat();
    bool heat_shown() const noexcept { return heat_shown_; }

    // Legend on the error stream, then the blank region on the output stream.
    void print_header();
    // The blank region alone, from the cursor on: after clear(), below the
    // legend still on screen.
    void reserve_region();

    // Redraws the region; the cursor is on the line just below it. After the
    // terminal changed size (it rewrapped the legend and the last frame) the
    // screen is cleared, the legend drawn again at its top and the region
    // reserved below it at the height that now fits.
    void render();
    // Blanks the region (as the terminal shows it now) and leaves the cursor
    // on its top line.
    void clear();

    // While frames are held, a redraw only notes that a frame is due; the
    // last release draws it, once.
    void hold_frames();
    void release_frames();

    // Settings read again while running: the buffer, the views' state and
    // the feed stay; rows are drawn again in the new look, and the region
    // is reserved again when its height changed. max_alerts stays.
    void apply_settings(const DisplaySettings& settings);
    // A short message in the footer for kNoticeSeconds.
    void show_notice(std::string text);
    static constexpr int kNoticeSeconds = 5;

    const AlertBuffer& alerts() const noexcept { return alerts_; }
    const DisplaySettings& settings() const noexcept { return settings_; }

private:
    // Row slots that fit: display_lines, or fewer when the terminal is lower
    // than the region (the legend may scroll away, the region may not).
    std::size_t rows_that_fit() const;
    std::size_t height() const noexcept;
    // Row slots the rows get: one less while the information line shows.
    std::size_t row_slots() const noexcept;
    std::size_t columns() const;  // the pane's width; 0 = unknown
    // Screen lines the last frame takes in a pane of `columns`, as the
    // terminal rewraps what it shows on a resize.
    std::size_t lines_shown(std::size_t columns) const noexcept;
    // The largest top row index that still fills the region.
    std::size_t last_first() const noexcept;
    // After the view changed: paused, it shows the new view from its top.
    void view_changed();
    // How a row's time column shows now.
    RowTime row_time(const BufferedRow& row, std::int64_t now_ms) const;
    // The heat view's symbols as the views narrow them.
    std::vector<HeatLine> heat_now(std::int64_t now_ms) const;
    void scroll_heat(Scroll step);
    // Applies `change` to the feed's status; redraws when what it shows changed.
    void change_feed(const std::function<void(types::Timestamp)>& change);
    void ring_if_due(types::Timestamp now);
    std::string legend() const;

    // While paused: the rows drawn stay the same ones as alerts arrive.
    struct Pause {
        std::size_t first = 0;    // index of the top row among those the view shows
        std::size_t arrived = 0;  // alerts the view shows admitted since the pause
    };

    DisplaySettings settings_;
    DisplayIo io_;
    AlertBuffer alerts_;
    std::size_t rows_ = 0;  // row slots of the region on screen
    std::string frame_;     // reused for every frame
    // The last frame handed over: the pane's width then and the cells of each line.
    std::size_t drawn_columns_ = 0;
    std::vector<std::size_t> drawn_widths_;
    int holds_ = 0;
    bool frame_due_ = false;
    std::optional<Pause> pause_;
    TableView view_;
    std::optional<FilterPrompt> prompt_;
    bool muted_ = false;
    bool help_shown_ = false;
    std::vector<const RowLines*> drawn_;  // reused for every frame
    RowLines help_;                       // the help as last drawn
    FeedStatus feed_;
    bool info_ = false;
    bool age_shown_ = false;
    bool heat_shown_ = false;
    std::size_t heat_first_ = 0;  // the top symbol line of the heat view
    FeedClock clock_;
    SymbolHeat heat_;
    AlertRate rate_;
    RowLines heat_lines_;   // the heat view as last drawn
    StyledLine heat_heading_;
    // The heat view is drawn again only when an alert came, the view or the
    // place changed, or a second passed (the times since tick).
    struct HeatDrawn {
        std::int64_t second;
        std::uint64_t changes;
        std::size_t first;
        std::size_t room;
        friend bool operator==(const HeatDrawn&, const HeatDrawn&) = default;
    };
    std::uint64_t heat_changes_ = 0;
    std::optional<HeatDrawn> heat_drawn_;
    bool bell_due_ = false;
    std::optional<types::Timestamp> last_bell_;
    bool reshaped_ = false;  // the region's height changed without a resize
    std::string notice_;
    std::int64_t notice_until_ = 0;  // seconds since the epoch
};

}  // namespace alert_monitor_tui
