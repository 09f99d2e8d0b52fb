/*
 * Converts one alert row to a JSON object and back. Both directions follow a single table of 41
 * key names, in which a key's position is its field number: the reader fills the member for the
 * number it is given, and the writer counts through the numbers and emits each key with its
 * member. The write overloads choose the JSON form from the member's C++ type. The name table, the
 * list of required numbers and the two switches have to change together.
 */
#include "alert_monitor_core/alert_row_json.hpp"

#include <array>

#include <fmt/format.h>

#include "types/json_read.hpp"
#include "types/json_write.hpp"

namespace alert_monitor_core {
namespace {

using types::json::Reader;

// Positions here are the field numbers used by kRequired and by both switches. A name inserted in
// the middle shifts all numbers after it; one added at the end needs the size raised, and a case
// of its own for 40 (move_from_close), which the default branches now handle.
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
// The numbers are positions in kNames: 0, 2 to 14, then recommendation, confidence_score and
// reasoning. Number 1, bar_timestamp, is not among them.
constexpr std::array<int, 17> kRequired{0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 25, 26, 29};

// An RFC 3339 text with any offset, shown in the local zone.
bool read_local(Reader& r, types::LocalDateTime& out) {
    // The offset serves to find the instant and is not kept: 10:30 at -04:00 and 14:30 at +00:00
    // give the same value.
    types::Timestamp instant;
    if (!types::json::read(r, instant)) return false;
    out = types::to_local(instant);
    return true;
}

// null is consumed as an empty value; anything else goes to the overload above. emplace() runs
// before the text is parsed, so after a failure the optional is engaged without a value that was
// read, and the caller must drop the row.
bool read_local(Reader& r, std::optional<types::LocalDateTime>& out) {
    types::json::Kind kind;
    if (!r.peek(kind)) return false;
    if (kind == types::json::Kind::null) {
        out.reset();
        return r.read_null();
    }
    return read_local(r, out.emplace());
}

// A string holding exactly one character (one UTF-8 sequence).
bool read_character(Reader& r, std::string& out) {
    types::json::Kind kind;
    if (!r.peek(kind)) return false;
    if (kind != types::json::Kind::string) return r.fail_invalid_type("a character");
    std::string_view text;
    if (!r.read_string(text)) return false;
    // A UTF-8 sequence has exactly one byte that is not of the form 10xxxxxx, so those bytes are
    // counted. "é" is C3 A9: C3 counts, A9 masked with C0 gives 80 and does not, which makes 1. An
    // empty string gives 0 and "AB" gives 2, so both are refused, as is a letter followed by a
    // separate combining accent.
    std::size_t characters = 0;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
    }
    if (characters != 1) {
        return r.fail(fmt::format("invalid value: {}, expected a character", types::json::describe_string(text)));
    }
    out.assign(text);
    return true;
}

void write(std::string& out, std::string_view text) { types::json::append_string(out, text); }
void write(std::string& out, double value) { types::json::append_number(out, value); }
// Without this overload a float would be promoted to double before append_number sees it.
void write(std::string& out, float value) { types::json::append_number(out, value); }
void write(std::string& out, bool value) { out += value ? "true" : "false"; }
void write(std::string& out, types::Timestamp t) { write(out, types::to_rfc3339_utc(t)); }
void write(std::string& out, const types::LocalDateTime& t) { write(out, t.instant); }
void write(std::string& out, types::AlertType type) { write(out, types::to_string(type)); }
void write(std::string& out, types::QualityTier tier) { write(out, types::to_string(tier)); }
void write(std::string& out, types::TradeRecommendation r) { write(out, types::to_string(r)); }

// bool is an integral type too, but the plain bool overload above is preferred on an equal match,
// so a bool does not end up here.
template <class Integer>
    requires std::is_integral_v<Integer>
void write(std::string& out, Integer value) {
    fmt::format_to(std::back_inserter(out), "{}", value);
}

void write(std::string& out, const std::vector<std::string>& list) {
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += ',';
        write(out, list[i]);
    }
    out += ']';
}

// Has to stay below the other overloads: for a T such as double or std::string the inner call
// finds just those declared before this point. An empty optional becomes null, so its key is still
// written.
template <class T>
void write(std::string& out, const std::optional<T>& value) {
    if (value) {
        write(out, *value);
    } else {
        out += "null";
    }
}

}  // namespace

// On false the row may be partly filled and the cause is in the reader. finish() is left to the
// caller, so a row can also be one value within a longer text.
bool read_alert_row(Reader& r, AlertRow& row) {
    using types::json::read;
    const bool ok = types::json::read_fields(r, "struct AlertRow", kNames, kRequired, [&](int i) {
        switch (i) {
            case 0: return read_local(r, row.timestamp);
            case 1: return read_local(r, row.bar_timestamp);
            case 2: return read(r, row.symbol);
            case 3: return read(r, row.alert_type);
            // This member is a string with the added rule of exactly one character, which the
            // plain read would not check.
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
            default: return read(r, row.move_from_close);
        }
    });
    if (ok) row.bound_texts();  // the row is kept as long as it is shown
    return ok;
}

types::Result<AlertRow, types::JsonError> alert_row_from_json(std::string_view text) {
    Reader r(text);
    AlertRow row;
    // finish() is asked after the row has been read, so its failure rejects the text even when the
    // row itself was good.
    if (!read_alert_row(r, row) || !r.finish()) return types::unexpected(r.error());
    return row;
}

}  // namespace alert_monitor_core

namespace alert_monitor_core {

// Writes all 41 keys in table order without spaces. Times go out in UTC, whatever local zone the
// row shows them in.
std::string alert_row_to_json(const AlertRow& row) {
    std::string out = "{";
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (i > 0) out += ',';
        write(out, kNames[i]);
        out += ':';
        switch (i) {
            case 0: write(out, row.timestamp); break;
            case 1: write(out, row.bar_timestamp); break;
            case 2: write(out, row.symbol); break;
            case 3: write(out, row.alert_type); break;
            case 4: write(out, row.alert_type_code); break;
            case 5: write(out, row.alert_type_display); break;
            case 6: write(out, row.price); break;
            case 7: write(out, row.move_amount); break;
            case 8: write(out, row.move_percent); break;
            case 9: write(out, row.volume); break;
            case 10: write(out, row.volume_display); break;
            case 11: write(out, row.volume_ratio); break;
            case 12: write(out, row.tier); break;
            case 13: write(out, row.tier_display); break;
            case 14: write(out, row.details); break;
            case 15: write(out, row.country); break;
            case 16: write(out, row.float_display); break;
            case 17: write(out, row.float_shares); break;
            case 18: write(out, row.short_percent); break;
            case 19: write(out, row.reverse_split_date); break;
            case 20: write(out, row.market_cap_display); break;
            case 21: write(out, row.company_name); break;
            case 22: write(out, row.sector); break;
            case 23: write(out, row.industry); break;
            case 24: write(out, row.data_source); break;
            case 25: write(out, row.recommendation); break;
            case 26: write(out, row.confidence_score); break;
            case 27: write(out, row.historical_win_rate); break;
            case 28: write(out, row.sample_size); break;
            case 29: write(out, row.reasoning); break;
            case 30: write(out, row.reversal_signals); break;
            case 31: write(out, row.breaking_news_keywords); break;
            case 32: write(out, row.has_breaking_news); break;
            case 33: write(out, row.news_sentiment); break;
            case 34: write(out, row.latest_news_ts); break;
            case 35: write(out, row.news_headline); break;
            case 36: write(out, row.subscription_type); break;
            case 37: write(out, row.break_count); break;
            case 38: write(out, row.acceleration_ratio); break;
            case 39: write(out, row.break_velocity); break;
            default: write(out, row.move_from_close); break;
        }
    }
    out += '}';
    return out;
}

}  // namespace alert_monitor_core
