// EvaluatedAlert::from_json_bytes: the flattened document, its presence rules
// and which fault is reported, where, when a document has several.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "types/alerts.hpp"

namespace {

using types::EvaluatedAlert;

// A document as (key, raw JSON value) pairs, so that a case can change, drop or
// add one member and say where its fault is expected.
struct Doc {
    // A vector rather than a map, because member order and repeated keys are what many cases test.
    std::vector<std::pair<std::string, std::string>> members;

    // Replaces the first match in place, so the member keeps its position in the document, and
    // appends the pair if the key is absent. The returned reference lets calls chain on a
    // temporary, whose result must be copied or turned into text within the same expression.
    Doc& set(const std::string& key, const std::string& value) {
        for (auto& m : members) {
            if (m.first == key) {
                m.second = value;
                return *this;
            }
        }
        members.emplace_back(key, value);
        return *this;
    }
    // Appends without looking for the key, which is how the duplicate-key cases are made.
    Doc& add(const std::string& key, const std::string& value) {
        members.emplace_back(key, value);
        return *this;
    }
    // Removes every member with this key. Dropping and then adding a key moves it to the end of
    // the document.
    Doc& drop(const std::string& key) {
        std::erase_if(members, [&](const auto& m) { return m.first == key; });
        return *this;
    }
    std::string text() const {
        std::string out = "{";
        for (const auto& [k, v] : members) {
            // Longer than the opening brace means that a member has already been written.
            if (out.size() > 1) out += ",";
            // Keys and values go in as they are, without escaping, so string values must bring
            // their own quotes.
            out += "\"" + k + "\":" + v;
        }
        return out + "}";
    }
};

const std::string kHodDetails =
    R"({"type":"hod_break","previous_hod":10.0,"percent_above_hod":2.5,"break_count":3})";

// Every key whose absence should be an error is meant to be here and the rest left out, so a case
// can drop one key or add an optional one and meet a single fault.
Doc minimal() {
    return Doc{{
        {"recommendation", R"("TAKE")"},
        {"confidence_score", "0.82"},
        {"reasoning", "[]"},
        {"evaluation_latency_us", "1250"},
        {"quality_tier", R"("A")"},
        {"symbol", R"("ABCD")"},
        {"timestamp", R"("2026-01-05T14:30:00Z")"},
        {"alert_type", R"("hod_break")"},
        {"price", "10.25"},
        {"volume", "150000"},
        {"volume_ratio", "3.5"},
        {"session", R"("regular")"},
        {"details", kHodDetails},
    }};
}

// Column just past the value of the n-th occurrence of `key` (one-line docs).
std::size_t end_of_value(const std::string& doc, const std::string& key, const std::string& value, int nth = 1) {
    // Must match the spelling of Doc::text, with no space after the colon. The member has to occur
    // at least nth times, because a failed search is not reported here.
    const std::string member = "\"" + key + "\":" + value;
    std::size_t at = std::string::npos;
    for (int i = 0; i < nth; ++i) at = doc.find(member, at == std::string::npos ? 0 : at + 1);
    // A zero-based offset just past the value equals the one-based column of its last byte. In
    // {"a":1} the member starts at offset 1 and is 5 bytes long, so the result is 6, the column of
    // the digit.
    return at + member.size();
}

std::string error_of(const std::string& doc) {
    auto parsed = EvaluatedAlert::from_json_bytes(doc);
    // A fixed word instead of an error lets a document that is wrongly accepted show up as a plain
    // mismatch, and lets a case expect success.
    if (parsed) return "parsed";
    return parsed.error().to_string();
}

std::string at(const std::string& message, std::size_t column) {
    return message + " at line 1 column " + std::to_string(column);
}

TEST(EvaluatedAlertJson, MinimalDocumentLeavesDefaultsAndEmptyOptionals) {
    auto parsed = EvaluatedAlert::from_json_bytes(minimal().text());
    ASSERT_TRUE(parsed) << parsed.error().to_string();
    const EvaluatedAlert& v = *parsed;
    EXPECT_EQ(v.recommendation, types::TradeRecommendation::TAKE);
    EXPECT_EQ(v.confidence_score, 0.82);
    // total_points is not in the document, so this is its default and not a parsed value.
    EXPECT_EQ(v.total_points, 0);
    EXPECT_FALSE(v.historical_win_rate);
    EXPECT_FALSE(v.sample_size);
    EXPECT_TRUE(v.reasoning.empty());
    EXPECT_EQ(v.evaluation_latency_us, 1250u);

    const types::EnrichedAlert& e = v.enriched;
    EXPECT_EQ(e.quality_tier, types::QualityTier::A);
    // These are optionals, so each operand tests presence. For is_etf and the other flags below, a
    // stored false would count as present and fail the check.
    EXPECT_FALSE(e.company_name || e.industry || e.sector || e.country || e.watchlist_source || e.news_headline ||
                 e.subscription_type);
    EXPECT_FALSE(e.avg_volume || e.float_shares || e.shortable_shares);
    EXPECT_FALSE(e.gap_percent || e.previous_close || e.session_open || e.short_percent || e.market_cap ||
                 e.true_hod || e.shortable_indicator || e.dollar_volume || e.news_sentiment);
    EXPECT_FALSE(e.reverse_split_date || e.latest_news_ts);
    EXPECT_FALSE(e.is_etf || e.has_breaking_news || e.is_contract_news || e.breaking_news_keywords);

    const types::Alert& a = e.alert;
    EXPECT_EQ(a.symbol, "ABCD");
    // 2026-01-05 is day 20458 since 1970, and 20458 * 86400 + 52200 seconds for 14:30 gives
    // 1767623400.
    EXPECT_EQ(a.timestamp, (types::Timestamp{1767623400, 0}));
    EXPECT_EQ(a.alert_type, types::AlertType::hod_break);
    EXPECT_EQ(a.price, 10.25);
    EXPECT_EQ(a.volume, 150000);
    EXPECT_EQ(a.volume_ratio, 3.5);
    EXPECT_EQ(a.session, types::TradingSession::regular);
    EXPECT_FALSE(a.data_source);
    // Stops the test before std::get, which throws when the variant holds another alternative.
    ASSERT_TRUE(std::holds_alternative<types::HodBreak>(a.details));
    const auto& hod = std::get<types::HodBreak>(a.details);
    EXPECT_EQ(hod.previous_hod, 10.0);
    EXPECT_EQ(hod.percent_above_hod, 2.5);
    EXPECT_EQ(hod.break_count, 3u);
    EXPECT_FALSE(hod.bar_timestamp || hod.first_break_ts || hod.acceleration_ratio);
}

// Members come in a mixed order and over several lines, with whole numbers given for
// floating-point fields, limit values for the unsigned ones, and unknown keys, one of them
// repeated. None of that may cause a fault.
TEST(EvaluatedAlertJson, RichDocumentFillsEveryField) {
    const std::string doc = R"({
      "symbol": "ABCD", "timestamp": "2026-01-05T09:30:00.123456-05:00", "alert_type": "lod_break",
      "price": 12, "volume": -5, "volume_ratio": 1, "session": "afterhours",
      "details": {"first_break_ts": "2026-01-05T14:29:00+00:00", "previous_hod": 11.5, "percent_above_hod": 1.25,
                  "break_count": 4294967295, "bar_timestamp": "2026-01-05T14:30:00Z", "acceleration_ratio": 2,
                  "extra": {"ignored": [1, 2]}, "type": "hod_break"},
      "data_source": "feed",
      "quality_tier": "C", "company_name": "Abcd \u00c9nergie", "industry": "Oil", "sector": "Energy",
      "avg_volume": 1000000, "gap_percent": -3.5, "previous_close": 11.0, "session_open": 11.2,
      "short_percent": 4.56, "market_cap": 1.5e9, "country": "US", "float_shares": 12345678, "true_hod": 13.1,
      "watchlist_source": "scanner", "reverse_split_date": "2025-06-01T00:00:00+02:00", "is_etf": false,
      "shortable_indicator": 0.5, "shortable_shares": 90000, "dollar_volume": 1.5e7, "has_breaking_news": true,
      "breaking_news_keywords": ["fda", "approval"], "news_sentiment": 0.25,
      "latest_news_ts": "2026-01-05T14:29:59.5Z", "news_headline": "Headline", "is_contract_news": true,
      "subscription_type": "premium",
      "recommendation": "PASS", "confidence_score": 0, "total_points": -7, "historical_win_rate": 0.6,
      "sample_size": 42, "reasoning": ["one", "two"], "evaluation_latency_us": 18446744073709551615,
      "unknown_key": {"nested": [true, null]}, "unknown_key": 5
    })";
    // The added newline checks that whitespace after the closing brace is accepted.
    auto parsed = EvaluatedAlert::from_json_bytes(doc + "\n");
    ASSERT_TRUE(parsed) << parsed.error().to_string();
    const EvaluatedAlert& v = *parsed;
    EXPECT_EQ(v.recommendation, types::TradeRecommendation::PASS);
    EXPECT_EQ(v.confidence_score, 0.0);
    EXPECT_EQ(v.total_points, -7);
    EXPECT_EQ(v.historical_win_rate, 0.6);
    EXPECT_EQ(v.sample_size, 42);
    EXPECT_EQ(v.reasoning, (std::vector<std::string>{"one", "two"}));
    // The largest 64-bit unsigned value; going through a double on the way would lose its last
    // digits.
    EXPECT_EQ(v.evaluation_latency_us, 18446744073709551615ULL);

    const types::EnrichedAlert& e = v.enriched;
    EXPECT_EQ(e.quality_tier, types::QualityTier::C);
    EXPECT_EQ(e.company_name, "Abcd \xc3\x89nergie");
    EXPECT_EQ(e.avg_volume, 1000000);
    EXPECT_EQ(e.market_cap, 1.5e9);
    EXPECT_EQ(e.float_shares, 12345678);
    EXPECT_EQ(e.reverse_split_date, (types::Timestamp{1748728800, 0}));  // 2025-05-31T22:00:00Z
    // Comparing an optional with a value fails when it is empty, so this tells a parsed false from
    // a missing key.
    EXPECT_EQ(e.is_etf, false);
    EXPECT_EQ(e.has_breaking_news, true);
    EXPECT_EQ(e.breaking_news_keywords, (std::vector<std::string>{"fda", "approval"}));
    // 0.25 is exact in binary, so the float compares equal without a tolerance.
    EXPECT_EQ(e.news_sentiment, 0.25f);
    EXPECT_EQ(e.latest_news_ts, (types::Timestamp{1767623399, 500'000'000}));
    EXPECT_EQ(e.is_contract_news, true);
    EXPECT_EQ(e.subscription_type, "premium");

    const types::Alert& a = e.alert;
    // -05:00 is stored as the same instant in UTC.
    EXPECT_EQ(a.timestamp, (types::Timestamp{1767623400, 123'456'000}));
    EXPECT_EQ(a.alert_type, types::AlertType::lod_break);  // not reconciled with the details kind
    EXPECT_EQ(a.price, 12.0);
    EXPECT_EQ(a.volume, -5);
    EXPECT_EQ(a.session, types::TradingSession::afterhours);
    EXPECT_EQ(a.data_source, "feed");
    ASSERT_TRUE(std::holds_alternative<types::HodBreak>(a.details));
    const auto& hod = std::get<types::HodBreak>(a.details);
    // The largest 32-bit unsigned value, the upper edge of what break_count can hold.
    EXPECT_EQ(hod.break_count, 4294967295u);
    EXPECT_EQ(hod.first_break_ts, (types::Timestamp{1767623340, 0}));
    EXPECT_EQ(hod.bar_timestamp, (types::Timestamp{1767623400, 0}));
    EXPECT_EQ(hod.acceleration_ratio, 2.0);
}

// Covers four kinds by their variant index; hod_break is checked by the two tests above. The third
// case puts signals before type, so the kind must be found wherever it stands in the object.
TEST(EvaluatedAlertJson, EveryDetailsKindIsSelectedByItsType) {
    struct Case {
        std::string details;
        // Position of the expected alternative in the details variant, so reordering the
        // alternatives breaks this table.
        std::size_t index;
    };
    const Case cases[] = {
        {R"({"type":"lod_break","previous_lod":9.5,"percent_below_lod":1.0,"break_count":1,"first_break_ts":null})", 1},
        {R"({"type":"volume_acceleration","acceleration_ratio":2.5,"early_volume_avg":100,"recent_volume_avg":250,
             "recent_volume_total":5000,"window_seconds":60,"price_change_pct":null,"bar_timestamp":"2026-01-05T14:30:00Z"})",
         2},
        {R"({"signals":["rsi","volume"],"type":"top_reversal","tier":"strong","gain_from_recent_low_pct":12,"hod":20,
             "hod_breaks":3,"message":"m","rsi":81.5})",
         3},
        {R"({"type":"bottom_reversal","tier":"weak","decline_from_recent_high_pct":8,"lod":10,"lod_breaks":0,
             "signals":[],"message":""})",
         4},
    };
    for (const auto& c : cases) {
        auto parsed = EvaluatedAlert::from_json_bytes(minimal().set("details", c.details).text());
        ASSERT_TRUE(parsed) << c.details << ": " << parsed.error().to_string();
        EXPECT_EQ(parsed->enriched.alert.details.index(), c.index) << c.details;
    }
    // Parses the top_reversal case again to look at its members. No check for success is needed,
    // as the loop has already asserted it for the same text.
    auto top = EvaluatedAlert::from_json_bytes(minimal().set("details", cases[2].details).text());
    const auto& reversal = std::get<types::TopReversal>(top->enriched.alert.details);
    EXPECT_EQ(reversal.tier, "strong");
    EXPECT_EQ(reversal.signals, (std::vector<std::string>{"rsi", "volume"}));
    EXPECT_EQ(reversal.rsi, 81.5);
    EXPECT_EQ(reversal.hod_breaks, 3u);
}

TEST(EvaluatedAlertJson, NullAndAbsentFollowThePresenceRules) {
    // Optional keys: null is the same as absent.
    auto nulls = EvaluatedAlert::from_json_bytes(minimal()
                                                     .add("has_breaking_news", "null")
                                                     .add("breaking_news_keywords", "null")
                                                     .add("historical_win_rate", "null")
                                                     .add("sample_size", "null")
                                                     .add("data_source", "null")
                                                     .text());
    ASSERT_TRUE(nulls) << nulls.error().to_string();
    // has_breaking_news is an optional flag, so this says that it is empty, not that it is false.
    EXPECT_FALSE(nulls->enriched.has_breaking_news);
    EXPECT_FALSE(nulls->enriched.breaking_news_keywords);
    EXPECT_FALSE(nulls->sample_size);

    // An empty list is not an absent one.
    auto empty = EvaluatedAlert::from_json_bytes(minimal().add("breaking_news_keywords", "[]").text());
    ASSERT_TRUE(empty);
    // Asserted before the list is dereferenced on the next line.
    ASSERT_TRUE(empty->enriched.breaking_news_keywords);
    EXPECT_TRUE(empty->enriched.breaking_news_keywords->empty());

    // A defaulted key takes its default only when absent.
    const std::string doc = minimal().add("total_points", "null").text();
    // total_points has a default but is not an optional, so null is a value of the wrong type and
    // the error points at that value.
    EXPECT_EQ(error_of(doc), at("invalid type: null, expected i32", end_of_value(doc, "total_points", "null")));
}

struct FaultCase {
    const char* name;
    std::string doc;
    std::string message;
    std::size_t column;  // 0: the closing brace of the document
};

// Position depends on the level a fault belongs to. Evaluation members are converted as they are
// met, so their faults carry the column of the value; enrichment and alert members are converted
// later, when the reader stands at the closing brace.
TEST(EvaluatedAlertJson, FaultsAreReportedWithTheirPosition) {
    auto with = [](Doc d) { return d.text(); };
    std::vector<FaultCase> cases;
    // value is the raw JSON up to the byte where the error is expected, which may be just the
    // start of the member's value, as with "[1" for the list [1].
    auto add_at_value = [&](const char* name, Doc d, const std::string& key, const std::string& value,
                            const std::string& message) {
        const std::string doc = d.text();
        cases.push_back({name, doc, message, end_of_value(doc, key, value)});
    };
    auto add_at_end = [&](const char* name, Doc d, const std::string& message) {
        // Column 0 is a marker that the loop below replaces with the length of this case's own
        // document.
        cases.push_back({name, with(std::move(d)), message, 0});
    };

    // Evaluation level: found during the walk, at the member.
    add_at_value("float for i32", minimal().add("total_points", "1.5"), "total_points", "1.5",
                 "invalid type: floating point `1.5`, expected i32");
    // 3000000000 is an integer but exceeds 2147483647, hence "invalid value". "Invalid type" is
    // for input of another kind, such as the 1.5 above.
    add_at_value("i32 range", minimal().add("total_points", "3000000000"), "total_points", "3000000000",
                 "invalid value: integer `3000000000`, expected i32");
    add_at_value("negative u64", minimal().set("evaluation_latency_us", "-1"), "evaluation_latency_us", "-1",
                 "invalid value: integer `-1`, expected u64");
    add_at_value("string for f64", minimal().set("confidence_score", R"("x")"), "confidence_score", R"("x")",
                 R"(invalid type: string "x", expected f64)");
    add_at_value("recommendation case", minimal().set("recommendation", R"("take")"), "recommendation", R"("take")",
                 "unknown variant `take`, expected one of `TAKE`, `CAUTION`, `PASS`");
    // The column is that of the element inside the list, not the end of the list.
    add_at_value("reasoning element", minimal().set("reasoning", "[1]"), "reasoning", "[1",
                 "invalid type: integer `1`, expected a string");
    // Null stands for absence only with optional keys; for this required list it is a type fault.
    add_at_value("reasoning null", minimal().set("reasoning", "null"), "reasoning", "null",
                 "invalid type: null, expected a sequence");
    // The fault is raised at the opening brace, before the inside of the object is read.
    add_at_value("reasoning map", minimal().set("reasoning", "{}"), "reasoning", "{",
                 "invalid type: map, expected a sequence");
    {
        const std::string doc = minimal().add("total_points", "1").add("total_points", "2").text();
        cases.push_back({"duplicate evaluation key", doc, "duplicate field `total_points`",
                         doc.find("\"total_points\":2") + std::string("\"total_points\"").size()});
    }

    // Enrichment and alert levels: found after the walk, at the closing brace.
    add_at_end("quality tier case", minimal().set("quality_tier", R"("a")"),
               "unknown variant `a`, expected one of `A`, `B`, `C`");
    add_at_end("session case", minimal().set("session", R"("Regular")"),
               "unknown variant `Regular`, expected one of `premarket`, `regular`, `afterhours`, `unknown`");
    add_at_end("float for i64", minimal().set("volume", "1.5"), "invalid type: floating point `1.5`, expected i64");
    // A number written with a fraction is refused for an integer field even when the fraction is
    // zero, and the message keeps the .0.
    add_at_end("whole float for i64", minimal().set("volume", "12.0"),
               "invalid type: floating point `12.0`, expected i64");
    add_at_end("bool for bool", minimal().add("is_etf", "1"), "invalid type: integer `1`, expected a boolean");
    add_at_end("alert type", minimal().set("alert_type", R"("HOD_BREAK")"),
               "unknown variant `HOD_BREAK`, expected one of `hod_break`, `lod_break`, `volume_acceleration`, "
               "`top_reversal`, `bottom_reversal`");
    add_at_end("negative u32 in details",
               minimal().set("details", R"({"type":"hod_break","previous_hod":1,"percent_above_hod":1,"break_count":-1})"),
               "invalid value: integer `-1`, expected u32");
    // Without type the kind is unknown, so this comes up although previous_hod would suit a
    // hod_break.
    add_at_end("details type missing", minimal().set("details", R"({"previous_hod":1})"), "missing field `type`");
    add_at_end("details type unknown", minimal().set("details", R"({"type":"hod"})"),
               "unknown variant `hod`, expected one of `hod_break`, `lod_break`, `volume_acceleration`, "
               "`top_reversal`, `bottom_reversal`");
    // The two types agree, yet a repeat is still a fault. The object also lacks fields of
    // hod_break, and the duplicate is reported ahead of them.
    add_at_end("details type twice",
               minimal().set("details", R"({"type":"hod_break","previous_hod":1,"type":"hod_break"})"),
               "duplicate field `type`");
    // type stands last and the fields before it still count, so just previous_hod is reported
    // missing.
    add_at_end("details field missing",
               minimal().set("details", R"({"percent_above_hod":1,"break_count":1,"type":"hod_break"})"),
               "missing field `previous_hod`");
    // percent_below_lod and break_count are missing as well, but the repeated field is reported
    // first.
    add_at_end("details field twice",
               minimal().set("details", R"({"type":"lod_break","previous_lod":1,"previous_lod":1})"),
               "duplicate field `previous_lod`");
    add_at_end("details not an object", minimal().set("details", R"("hod_break")"),
               R"(invalid type: string "hod_break", expected enum AlertDetails)");
    // A bad date text gets the field name in front of the message from parse_rfc3339. A value that
    // is no string, as in the next case, gives a plain type fault without that prefix.
    add_at_end("timestamp text", minimal().set("timestamp", R"("2026-01-05T14:30:00")"), "field `timestamp`: no UTC offset after the time (Z or +HH:MM)");
    add_at_end("timestamp type", minimal().set("timestamp", "0"),
               "invalid type: integer `0`, expected an RFC 3339 date-time");
    // country is not in the minimal document, so it takes two adds to repeat it; symbol in the
    // next case is already there and takes one.
    add_at_end("duplicate enrichment key", minimal().add("country", R"("US")").add("country", R"("US")"),
               "duplicate field `country`");
    add_at_end("duplicate alert key", minimal().add("symbol", R"("X")"), "duplicate field `symbol`");
    add_at_end("missing quality tier", minimal().drop("quality_tier"), "missing field `quality_tier`");
    add_at_end("missing details", minimal().drop("details"), "missing field `details`");

    for (const auto& c : cases) {
        // The document is one line, so its length is the one-based column of the closing brace.
        const std::size_t column = c.column ? c.column : c.doc.size();
        EXPECT_EQ(error_of(c.doc), at(c.message, column)) << c.name << ": " << c.doc;
    }
}

// The order is: syntax and evaluation faults met during the walk, missing evaluation keys, then
// enrichment faults and missing enrichment keys, then the same for the alert. Inside a level, a
// bad value beats a missing key, bad values follow document order, and missing keys follow a fixed
// field order.
TEST(EvaluatedAlertJson, SeveralFaultsReportTheFirstInLevelOrder) {
    struct Case {
        const char* name;
        Doc doc;
        std::string message;
    };
    // In the last case price is dropped and added again so that it stands after details; the
    // details fault then comes first in document order and hides the one in price.
    const Case cases[] = {
        // An evaluation-level fault late in the document beats an alert-level one before it.
        {"evaluation before alert", minimal().set("volume", "\"x\"").add("total_points", "true"),
         "invalid type: boolean `true`, expected i32"},
        // A syntax fault anywhere beats the deferred levels.
        {"syntax before deferred", minimal().set("volume", "\"x\"").add("zz", "[1,]"), "trailing comma"},
        {"missing evaluation before enrichment", minimal().drop("reasoning").drop("recommendation").set("is_etf", "0"),
         "missing field `recommendation`"},
        {"missing evaluation in order", minimal().drop("evaluation_latency_us").drop("reasoning"),
         "missing field `reasoning`"},
        {"enrichment before missing tier", minimal().drop("quality_tier").add("country", "1"),
         "invalid type: integer `1`, expected a string"},
        {"first enrichment fault in document order",
         minimal().add("country", "1").add("sector", "2"), "invalid type: integer `1`, expected a string"},
        {"missing tier before alert fault", minimal().drop("quality_tier").set("price", "null"),
         "missing field `quality_tier`"},
        {"alert fault before missing alert key", minimal().drop("symbol").set("price", "null"),
         "invalid type: null, expected f64"},
        {"missing alert keys in order", minimal().drop("session").drop("symbol").drop("volume"),
         "missing field `symbol`"},
        {"fault in details counts at the details member",
         minimal().set("price", "true").set("details", R"({"type":"nope"})").drop("price").add("price", "true"),
         "unknown variant `nope`, expected one of `hod_break`, `lod_break`, `volume_acceleration`, "
         "`top_reversal`, `bottom_reversal`"},
    };
    for (const auto& c : cases) {
        const std::string err = error_of(c.doc.text());
        // The position is cut off because these cases are about which fault wins. The word
        // "parsed" has no position and stays whole, so a document that is accepted still fails.
        EXPECT_EQ(err.substr(0, err.find(" at line ")), c.message) << c.name << ": " << c.doc.text();
    }
}

// These cases fail on the document as a whole or its bytes, before any field rule matters.
TEST(EvaluatedAlertJson, DocumentLevelFaults) {
    const std::string doc = minimal().text();
    struct Case {
        std::string body;
        std::string error;
    };
    // Empty input gives column 0, as no byte has been read. For a trailing {} the column is two
    // past the document, after the space. The byte 0xff counts as a missing value outside a string
    // but as a bad code point inside one, there at column 13.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"[]", "invalid type: sequence, expected struct EvaluatedAlert at line 1 column 1"},
        {"\"x\"", "invalid type: string \"x\", expected struct EvaluatedAlert at line 1 column 3"},
        {doc + " {}", at("trailing characters", doc.size() + 2)},
        {doc + "\n\n", "parsed"},
        {"\xff", "expected value at line 1 column 1"},
        {"{\"symbol\":\"A\xff\"}", "invalid unicode code point at line 1 column 13"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.body), c.error) << c.body;
}

// Unknown keys may repeat, hold any kind of value and stand before type in details; the duplicate
// rule is for known keys.
TEST(EvaluatedAlertJson, UnknownKeysAreIgnoredEverywhere) {
    const std::string doc =
        minimal()
            .set("details",
                 R"({"zz":[{"a":1}],"type":"hod_break","previous_hod":10,"zz":null,"percent_above_hod":1,"break_count":0})")
            .add("Symbol", "1")
            .add("extra", "{}")
            .add("extra", "[]")
            .text();
    auto parsed = EvaluatedAlert::from_json_bytes(doc);
    ASSERT_TRUE(parsed) << parsed.error().to_string();
    // Key names are case-sensitive: the added "Symbol" neither replaces this value nor counts as a
    // duplicate, and its number raises no type fault.
    EXPECT_EQ(parsed->enriched.alert.symbol, "ABCD");
}

}  // namespace
