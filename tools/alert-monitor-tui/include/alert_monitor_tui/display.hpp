#pragma once
// The terminal display: the bounded newest-first buffer of alert rows with its
// tier filter, bell and news marking, and the drawing of the legend and the
// table region, redrawn in place below it.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "alert_monitor_core/alert_row.hpp"
#include "alert_monitor_core/config.hpp"
#include "alert_monitor_tui/alert_buffer.hpp"
#include "alert_monitor_tui/terminal_look.hpp"
#include "alert_monitor_tui/terminal_output.hpp"
#include "types/core.hpp"
#include "types/timestamp.hpp"

namespace alert_monitor_tui {

struct DisplaySettings {
    std::size_t max_alerts = 1000;
    std::size_t display_lines = 3;
    bool audio_alerts = true;
    alert_monitor_core::DisplayMode display_mode = alert_monitor_core::DisplayMode::standard;
    types::QualityTier min_tier = types::QualityTier::C;
    TerminalLook look;  // colour and Unicode, unless the terminal or the user says otherwise

    // The look follows `display.color` only; the caller adds what the
    // environment says (detect_look).
    static DisplaySettings from_config(const alert_monitor_core::Config& config);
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
};

// Moves through the buffered rows while the table is paused. Newer is up.
enum class Scroll { newer_row, older_row, newer_page, older_page, oldest };

// The local wall clock, for the footer.
types::LocalDateTime local_now();

class TerminalDisplay {
public:
    TerminalDisplay(const DisplaySettings& settings, DisplayIo io);

    // Tier filter, bell for tier A, newest first, trimmed to max_alerts, redraw.
    void add_alert(alert_monitor_core::AlertRow row);

    // Marks every buffered row of `symbol` (exact match) with the news and
    // redraws when at least one row matched.
    void update_news_context(const std::string& symbol, const std::string& headline,
                             const std::optional<std::string>& published_at,
                             const std::vector<std::string>& keywords, std::optional<float> sentiment);

    // Space: pauses the table where it is, or returns to live.
    void toggle_pause();
    // Pauses (when live) and moves; the view stays within the buffer.
    void scroll(Scroll step);
    // Back to the newest rows as they come.
    void go_live();
    bool paused() const noexcept { return pause_.has_value(); }
    // Index of the top row drawn: 0 when live.
    std::size_t first_row() const noexcept { return pause_ ? pause_->first : 0; }

    // The footer says so from now on: a replay has nothing more to play.
    void mark_replay_finished();

    // Legend on the error stream, then the blank region on the output stream.
    void print_header();
    // Redraws the region; the cursor is on the line just below it. After the
    // terminal changed size, what it shows of the last frame is erased first
    // (lines wider than the new width were rewrapped into more lines) and
    // the region is reserved again at the height that now fits.
    void render();
    // Blanks the region (as the terminal shows it now) and leaves the cursor
    // on its top line.
    void clear();

    // While frames are held, a redraw only notes that a frame is due; the
    // last release draws it, once.
    void hold_frames();
    void release_frames();

    const AlertBuffer& alerts() const noexcept { return alerts_; }
    const DisplaySettings& settings() const noexcept { return settings_; }

private:
    // Row slots that fit: display_lines, or fewer when the terminal is lower
    // than the region (the legend may scroll away, the region may not).
    std::size_t rows_that_fit() const;
    std::size_t height() const noexcept;
    std::size_t columns() const;  // the pane's width; 0 = unknown
    // Screen lines the last frame takes in a pane of `columns`, as the
    // terminal rewraps what it shows on a resize.
    std::size_t lines_shown(std::size_t columns) const noexcept;
    // The largest top row index that still fills the region.
    std::size_t last_first() const noexcept;

    // While paused: the rows drawn stay the same ones as alerts arrive.
    struct Pause {
        std::size_t first = 0;    // buffer index of the top row
        std::size_t arrived = 0;  // alerts admitted since the pause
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
    bool replay_finished_ = false;
};

}  // namespace alert_monitor_tui
