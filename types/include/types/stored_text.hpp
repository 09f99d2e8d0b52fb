#pragma once
// Bounds on the texts a kept record holds, so that memory stays bounded
// whatever a peer sends: a thousand rows stay within tens of MiB. Far beyond
// anything the display shows, as a screen line has about 100 columns.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "types/utf8.hpp"

namespace types {

inline constexpr std::size_t kMaxStoredTextBytes = 1024;
inline constexpr std::size_t kMaxStoredListItems = 16;

// Cuts `text` to at most kMaxStoredTextBytes, at a character boundary.
inline void bound_stored_text(std::string& text) {
    text.resize(utf8::prefix(text, kMaxStoredTextBytes).size());
    if (text.capacity() > 2 * kMaxStoredTextBytes) text.shrink_to_fit();
}

inline void bound_stored_text(std::optional<std::string>& text) {
    if (text) bound_stored_text(*text);
}

// Keeps the first kMaxStoredListItems entries, each bounded.
inline void bound_stored_text(std::vector<std::string>& list) {
    if (list.size() > kMaxStoredListItems) {
        list.resize(kMaxStoredListItems);
        list.shrink_to_fit();
    }
    for (auto& text : list) bound_stored_text(text);
}

}  // namespace types
