/*
 * Reads and writes an AlertRow as JSON, with one table of member names serving both directions. A
 * member's position in that table is its case number in the reading switch and in the writing
 * switch, so the three must change together. Reading goes through a Reader that keeps the error,
 * while the functions here just return false up to alert_row_from_json, which turns it into a
 * result. Display texts are read back as they were written and are not made anew from the figures.
 */
#include "alert_monitor_core/rows/alert_row_json.hpp"

#include <array>

#include <fmt/format.h>

#include "types/json_read.hpp"
#include "types/json_write.hpp"

namespace alert_monitor_core {
namespace {

using types::json::Reader;

// The order is also the order of output. Inserting a name in the middle shifts all later case
// numbers in both switches and the indexes in kRequired; adding one at the end shifts none, but
// the `default` branches, which now stand for 40, then need a case of their own.
constexpr std::array<std::string_view, 41> kNames{
    "timestamp",         "bar_timestamp",      "symbol",
    "alert_type",        "alert_type_code",    "alert_type_display",
    "price",             "move_amount",        "move_percent",
    "volume",            "volume_display",     "volume_ratio",
    "tier",              "tier_display",       "details",
    "country",           "float_display",      "float_shares",
    "short_percent",     "reverse_split_date", "market_cap_display",
    "company_name",      "sector",             "industry",
    "data_source",       "recommendation",     "confidence_score",
    "historical_win_rate", "sample_size",      "reasoning",
    "reversal_signals",  "breaking_news_keywords", "has_breaking_news",
    "news_sentiment",    "latest_news_ts",     "news_headline",
    "subscription_type", "break_count",        "acceleration_ratio",
    "break_velocity",    "move_from_close"};
// Indexes into kNames: 25, 26 and 29 are recommendation, confidence_score and reasoning. Besides
// the optional fields, three plain ones are not required: reversal_signals (30),
// breaking_news_keywords (31) and has_breaking_news (32). When absent, they keep what the row held
// before.
constexpr std::array<int, 17> kRequired{0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 25, 26, 29};

// An RFC 3339 text with any offset, shown in the local zone.
bool read_local(Reader& r, types::LocalDateTime& out) {
    types::Timestamp instant;
    if (!types::json::read(r, instant)) return false;
    // Reached only after a successful read, so a bad time leaves `out` as it was.
    out = types::to_local(instant);
    return true;
}

bool read_local(Reader& r, std::optional<types::LocalDateTime>& out) {
    types::json::Kind kind;
    // Looks at the kind first, because null and a time need different readers.
    if (!r.peek(kind)) return false;
    if (kind == types::json::Kind::null) {
        out.reset();
        // The null still has to be consumed, or the reader would stay in front of it.
        return r.read_null();
    }
    // emplace makes the value before it is read. After a failure the optional therefore holds a
    // default time, which does not matter as long as the caller drops the row.
    return read_local(r, out.emplace());
}

// A string holding exactly one character (one UTF-8 sequence).
bool read_character(Reader& r, std::string& out) {
    types::json::Kind kind;
    if (!r.peek(kind)) return false;
    // Checked by hand so that the error says a character was expected, not just a string.
    if (kind != types::json::Kind::string) return r.fail_invalid_type("a character");
    std::string_view text;
    if (!r.read_string(text)) return false;
    std::size_t characters = 0;
    for (char c : text) {
        // Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx), which gives
        // one per sequence. "é" is C3 A9: C3 counts and A9 does not, so it is one character in two
        // bytes.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
    }
    // Refuses the empty string (0) as well as "HL" (2). A letter followed by a separate combining
    // accent is also 2.
    if (characters != 1) {
        return r.fail(fmt::format("invalid value: {}, expected a character", types::json::describe_string(text)));
    }
    out.assign(text);
    return true;
}

}  // namespace

bool read_alert_row(Reader& r, AlertRow& row) {
    using types::json::read;
    // The lambda gets a position in kNames and reads that member's value into the row. Since
    // fields are stored as they are met, a failure partway leaves the row partly filled, and
    // callers must not use it.
    const bool ok = types::json::read_fields(r, "struct AlertRow", kNames, kRequired, [&](int i) {
        switch (i) {
            case 0: return read_local(r, row.timestamp);
            case 1: return read_local(r, row.bar_timestamp);
            case 2: return read(r, row.symbol);
            case 3: return read(r, row.alert_type);
            // The code is a std::string in the row, but only one character is accepted for it.
            case 4: return read_character(r, row.alert_type_code);
            case 5: return read(r, row.alert_type_display);
            case 6: return read(r, row.price);
            case 7: return read(r, row.move_amount);
            case 8: return read(r, row.move_percent);
            case 9: return read(r, row.volume);
            case 10: return read(r, row.volume_display);
            case 11: return read(r, row.volume_ratio);
            case 12: return read(r, row.tier);
            case 13: return read(r, row.tier_display);
            case 14: return read(r, row.details);
            case 15: return read(r, row.country);
            case 16: return read(r, row.float_display);
            case 17: return read(r, row.float_shares);
            case 18: return read(r, row.short_percent);
            case 19: return read(r, row.reverse_split_date);
            case 20: return read(r, row.market_cap_display);
            case 21: return read(r, row.company_name);
            case 22: return read(r, row.sector);
            case 23: return read(r, row.industry);
            case 24: return read(r, row.data_source);
            case 25: return read(r, row.recommendation);
            case 26: return read(r, row.confidence_score);
            case 27: return read(r, row.historical_win_rate);
            case 28: return read(r, row.sample_size);
            case 29: return read(r, row.reasoning);
            case 30: return read(r, row.reversal_signals);
            case 31: return read(r, row.breaking_news_keywords);
            case 32: return read(r, row.has_breaking_news);
            case 33: return read(r, row.news_sentiment);
            case 34: return read(r, row.latest_news_ts);
            case 35: return read(r, row.news_headline);
            case 36: return read(r, row.subscription_type);
            case 37: return read(r, row.break_count);
            case 38: return read(r, row.acceleration_ratio);
            case 39: return read(r, row.break_velocity);
            // Stands for 40, move_from_close. A default is needed so that the lambda returns a
            // value on each path.
            default: return read(r, row.move_from_close);
        }
    });
    // The texts come from outside and can have any length, so they get the same bounds as a row
    // built from an alert.
    if (ok) row.bound_texts();  // the row is kept as long as it is shown
    return ok;
}

// Appends the members to what `out` already holds, without clearing it, so a caller can write
// further members into the same object.
void append_alert_row_members(std::string& out, const AlertRow& row) {
    using namespace types::json;
    const auto number = [](std::string& o, double v) { append_number(o, v); };
    // Generic, because the integer fields need not share one type; std::to_string picks the
    // overload.
    const auto integer = [](std::string& o, auto v) { o += std::to_string(v); };
    const auto text = [](std::string& o, const std::string& v) { append_string(o, v); };
    // Writes the instant and not the local clock reading. read_local converts it again, so a row
    // read in another zone shows that zone's time.
    const auto local = [](std::string& o, const types::LocalDateTime& t) { append_time(o, t.instant); };
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        // The key is written before it is known whether the value is present, so all 41 names
        // appear in the output even for a row with empty optionals.
        append_key(out, kNames[i]);
        switch (i) {
            case 0: local(out, row.timestamp); break;
            case 1: append_optional(out, row.bar_timestamp, local); break;
            case 2: text(out, row.symbol); break;
            // to_string's result is turned into a std::string because the `text` helper takes one.
            case 3: text(out, std::string(types::to_string(row.alert_type))); break;
            case 4: text(out, row.alert_type_code); break;
            case 5: text(out, row.alert_type_display); break;
            case 6: number(out, row.price); break;
            case 7: number(out, row.move_amount); break;
            case 8: number(out, row.move_percent); break;
            case 9: integer(out, row.volume); break;
            case 10: text(out, row.volume_display); break;
            case 11: number(out, row.volume_ratio); break;
            case 12: text(out, std::string(types::to_string(row.tier))); break;
            case 13: text(out, row.tier_display); break;
            case 14: text(out, row.details); break;
            case 15: append_optional(out, row.country, text); break;
            case 16: append_optional(out, row.float_display, text); break;
            case 17: append_optional(out, row.float_shares, integer); break;
            case 18: append_optional(out, row.short_percent, number); break;
            // Passes append_time itself, not `local`: this field is not a LocalDateTime and has no
            // instant to take out.
            case 19: append_optional(out, row.reverse_split_date, append_time); break;
            case 20: append_optional(out, row.market_cap_display, text); break;
            case 21: append_optional(out, row.company_name, text); break;
            case 22: append_optional(out, row.sector, text); break;
            case 23: append_optional(out, row.industry, text); break;
            case 24: append_optional(out, row.data_source, text); break;
            case 25: text(out, std::string(types::to_string(row.recommendation))); break;
            case 26: number(out, row.confidence_score); break;
            case 27: append_optional(out, row.historical_win_rate, number); break;
            case 28: append_optional(out, row.sample_size, integer); break;
            case 29: append_strings(out, row.reasoning); break;
            case 30: append_strings(out, row.reversal_signals); break;
            case 31: append_strings(out, row.breaking_news_keywords); break;
            case 32: out += row.has_breaking_news ? "true" : "false"; break;
            // Takes a float instead of using `number`, whose double parameter would widen the
            // value first: 0.1f as a double is about 0.100000001490116, and those extra digits
            // could end up in the text.
            case 33: append_optional(out, row.news_sentiment, [](std::string& o, float v) { append_number(o, v); }); break;
            case 34: append_optional(out, row.latest_news_ts, text); break;
            case 35: append_optional(out, row.news_headline, text); break;
            case 36: append_optional(out, row.subscription_type, text); break;
            case 37: append_optional(out, row.break_count, integer); break;
            case 38: append_optional(out, row.acceleration_ratio, number); break;
            case 39: append_optional(out, row.break_velocity, number); break;
            // Stands for 40, as in read_alert_row.
            default: append_optional(out, row.move_from_close, number); break;
        }
    }
}

types::Result<AlertRow, types::JsonError> alert_row_from_json(std::string_view text) {
    Reader r(text);
    AlertRow row;
    // finish() runs only if the row was read, so the error returned belongs to the first step that
    // failed. The partly filled row is dropped with it.
    if (!read_alert_row(r, row) || !r.finish()) return types::unexpected(r.error());
    return row;
}

}  // namespace alert_monitor_core
