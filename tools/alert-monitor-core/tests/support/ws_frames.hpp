#pragma once
// WebSocket frames as a server puts them on the wire, for tests that play the
// server byte by byte.

#include <cstdint>
#include <string_view>
#include <vector>

namespace alert_monitor_core::testing {

// An unmasked frame: `first_byte` holds FIN, the reserved bits and the
// opcode; the length takes 7, 16 or 64 bits as the payload needs.
inline std::vector<std::uint8_t> server_frame(std::uint8_t first_byte, std::string_view payload) {
    std::vector<std::uint8_t> out{first_byte};
    const std::uint64_t size = payload.size();
    if (size < 126) {
        out.push_back(static_cast<std::uint8_t>(size));
    } else if (size <= 0xFFFF) {
        out.insert(out.end(), {126, static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)});
    } else {
        out.push_back(127);
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(size >> shift));
    }
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

}  // namespace alert_monitor_core::testing
