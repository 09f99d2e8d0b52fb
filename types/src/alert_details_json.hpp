#pragma once
// Reading the `details` object of an alert: its `type` key, wherever it stands,
// selects the kind whose fields the other keys are read into.

#include "types/alerts.hpp"
#include "types/json_reader.hpp"

namespace types::json {

bool read(Reader& r, AlertDetails& out);

}  // namespace types::json
