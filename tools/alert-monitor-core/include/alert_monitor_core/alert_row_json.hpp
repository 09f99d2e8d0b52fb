#pragma once
// An AlertRow as the JSON object a WebSocket server sends: read, and written
// back in the same form.

#include <string>
#include <string_view>

#include "alert_monitor_core/alert_row.hpp"
#include "types/json_error.hpp"
#include "types/json_reader.hpp"
#include "types/result.hpp"

namespace alert_monitor_core {

// The next value of `r`, which must be an object holding one row.
bool read_alert_row(types::json::Reader& r, AlertRow& out);

// A whole document holding one row.
types::Result<AlertRow, types::JsonError> alert_row_from_json(std::string_view text);

// One line of JSON that alert_row_from_json reads back as the same row (times
// in UTC; a number that is not finite is written as null).
std::string alert_row_to_json(const AlertRow& row);

}  // namespace alert_monitor_core
