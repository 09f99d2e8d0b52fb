// libFuzzer target for the three document readers: the evaluated alert (and
// the row built from it), the WebSocket server message (with its row and news
// payloads) and a bare alert row. Any input must give a value or a located
// error; the sanitizers catch crashes, overreads and leaks.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "alert_monitor_core/rows/alert_row.hpp"
#include "alert_monitor_core/rows/alert_row_json.hpp"
#include "alert_monitor_core/roads/websocket/server_message.hpp"
#include "types/alerts.hpp"

namespace {

void check_error(const types::JsonError& e, std::string_view input) {
    if (e.message.empty() || e.line == 0 || e.column > input.size()) std::abort();
    (void)e.to_string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (auto alert = types::EvaluatedAlert::from_json_bytes(input)) {
        const auto row = alert_monitor_core::AlertRow::from_evaluated(*alert);
        (void)row;
    } else {
        check_error(alert.error(), input);
    }

    if (auto message = alert_monitor_core::parse_server_message(input); !message) {
        check_error(message.error(), input);
    }

    if (auto row = alert_monitor_core::alert_row_from_json(input); !row) {
        check_error(row.error(), input);
    }
    return 0;
}
