/*
 * Composes the one-line status text for the table's bottom border and picks the border's colour
 * from the same status. build_footer appends segments straight into the caller's string, the
 * feed's state first, then either the open prompt or the ordinary view. At the end it cuts the
 * text to the given width and drops a cursor that fell outside, which the drawing code depends on
 * when it centres the text and splits it at the cursor.
 */
#include "screen/footer.hpp"

#include <cstdint>
#include <iterator>
#include <string>

#include <fmt/format.h>

namespace alert_monitor_tui::frame {

namespace {

std::string_view mode_name(alert_monitor_core::DisplayMode mode) noexcept {
    return mode == alert_monitor_core::DisplayMode::standard ? "standard" : "compact";
}

// Appends segments with " - " between them.
class Segments {
public:
    explicit Segments(std::string& out) : out_(out) {}

    template <class... Args>
    void add(fmt::format_string<Args...> format, Args&&... args) {
        // The first segment gets a single blank in place of the separator, which keeps the text
        // off the border's dashes. Callers may append to the same string between calls, as the
        // prompt does for its cursor cell.
        out_ += started_ ? " - " : " ";
        started_ = true;
        fmt::format_to(std::back_inserter(out_), format, std::forward<Args>(args)...);
    }

private:
    std::string& out_;
    bool started_ = false;
};

// "M:SS", or "H:MM:SS" from an hour on.
std::string elapsed(std::int64_t seconds) {
    // 75 seconds give "1:15" and 3725 give "1:02:05"; the leading unit is not padded.
    if (seconds >= 3600) return fmt::format("{}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return fmt::format("{}:{:02}", seconds / 60, seconds % 60);
}

void add_feed(Segments& segments, const FeedCondition& feed) {
    using Kind = FeedCondition::Kind;
    switch (feed.kind) {
        case Kind::live: break;
        case Kind::connecting:
            if (feed.target.empty()) {
                segments.add("CONNECTING");
            } else {
                segments.add("CONNECTING to {}", feed.target);
            }
            break;
        case Kind::disconnected:
            segments.add("DISCONNECTED {}", elapsed(feed.seconds_down));
            // Passed as an argument and not as the format, so braces in the text are printed as
            // they are.
            if (!feed.refusal.empty()) segments.add("{}", feed.refusal);
            // Checked before the retry time, so a connection that is back but has sent nothing yet
            // doesn't show a countdown.
            if (feed.reconnected) {
                segments.add("reconnected, waiting for data");
            } else if (feed.retry_in_seconds) {
                segments.add("retry in {} s", *feed.retry_in_seconds);
            } else {
                segments.add("retrying");
            }
            break;
        case Kind::server_feed_down: segments.add("SERVER FEED DOWN {}", elapsed(feed.seconds_down)); break;
        case Kind::silent: segments.add("SILENT {}", elapsed(feed.seconds_down)); break;
    }
    // Outside the switch, because messages can be unreadable while the feed counts as live.
    if (feed.unreadable > 0) segments.add("UNREADABLE {} of last {}", feed.unreadable, feed.messages);
}

void add_clock(Segments& segments, const types::LocalDateTime& now) {
    const auto c = types::civil_time(now);
    segments.add("{:02}:{:02}:{:02}", c.hour, c.minute, c.second);
}

// The prompt alone, its text shown around the cursor when it is longer than
// the room: " filter: …PL,NVDA_ ".
void build_narrow_prompt(Footer& out, const FooterStatus::Prompt& prompt, std::size_t width) {
    constexpr std::string_view kLead = " filter: ";
    out.text.assign(kLead);
    // The lead, the window, the cursor cell past the end, a blank.
    const std::size_t room = width > kLead.size() + 2 ? width - kLead.size() - 2 : 1;
    const std::string_view text = prompt.text;
    std::size_t first = 0;
    // Scrolls only as far as needed to put the cursor in the window's last cell. At width 30 the
    // room is 19; with 25 characters and the cursor at the end, the window starts at 26 - 19 = 7
    // and the cursor lands at 9 + 25 - 7 = 27. The cursor must not exceed the text's length.
    if (text.size() + 1 > room) first = prompt.cursor + 1 > room ? prompt.cursor + 1 - room : 0;
    const std::string_view window = text.substr(first, room);
    // When scrolled, the cursor is in the last cell, so with room for two or more the sign never
    // covers it. With room for one, that cell is left to the cursor.
    if (first > 0 && room > 1) {
        // The first shown character gives way to the sign that text is hidden.
        out.text += '<';
        out.text += window.substr(1);
    } else {
        out.text += window;
    }
    out.cursor = kLead.size() + prompt.cursor - first;
    out.text += ' ';
    if (out.text.size() < width) out.text += ' ';
}

}  // namespace

void build_footer(Footer& out, const FooterStatus& s, std::size_t width) {
    out.text.clear();
    out.cursor.reset();
    Segments segments(out.text);
    const bool narrowed = !s.filter.empty() || !s.tiers.empty() || s.watchlist_only;
    add_feed(segments, s.feed);
    if (!s.notice.empty()) segments.add("{}", s.notice);
    if (s.prompt) {
        segments.add("filter: {}", s.prompt->text);
        // The cell after the text is the cursor's when it stands at the end.
        out.cursor = out.text.size() - s.prompt->text.size() + s.prompt->cursor;
        out.text += ' ';
        if (!s.prompt->refusal.empty()) segments.add("{}", s.prompt->refusal);
        segments.add("Enter applies, Esc cancels");
        add_clock(segments, s.now);
        out.text += ' ';
        // What is typed and the cursor stay in sight whatever the width.
        if (out.text.size() > width) build_narrow_prompt(out, *s.prompt, width);
    } else {
        // The clock comes early, so that it stays in a narrow pane.
        add_clock(segments, s.now);
        if (s.paused) {
            // Turns the zero-based view index into row numbers from 1: first 10 with 20 drawn
            // reads "rows 11-30". With nothing drawn it reads "0-0".
            const std::size_t top = s.paused->drawn == 0 ? 0 : s.paused->first + 1;
            const std::size_t bottom = s.paused->drawn == 0 ? 0 : s.paused->first + s.paused->drawn;
            segments.add("PAUSED rows {}-{} of {}", top, bottom, s.shown);
            segments.add("{} new", s.paused->arrived);
        }
        if (!s.filter.empty()) segments.add("FILTER {}", s.filter);
        if (!s.tiers.empty()) segments.add("TIER {}", s.tiers);
        if (s.watchlist_only) segments.add("WATCHLIST");
        if (s.muted) segments.add("MUTED");
        // While paused the position has the counts.
        if (!s.paused && narrowed) segments.add("{} of {} alerts ({})", s.shown, s.buffered, mode_name(s.mode));
        if (!s.paused && !narrowed) segments.add("{} alerts ({})", s.buffered, mode_name(s.mode));
        if (s.feed.replay_finished) segments.add("replay finished");
        segments.add("{}", s.paused ? "space resumes" : "q");
        out.text += ' ';
    }
    // Last of all, so that it also covers a narrow prompt whose lead alone exceeds the width.
    if (out.text.size() > width) out.text.resize(width);
    if (out.cursor && *out.cursor >= out.text.size()) out.cursor.reset();
}

Style border_style(const FooterStatus& s) noexcept {
    using Kind = FeedCondition::Kind;
    // The feed's state outranks unreadable messages, and those outrank a finished replay. Cyan is
    // left for when none of these applies, and render reuses its ready-made top lines only with
    // that colour.
    switch (s.feed.kind) {
        case Kind::disconnected:
        case Kind::server_feed_down: return Style::red;
        case Kind::connecting:
        case Kind::silent: return Style::yellow;
        case Kind::live: break;
    }
    if (s.feed.unreadable > 0) return s.feed.unreadable_only ? Style::red : Style::yellow;
    return s.feed.replay_finished ? Style::yellow : Style::cyan;
}

}  // namespace alert_monitor_tui::frame
