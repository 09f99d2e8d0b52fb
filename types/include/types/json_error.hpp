#pragma once

#include <cstddef>
#include <string>

namespace types {

// A fault met while reading a JSON document: the message and where it was found
// (1-based line, 1-based column of the last byte consumed).
struct JsonError {
    std::string message;
    std::size_t line = 0;
    std::size_t column = 0;

    // "{message} at line {line} column {column}"
    std::string to_string() const;
};

}  // namespace types
