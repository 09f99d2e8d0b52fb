#pragma once
// Typed reads on top of the JSON pull reader: one `read` per value type of the
// message schemas, with the fault texts those schemas share ("invalid type: ...,
// expected i64", "invalid value: integer `-1`, expected u64", ...), and the
// bookkeeping of an object walk (known keys, duplicates, missing keys).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "types/core.hpp"
#include "types/json_reader.hpp"
#include "types/timestamp.hpp"

namespace types::json {

bool read(Reader& r, std::string& out);
bool read(Reader& r, double& out);
bool read(Reader& r, float& out);
bool read(Reader& r, std::int32_t& out);
bool read(Reader& r, std::int64_t& out);
bool read(Reader& r, std::uint32_t& out);
bool read(Reader& r, std::uint64_t& out);
bool read(Reader& r, bool& out);
bool read(Reader& r, std::vector<std::string>& out);
bool read(Reader& r, Timestamp& out);
bool read(Reader& r, QualityTier& out);
bool read(Reader& r, TradingSession& out);
bool read(Reader& r, AlertType& out);
bool read(Reader& r, TradeRecommendation& out);

// Optional values: null (or, for the caller, an absent key) gives nothing.
template <class T>
bool read(Reader& r, std::optional<T>& out) {
    Kind kind;
    if (!r.peek(kind)) return false;
    if (kind == Kind::null) {
        out.reset();
        return r.read_null();
    }
    return read(r, out.emplace());
}

// A JSON array (else "invalid type: ..., expected a sequence"), each element
// read into a new entry of `out` by `read_element(r, element)`.
template <class T, class ReadElement>
bool read_sequence(Reader& r, std::vector<T>& out, ReadElement&& read_element) {
    Kind kind;
    if (!r.peek(kind)) return false;
    if (kind != Kind::array) return r.fail_invalid_type("a sequence");
    if (!r.begin_array()) return false;
    out.clear();
    bool done = false;
    for (std::size_t i = 0;; ++i) {
        if (!r.next_element(i, done)) return false;
        if (done) return true;
        if (!read_element(r, out.emplace_back())) return false;
    }
}

// Index of `key` in `names`, or -1.
inline int find_key(std::span<const std::string_view> names, std::string_view key) noexcept {
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Names are never empty: equal sizes make key[0] safe to look at.
        if (names[i].size() == key.size() && names[i][0] == key[0] && names[i] == key) return static_cast<int>(i);
    }
    return -1;
}

// The keys of one object level seen so far (at most 64 known keys per level).
class SeenKeys {
public:
    bool test(int index) const noexcept { return (bits_ >> index) & 1U; }
    void set(int index) noexcept { bits_ |= std::uint64_t{1} << index; }

private:
    std::uint64_t bits_ = 0;
};

// "duplicate field `x`", placed at the key.
bool fail_duplicate(Reader& r, std::string_view name);

// After an object's closing brace: "missing field `x`" for the first of
// `required` (indices into `names`) that was not seen.
bool check_required(Reader& r, const SeenKeys& seen, std::span<const std::string_view> names,
                    std::span<const int> required);

// Reads one plain object (the next value, which must be an object, else
// "invalid type: ..., expected {expected}"): every key found in `names` is
// handed to `convert(index)` once, a second occurrence is a duplicate, other
// keys are skipped, and after the closing brace the `required` keys are checked.
template <class Convert>
bool read_fields(Reader& r, std::string_view expected, std::span<const std::string_view> names,
                 std::span<const int> required, Convert&& convert) {
    Kind kind;
    if (!r.peek(kind)) return false;
    if (kind != Kind::object) return r.fail_invalid_type(expected);
    if (!r.begin_object()) return false;
    SeenKeys seen;
    std::string_view key;
    bool done = false;
    for (std::size_t i = 0;; ++i) {
        if (!r.next_key(i, key, done)) return false;
        if (done) break;
        const int index = find_key(names, key);
        if (index < 0) {
            if (!r.skip_value()) return false;
            continue;
        }
        if (seen.test(index)) return fail_duplicate(r, names[static_cast<std::size_t>(index)]);
        seen.set(index);
        if (!convert(index)) return false;
    }
    return check_required(r, seen, names, required);
}

}  // namespace types::json
