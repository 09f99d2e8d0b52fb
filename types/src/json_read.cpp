/*
 * Converts single JSON values into C++ fields, on top of the Reader. The scalar overloads of
 * read() look at the kind of the next value first, so that a mismatch is described against the
 * expected type, then take the value and check its range or its text. A false result means that
 * the fault is stored in the reader. fail_duplicate and check_required serve the code that reads
 * whole objects.
 */
#include "types/json_read.hpp"

#include <limits>

#include <fmt/format.h>

namespace types::json {
namespace {

template <class Int>
bool read_integer(Reader& r, Int& out, std::string_view expected) {
    Kind kind;
    if (!r.peek(kind)) return false;
    if (kind != Kind::number) return r.fail_invalid_type(expected);
    Number n;
    if (!r.read_number(n)) return false;
    auto out_of_range = [&] { return r.fail(fmt::format("invalid value: {}, expected {}", describe_number(n), expected)); };
    switch (n.type) {
        case Number::Type::unsigned_int:
            // Compared in 64 bits, before the cast could cut the value down: 3000000000 read as
            // i32 exceeds 2147483647 and is refused.
            if (n.u > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return out_of_range();
            out = static_cast<Int>(n.u);
            return true;
        case Number::Type::signed_int:
            // read_number gives signed_int just for text with a minus sign, so the upper bound
            // needs no test here. For unsigned targets `-0` still passes, as its value is 0.
            if constexpr (std::is_unsigned_v<Int>) {
                if (n.i < 0) return out_of_range();
            } else {
                if (n.i < static_cast<std::int64_t>(std::numeric_limits<Int>::min())) return out_of_range();
            }
            out = static_cast<Int>(n.i);
            return true;
        case Number::Type::floating:
            // Whole-valued floats are refused too: 5.0 gives "invalid type: floating point `5.0`,
            // expected u32". Integers too large for 64 bits also land here, since read_number
            // turns them into floating.
            return r.fail(fmt::format("invalid type: {}, expected {}", describe_number(n), expected));
    }
    return false;
}

bool read_any_number(Reader& r, double& out, std::string_view expected) {
    Kind kind;
    if (!r.peek(kind)) return false;
    if (kind != Kind::number) return r.fail_invalid_type(expected);
    Number n;
    if (!r.read_number(n)) return false;
    switch (n.type) {
        case Number::Type::unsigned_int: out = static_cast<double>(n.u); break;
        case Number::Type::signed_int: out = static_cast<double>(n.i); break;
        case Number::Type::floating: out = n.f; break;
    }
    return true;
}

bool read_text(Reader& r, std::string_view& out, std::string_view expected) {
    Kind kind;
    if (!r.peek(kind)) return false;
    if (kind != Kind::string) return r.fail_invalid_type(expected);
    // The view may point into the reader's scratch buffer, so callers copy or parse it before
    // reading another string.
    return r.read_string(out);
}

template <class Enum>
bool read_enum(Reader& r, Enum& out, Result<Enum, std::string> (*from_text)(std::string_view)) {
    std::string_view text;
    if (!read_text(r, text, "a string")) return false;
    auto parsed = from_text(text);
    // The text from the conversion becomes the reader's error, so the message lists the accepted
    // names.
    if (!parsed) return r.fail(std::move(parsed).error());
    out = *parsed;
    return true;
}

}  // namespace

bool read(Reader& r, std::string& out) {
    std::string_view text;
    if (!read_text(r, text, "a string")) return false;
    out.assign(text);
    return true;
}

bool read(Reader& r, double& out) { return read_any_number(r, out, "f64"); }

bool read(Reader& r, float& out) {
    double v = 0;
    if (!read_any_number(r, v, "f32")) return false;
    // Beyond the float range the value saturates (a plain cast would be undefined).
    constexpr double kMax = std::numeric_limits<float>::max();
    out = v > kMax    ? std::numeric_limits<float>::infinity()
          : v < -kMax ? -std::numeric_limits<float>::infinity()
                      : static_cast<float>(v);
    return true;
}

bool read(Reader& r, std::int32_t& out) { return read_integer(r, out, "i32"); }
bool read(Reader& r, std::int64_t& out) { return read_integer(r, out, "i64"); }
bool read(Reader& r, std::uint32_t& out) { return read_integer(r, out, "u32"); }
bool read(Reader& r, std::uint64_t& out) { return read_integer(r, out, "u64"); }

bool read(Reader& r, bool& out) {
    Kind kind;
    if (!r.peek(kind)) return false;
    if (kind != Kind::boolean) return r.fail_invalid_type("a boolean");
    return r.read_bool(out);
}

bool read(Reader& r, std::vector<std::string>& out) {
    // read is an overloaded name and cannot be passed by itself, so the lambda picks the overload
    // for strings.
    return read_sequence(r, out, [](Reader& rr, std::string& s) { return read(rr, s); });
}

bool read(Reader& r, Timestamp& out) {
    std::string_view text;
    if (!read_text(r, text, "an RFC 3339 date-time")) return false;
    auto parsed = parse_rfc3339(text);
    // The field is named: a document may hold several date-times.
    if (!parsed) return r.fail(fmt::format("field `{}`: {}", r.last_key(), std::move(parsed).error()));
    out = *parsed;
    return true;
}

bool read(Reader& r, QualityTier& out) { return read_enum(r, out, &quality_tier_from_text); }
bool read(Reader& r, TradingSession& out) { return read_enum(r, out, &trading_session_from_text); }
bool read(Reader& r, AlertType& out) { return read_enum(r, out, &alert_type_from_text); }
bool read(Reader& r, TradeRecommendation& out) { return read_enum(r, out, &trade_recommendation_from_text); }

bool fail_duplicate(Reader& r, std::string_view name) {
    // Reports just behind the key's closing quote rather than at the reader's position, which is
    // already past the colon. For {"a":1,"a":2} that is column 10.
    return r.fail_at(r.key_end(), fmt::format("duplicate field `{}`", name), false);
}

bool check_required(Reader& r, const SeenKeys& seen, std::span<const std::string_view> names,
                    std::span<const int> required) {
    // Stops at the first missing key, so the order of `required` decides which name is reported.
    for (int index : required) {
        if (!seen.test(index)) return r.fail(fmt::format("missing field `{}`", names[static_cast<std::size_t>(index)]));
    }
    return true;
}

}  // namespace types::json
