#pragma once
// Column arithmetic on UTF-8 text: every Unicode scalar value counts as one
// column (a fault in the UTF-8 too: it shows as one replacement character),
// and no cut ever splits a character.

#include <cstddef>
#include <string>
#include <string_view>

namespace alert_monitor_tui::text {

// Number of scalar values.
std::size_t char_count(std::string_view s) noexcept;

// The first `n` scalar values of `s` (all of `s` when it is shorter).
std::string_view first_chars(std::string_view s, std::size_t n) noexcept;

// `s` cut to `keep` characters plus "..." when it has more than `limit`.
std::string ellipsize(std::string_view s, std::size_t limit, std::size_t keep);

// `s` padded with blanks to at least `width` characters.
void append_left(std::string& out, std::string_view s, std::size_t width);
void append_right(std::string& out, std::string_view s, std::size_t width);

}  // namespace alert_monitor_tui::text
