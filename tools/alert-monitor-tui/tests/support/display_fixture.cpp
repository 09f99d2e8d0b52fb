#include "support/display_fixture.hpp"

namespace alert_monitor_tui::testing {

DisplaySettings settings(alert_monitor_core::DisplayMode mode, std::size_t lines, TerminalLook look) {
    DisplaySettings s;
    s.display_lines = lines;
    s.display_mode = mode;
    s.look = look;
    return s;
}

alert_monitor_core::AlertRow sample_row(std::string symbol, types::QualityTier tier) {
    alert_monitor_core::AlertRow row;
    row.timestamp = {{kBaseSeconds, 0}, 0};
    row.symbol = std::move(symbol);
    row.alert_type = types::AlertType::hod_break;
    row.alert_type_code = "H";
    row.alert_type_display = "HOD Break";
    row.price = 12.5;
    row.move_percent = 3.456;
    row.volume = 1500000;
    row.volume_display = "1.5M";
    row.volume_ratio = 12.0;
    row.tier = tier;
    row.tier_display = std::string(types::to_string(tier));
    return row;
}

CapturedDisplay::CapturedDisplay(DisplaySettings settings, std::size_t columns_, std::size_t rows_)
    : columns(columns_),
      rows(rows_),
      display(settings, DisplayIo{
                            .out = [this](std::string_view s) { out.emplace_back(s); },
                            .err = [this](std::string_view s) { err.emplace_back(s); },
                            .frame = [this](std::string_view s) { out.emplace_back(s); },
                            .bell = [this] { out.emplace_back("\x07"); },
                            .now = [this] { return now; },
                            .columns = [this] { return columns; },
                            .rows = [this] { return rows; },
                            .admitted = [this](const alert_monitor_core::AlertRow& row) {
                                admitted.push_back(row.symbol);
                            },
                        }) {}

std::string dashes(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += "─";
    return s;
}

std::string visible(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\x1b') {
            out += s[i];
            continue;
        }
        if (i + 1 < s.size() && s[i + 1] == '[') {
            i += 2;
            while (i < s.size() && !(s[i] >= 0x40 && s[i] <= 0x7E)) ++i;
        } else {
            ++i;
        }
    }
    return out;
}

std::vector<std::string> frame_lines(std::string_view frame) {
    std::vector<std::string> lines;
    constexpr std::string_view kStart = "\r\x1b[K";
    for (auto pos = frame.find(kStart); pos != std::string_view::npos; pos = frame.find(kStart, pos)) {
        pos += kStart.size();
        const auto end = frame.find('\n', pos);
        lines.emplace_back(frame.substr(pos, end - pos));
        pos = end;
    }
    return lines;
}

}  // namespace alert_monitor_tui::testing
