#pragma once
// Reading an AlertRow from the JSON object a WebSocket server sends, and
// writing one the same way.

#include <string>
#include <string_view>

#include "alert_monitor_core/rows/alert_row.hpp"
#include "types/json_error.hpp"
#include "types/json_reader.hpp"
#include "types/result.hpp"

namespace alert_monitor_core {

// The next value of `r`, which must be an object holding one row.
bool read_alert_row(types::json::Reader& r, AlertRow& out);

// A whole document holding one row.
types::Result<AlertRow, types::JsonError> alert_row_from_json(std::string_view text);

// Every field as `"name":value` members, comma separated, for the caller's
// object (absent optional fields as null); reads back as the same row.
void append_alert_row_members(std::string& out, const AlertRow& row);

}  // namespace alert_monitor_core
