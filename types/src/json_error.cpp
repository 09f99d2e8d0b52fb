/*
 * Formats a JSON error as its message followed by line and column.
 */
#include "types/json_error.hpp"

#include <fmt/format.h>

namespace types {

std::string JsonError::to_string() const { return fmt::format("{} at line {} column {}", message, line, column); }

}  // namespace types
