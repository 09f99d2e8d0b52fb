#pragma once
// Text from outside (alert fields, news, status and error texts, close
// reasons, URLs) made safe where it is written to the terminal or the log:
// no control character of it can reach either as a live control.
//
// Unsafe: C0 controls (U+0000-U+001F), DEL, C1 controls (U+0080-U+009F), the
// bidirectional embeddings and overrides (U+202A-U+202E) and isolates
// (U+2066-U+2069), and bytes that are not UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace types {

// The screen form: each unsafe character, and each fault in the UTF-8, becomes
// one U+FFFD, so the text keeps its column count.
void append_safe_for_screen(std::string& out, std::string_view text);
std::string safe_for_screen(std::string_view text);

// The log form: C0 controls and DEL as \x1b, C1 controls and the
// bidirectional marks as \u{9b}, each fault in the UTF-8 as U+FFFD.
void append_safe_for_log(std::string& out, std::string_view text);
std::string safe_for_log(std::string_view text);

// Bytes of a body, frame or peer's text that one log line quotes.
inline constexpr std::size_t kLogQuoteBytes = 512;

// The log form of a peer's text of any length: its first kLogQuoteBytes bytes
// (cut back to a character boundary), then "… (N bytes)" when there is more.
std::string quote_for_log(std::string_view text);

// The same for a text of `total_bytes` of which only the start was kept.
std::string quote_for_log(std::string_view start, std::size_t total_bytes);

}  // namespace types
