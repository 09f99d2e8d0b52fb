#include "footer.hpp"

#include <iterator>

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
        out_ += started_ ? " - " : " ";
        started_ = true;
        fmt::format_to(std::back_inserter(out_), format, std::forward<Args>(args)...);
    }

private:
    std::string& out_;
    bool started_ = false;
};

}  // namespace

void build_footer(Footer& out, const FooterStatus& s) {
    out.text.clear();
    out.cursor.reset();
    Segments segments(out.text);
    const bool narrowed = !s.filter.empty() || !s.tiers.empty() || s.watchlist_only;
    if (s.prompt) {
        segments.add("filter: {}", s.prompt->text);
        // The cell after the text is the cursor's when it stands at the end.
        out.cursor = out.text.size() - s.prompt->text.size() + s.prompt->cursor;
        out.text += ' ';
        segments.add("Enter applies, Esc cancels");
    } else {
        // The clock leads only the plain footer.
        if (!s.paused && !narrowed && !s.muted) {
            const auto c = types::civil_time(s.now);
            segments.add("{:02}:{:02}:{:02}", c.hour, c.minute, c.second);
        }
        if (s.paused) {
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
        if (s.replay_finished) segments.add("replay finished");
        segments.add("{}", s.paused ? "space resumes" : "q");
    }
    out.text += ' ';
    if (out.text.size() > kFooterColumns) out.text.resize(kFooterColumns);
    if (out.cursor && *out.cursor >= out.text.size()) out.cursor.reset();
}

}  // namespace alert_monitor_tui::frame
