#pragma once
// The `details` object of an alert: one kind per alert type, and its reading
// from JSON, where the `type` key, wherever it stands, selects the kind whose
// fields the other keys are read into.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "types/timestamp.hpp"

namespace types {

struct HodBreak {
    double previous_hod = 0;
    double percent_above_hod = 0;
    std::uint32_t break_count = 0;
    std::optional<Timestamp> bar_timestamp;
    std::optional<Timestamp> first_break_ts;
    std::optional<double> acceleration_ratio;
};

struct LodBreak {
    double previous_lod = 0;
    double percent_below_lod = 0;
    std::uint32_t break_count = 0;
    std::optional<Timestamp> bar_timestamp;
    std::optional<Timestamp> first_break_ts;
};

struct VolumeAcceleration {
    double acceleration_ratio = 0;
    std::int64_t early_volume_avg = 0;
    std::int64_t recent_volume_avg = 0;
    std::int64_t recent_volume_total = 0;
    std::uint32_t window_seconds = 0;
    std::optional<double> price_change_pct;
    std::optional<Timestamp> bar_timestamp;
};

struct TopReversal {
    std::string tier;  // free text, not a QualityTier
    double gain_from_recent_low_pct = 0;
    double hod = 0;
    std::uint64_t hod_breaks = 0;
    std::vector<std::string> signals;
    std::optional<double> rsi;
    std::string message;
};

struct BottomReversal {
    std::string tier;
    double decline_from_recent_high_pct = 0;
    double lod = 0;
    std::uint64_t lod_breaks = 0;
    std::vector<std::string> signals;
    std::optional<double> rsi;
    std::string message;
};

// Selected by the "type" key of the details object; the index follows AlertType.
using AlertDetails = std::variant<HodBreak, LodBreak, VolumeAcceleration, TopReversal, BottomReversal>;

namespace json {

class Reader;

bool read(Reader& r, AlertDetails& out);

}  // namespace json

}  // namespace types
