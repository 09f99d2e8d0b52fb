/*
 * Turns the JSON object of an alert's details into one of five record types, chosen by the text of
 * its `type` key. The public read() walks the object once to learn the type, rewinds, and hands
 * over to the read_kind overload for that record. Each overload pairs a table of key names with a
 * switch on the index into that table, so name order and case order must stay in step. The lists
 * of required keys are indices into the same tables.
 */
#include "types/alert_details.hpp"

#include <array>

#include "types/json_read.hpp"

namespace types::json {
namespace {

constexpr std::array<std::string_view, 6> kHodNames{"previous_hod",   "percent_above_hod", "break_count",
                                                    "bar_timestamp",  "first_break_ts",    "acceleration_ratio"};
// Indices into kHodNames: previous_hod, percent_above_hod and break_count must be present, while
// the other three keys may be missing. Inserting a name in the middle of the table shifts these
// numbers as well as the cases below.
constexpr std::array<int, 3> kHodRequired{0, 1, 2};

constexpr std::array<std::string_view, 5> kLodNames{"previous_lod", "percent_below_lod", "break_count",
                                                    "bar_timestamp", "first_break_ts"};
constexpr std::array<int, 3> kLodRequired{0, 1, 2};

constexpr std::array<std::string_view, 7> kVolumeNames{"acceleration_ratio",  "early_volume_avg", "recent_volume_avg",
                                                       "recent_volume_total", "window_seconds",   "price_change_pct",
                                                       "bar_timestamp"};
// Leaves out 5 and 6, so price_change_pct and bar_timestamp may be absent.
constexpr std::array<int, 5> kVolumeRequired{0, 1, 2, 3, 4};

constexpr std::array<std::string_view, 7> kTopNames{"tier",       "gain_from_recent_low_pct", "hod", "hod_breaks",
                                                    "signals",    "rsi",                      "message"};
constexpr std::array<std::string_view, 7> kBottomNames{"tier",    "decline_from_recent_high_pct", "lod", "lod_breaks",
                                                       "signals", "rsi",                          "message"};
// Shared by both reversal kinds, which works because their two tables hold matching entries at the
// same positions. Index 5, rsi, is the one optional key; message at 6 is required.
constexpr std::array<int, 6> kReversalRequired{0, 1, 2, 3, 4, 6};

// Ends up in messages such as "invalid type: sequence, expected enum AlertDetails".
constexpr std::string_view kExpected = "enum AlertDetails";

bool read_kind(Reader& r, HodBreak& d) {
    return read_fields(r, kExpected, kHodNames, kHodRequired, [&](int i) {
        switch (i) {
            case 0: return read(r, d.previous_hod);
            case 1: return read(r, d.percent_above_hod);
            case 2: return read(r, d.break_count);
            case 3: return read(r, d.bar_timestamp);
            case 4: return read(r, d.first_break_ts);
            // The default branch stands for the last index of the table, here 5. A name added to
            // the table without its own case would be read into this field.
            default: return read(r, d.acceleration_ratio);
        }
    });
}

bool read_kind(Reader& r, LodBreak& d) {
    return read_fields(r, kExpected, kLodNames, kLodRequired, [&](int i) {
        switch (i) {
            case 0: return read(r, d.previous_lod);
            case 1: return read(r, d.percent_below_lod);
            case 2: return read(r, d.break_count);
            case 3: return read(r, d.bar_timestamp);
            default: return read(r, d.first_break_ts);
        }
    });
}

bool read_kind(Reader& r, VolumeAcceleration& d) {
    return read_fields(r, kExpected, kVolumeNames, kVolumeRequired, [&](int i) {
        switch (i) {
            case 0: return read(r, d.acceleration_ratio);
            case 1: return read(r, d.early_volume_avg);
            case 2: return read(r, d.recent_volume_avg);
            case 3: return read(r, d.recent_volume_total);
            case 4: return read(r, d.window_seconds);
            case 5: return read(r, d.price_change_pct);
            default: return read(r, d.bar_timestamp);
        }
    });
}

bool read_kind(Reader& r, TopReversal& d) {
    return read_fields(r, kExpected, kTopNames, kReversalRequired, [&](int i) {
        switch (i) {
            case 0: return read(r, d.tier);
            case 1: return read(r, d.gain_from_recent_low_pct);
            case 2: return read(r, d.hod);
            case 3: return read(r, d.hod_breaks);
            case 4: return read(r, d.signals);
            case 5: return read(r, d.rsi);
            default: return read(r, d.message);
        }
    });
}

bool read_kind(Reader& r, BottomReversal& d) {
    return read_fields(r, kExpected, kBottomNames, kReversalRequired, [&](int i) {
        switch (i) {
            case 0: return read(r, d.tier);
            case 1: return read(r, d.decline_from_recent_high_pct);
            case 2: return read(r, d.lod);
            case 3: return read(r, d.lod_breaks);
            case 4: return read(r, d.signals);
            case 5: return read(r, d.rsi);
            default: return read(r, d.message);
        }
    });
}

template <class T>
bool read_as(Reader& r, AlertDetails& out) {
    // emplace replaces whatever out held with a fresh T before reading, so after a failure out
    // already has the new kind, perhaps partly filled.
    return read_kind(r, out.emplace<T>());
}

}  // namespace

bool read(Reader& r, AlertDetails& out) {
    Kind kind;
    if (!r.peek(kind)) return false;
    if (kind != Kind::object) return r.fail_invalid_type(kExpected);

    // First pass: find `type` (checking the whole object's syntax on the way),
    // then read the object again as the kind it names.
    const Reader::Mark start = r.mark();
    if (!r.begin_object()) return false;
    std::optional<AlertType> type;
    std::string_view key;
    bool done = false;
    for (std::size_t i = 0;; ++i) {
        if (!r.next_key(i, key, done)) return false;
        if (done) break;
        if (key == "type") {
            // The optional doubles as the seen flag: emplace engages it at the first `type`, so a
            // second one is a duplicate even if both name the same kind.
            if (type) return fail_duplicate(r, "type");
            if (!read(r, type.emplace())) return false;
        } else if (!r.skip_value()) {
            return false;
        }
    }
    if (!type) return r.fail("missing field `type`");

    // The second pass meets `type` again, as a key that none of the name tables lists.
    r.reset(start);
    switch (*type) {
        case AlertType::hod_break: return read_as<HodBreak>(r, out);
        case AlertType::lod_break: return read_as<LodBreak>(r, out);
        case AlertType::volume_acceleration: return read_as<VolumeAcceleration>(r, out);
        case AlertType::top_reversal: return read_as<TopReversal>(r, out);
        case AlertType::bottom_reversal: return read_as<BottomReversal>(r, out);
    }
    return false;
}

}  // namespace types::json
