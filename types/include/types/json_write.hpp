#pragma once
// Writing JSON values into a text: the counterpart of the reader for the
// documents the program writes itself (recordings, JSON-lines output).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/timestamp.hpp"

namespace types::json {

// A JSON string of `text`; bytes that are not UTF-8 become U+FFFD, since a
// JSON text cannot hold them, and control characters are escaped.
void append_string(std::string& out, std::string_view text);

// The shortest text that reads back as `value`; null when it is not finite.
void append_number(std::string& out, double value);
void append_number(std::string& out, float value);

// An RFC 3339 string in UTC (to_rfc3339_utc).
void append_time(std::string& out, Timestamp t);

void append_strings(std::string& out, const std::vector<std::string>& texts);

// `"name":` before a member; a comma first unless `out` just opened an object.
void append_key(std::string& out, std::string_view name);

template <class T, class Append>
void append_optional(std::string& out, const std::optional<T>& value, Append append) {
    if (value) {
        append(out, *value);
    } else {
        out += "null";
    }
}

}  // namespace types::json
