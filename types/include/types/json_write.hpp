#pragma once
// Writing JSON text: strings and numbers as a strict reader takes them back.

#include <string>
#include <string_view>

namespace types::json {

// `text` as a JSON string, quotes included; bytes that are not UTF-8 become
// U+FFFD, since a JSON text cannot hold them.
void append_string(std::string& out, std::string_view text);

// The shortest text that reads back as the same double; null for NaN and the
// infinities, which JSON has no spelling for.
void append_number(std::string& out, double value);

}  // namespace types::json
