/*
 * Turns one source event into one line of output, either a JSON object or plain text, ending in a
 * newline. Alert rows and news are the two kinds that give a line; other events, and rows below
 * the minimum tier, give nullopt, which tells the caller to write nothing. Text output goes
 * through the screen-safe conversion for the chosen character set, while JSON is built by the
 * append functions.
 */
#include "alert_monitor_tui/screen/line_output.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "alert_monitor_core/rows/alert_row.hpp"
#include "alert_monitor_core/rows/alert_row_json.hpp"
#include "alert_monitor_core/roads/replay/recording.hpp"
#include "alert_monitor_tui/screen/terminal_look.hpp"
#include "screen/display_frame.hpp"
#include "types/json_write.hpp"
#include "types/news.hpp"
#include "types/safe_text.hpp"

namespace alert_monitor_tui {

namespace ev = alert_monitor_core::event;
using alert_monitor_core::AlertRow;

namespace {

void append_received_at(std::string& out, types::Timestamp received_at) {
    types::json::append_key(out, "received_at");
    types::json::append_string(out, alert_monitor_core::rfc3339_micros(received_at));
}

// Without breaking news the headline and keywords are left out. With it, a missing article falls
// back to a fixed headline, and keywords follow in brackets, as in [a,b].
std::string news_text(const types::NewsContext& news) {
    if (!news.has_breaking_news) return fmt::format("NEWS {} - no breaking news", news.symbol);
    const std::string_view headline =
        news.articles.empty() ? std::string_view("Breaking news available") : news.articles.front().headline;
    std::string line = fmt::format("NEWS {} >> {}", news.symbol, headline);
    if (!news.keywords.empty()) line += fmt::format(" [{}]", fmt::join(news.keywords, ","));
    return line;
}

}  // namespace

std::optional<std::string> LineFormatter::line(const alert_monitor_core::sources::SourceEvent& event,
                                               types::Timestamp received_at) const {
    const auto* given = std::get_if<ev::Row>(&event);
    // A row event holding a null pointer counts as no row and ends in nullopt below.
    const AlertRow* row = given ? given->row.get() : nullptr;
    const auto* news = std::get_if<ev::News>(&event);
    if (!row && !news) return std::nullopt;
    // QualityTier is ordered best first, so "below the minimum" is "greater".
    if (row && row->tier > min_tier_) return std::nullopt;

    std::string out;
    if (format_ == LineFormat::jsonl) {
        out += '{';
        if (row) {
            alert_monitor_core::append_alert_row_members(out, *row);
        } else {
            types::json::append_key(out, "news");
            types::json::append(out, news->news);
        }
        append_received_at(out, received_at);
        out += "}\n";
        return out;
    }
    if (row) {
        out = frame::row_text(frame::screen_safe(*row, unicode_), false, unicode_).text();
    } else {
        const std::string text = news_text(news->news);
        out = unicode_ ? types::safe_for_screen(text) : ascii_for_screen(text);
    }
    // Drops the padding blanks at the end. For a line of blanks only, find_last_not_of gives npos,
    // and npos + 1 wraps to 0, so the whole text goes.
    out.erase(out.find_last_not_of(' ') + 1);
    out += '\n';
    return out;
}

}  // namespace alert_monitor_tui
