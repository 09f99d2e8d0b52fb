#pragma once
// The lines of line mode (output to a pipe, a file or a plain terminal): one
// per admitted alert and per news context, for a person (text) or a program
// (JSON lines).

#include <optional>
#include <string>

#include "alert_monitor_core/roads/source.hpp"
#include "types/core.hpp"
#include "types/timestamp.hpp"

namespace alert_monitor_tui {

enum class LineFormat { text, jsonl };

class LineFormatter {
public:
    // Alerts below `min_tier` are not written; without `unicode` every
    // character of a text beyond ASCII is "?" (text format only).
    LineFormatter(LineFormat format, types::QualityTier min_tier, bool unicode)
        : format_(format), min_tier_(min_tier), unicode_(unicode) {}

    // The line, newline included, for one event; nothing for an alert below
    // the minimum tier and for events that are neither alerts nor news.
    //   text:  the row's first line as the table draws it, without borders,
    //          colour or trailing blanks; a news context as
    //          "NEWS SYMBOL >> headline [keywords]".
    //   jsonl: the row's fields at the top level, as a WebSocket Alert
    //          frame's data carries them, then "received_at"; a news context
    //          as {"news":{...},"received_at":"..."}.
    std::optional<std::string> line(const alert_monitor_core::sources::SourceEvent& event,
                                    types::Timestamp received_at) const;

private:
    LineFormat format_;
    types::QualityTier min_tier_;
    bool unicode_;
};

}  // namespace alert_monitor_tui
