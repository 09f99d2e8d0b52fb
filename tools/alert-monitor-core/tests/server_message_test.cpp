// parse_server_message: the frame, and the row and news payloads it carries.

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "alert_monitor_core/rows/alert_row_json.hpp"
#include "alert_monitor_core/roads/websocket/server_message.hpp"

namespace {

using namespace alert_monitor_core;

using Members = std::vector<std::pair<std::string, std::string>>;

// Exactly the members a row cannot do without. The values are raw JSON text, strings with their
// quotes included, so a test can put a value of any type in any place. A list of pairs keeps the
// order and allows a key to occur twice, which a map would not.
Members row_members() {
    return {
        {"timestamp", R"("2026-01-05T09:30:00-05:00")"}, {"symbol", R"("ABCD")"},
        {"alert_type", R"("hod_break")"},  {"alert_type_code", R"("H")"},
        {"alert_type_display", R"("HOD Break")"}, {"price", "10.5"},
        {"move_amount", "0.25"}, {"move_percent", "2"},
        {"volume", "150000"}, {"volume_display", R"("150K")"},
        {"volume_ratio", "3.5"}, {"tier", R"("A")"},
        {"tier_display", R"("A")"}, {"details", R"("Lvl: $10.25")"},
        {"recommendation", R"("TAKE")"}, {"confidence_score", "0.8"},
        {"reasoning", R"(["r1"])"},
    };
}

// Once a member is written, `out` is longer than the opening brace, and from then on a comma comes
// first: {"a": 1, "b": 2}. Keys and values are pasted without escaping, so the caller has to
// supply valid JSON unless a fault is wanted.
std::string render(const Members& members) {
    std::string out = "{";
    for (const auto& [k, v] : members) out += (out.size() > 1 ? ", \"" : "\"") + k + "\": " + v;
    return out + "}";
}

// The minimal row with one member replaced or added.
std::string row_with(const std::string& key, const std::string& value) {
    // The value is pasted as it stands and may carry more than one member: `1, "symbol": "Y"`
    // given for an unknown key adds a second `symbol` to the row.
    Members m = row_members();
    auto it = std::find_if(m.begin(), m.end(), [&](const auto& p) { return p.first == key; });
    if (it != m.end()) {
        it->second = value;
    } else {
        m.emplace_back(key, value);
    }
    return render(m);
}

// For the checks on required keys. A key that is not in the list removes nothing and gives back
// the full row, which then parses.
std::string without(const std::string& key) {
    Members m = row_members();
    std::erase_if(m, [&](const auto& p) { return p.first == key; });
    return render(m);
}

const std::string kRow = render(row_members());

// Leaves out `news_sentiment`, so that the test can see an optional member stay empty.
const std::string kNews = R"({"symbol": "ABCD", "timestamp": "2026-01-05T14:30:00Z", "has_breaking_news": true,
  "articles": [], "lookback_minutes": 30, "keywords": []})";

// Cuts the position off an error, for tables that care about the wording alone. When there is no "
// at line " in the text, find() gives npos and the whole text is kept. A success gives "parsed",
// so one table can hold good and bad payloads.
std::string message_of(const std::string& frame) {
    auto parsed = parse_server_message(frame);
    if (parsed) return "parsed";
    const std::string err = parsed.error().to_string();
    return err.substr(0, err.find(" at line "));
}

// The lists and the flag that are absent come out empty and false, and the optional fields hold no
// value, so absence is not an error for them.
TEST(AlertRowJson, MinimalRowTakesItsDefaults) {
    auto row = alert_row_from_json(kRow);
    ASSERT_TRUE(row) << row.error().to_string();
    // 09:30 at -05:00 is 14:30 UTC, which is second 1767623400.
    EXPECT_EQ(row->timestamp.instant, (types::Timestamp{1767623400, 0}));  // any offset, same instant
    EXPECT_EQ(row->symbol, "ABCD");
    EXPECT_EQ(row->alert_type_code, "H");
    // The document writes this as the integer `2`; a floating point field accepts it.
    EXPECT_EQ(row->move_percent, 2.0);
    EXPECT_EQ(row->tier, types::QualityTier::A);
    EXPECT_EQ(row->recommendation, types::TradeRecommendation::TAKE);
    EXPECT_EQ(row->reasoning, std::vector<std::string>{"r1"});
    EXPECT_TRUE(row->reversal_signals.empty());
    EXPECT_TRUE(row->breaking_news_keywords.empty());
    EXPECT_FALSE(row->has_breaking_news);
    // One condition over five optional fields: it turns true, and the check fails, as soon as one
    // of them holds a value.
    EXPECT_FALSE(row->bar_timestamp || row->country || row->float_shares || row->latest_news_ts || row->break_count);
}

// Gives the optional members a value each and adds an unknown key with a nested value, which the
// reader has to step over without failing.
TEST(AlertRowJson, RichRowKeepsEveryField) {
    Members m = row_members();
    // Picks the member by its position, so inserting one ahead of it in row_members() would change
    // the wrong field. The raw literal leaves the escape for the JSON parser to decode.
    m[3].second = R"("\u00e9")";  // alert_type_code
    // `float_display` needs the longer raw string delimiter because its value contains a closing
    // parenthesis followed by a quote, which would end a plain raw literal. `sample_size` is
    // negative on purpose: that field is signed, while `break_count` is not.
    const Members extra = {
        {"bar_timestamp", R"("2026-01-05T14:29:00+00:00")"}, {"country", R"("US")"},
        {"float_display", R"x("12.3M(4.56%)")x"}, {"float_shares", "12345678"}, {"short_percent", "4.56"},
        {"reverse_split_date", R"("2025-06-01T00:00:00+02:00")"}, {"market_cap_display", R"("$1.5B")"},
        {"company_name", R"("Abcd")"}, {"sector", R"("Energy")"}, {"industry", R"("Oil")"},
        {"data_source", R"("feed")"}, {"historical_win_rate", "0.6"}, {"sample_size", "-3"},
        {"reversal_signals", R"(["a"])"}, {"breaking_news_keywords", R"(["fda"])"}, {"has_breaking_news", "true"},
        {"news_sentiment", "1"}, {"latest_news_ts", R"("not parsed, only text")"}, {"news_headline", R"("H")"},
        {"subscription_type", R"("s")"}, {"break_count", "3"}, {"acceleration_ratio", "1.5"},
        {"break_velocity", "2"}, {"move_from_close", "-1.25"}, {"unknown", R"({"a": [null]})"},
    };
    m.insert(m.end(), extra.begin(), extra.end());
    auto parsed = alert_row_from_json(render(m));
    ASSERT_TRUE(parsed) << parsed.error().to_string();
    // One minute before the row's own timestamp: 1767623400 - 60.
    EXPECT_EQ(parsed->bar_timestamp->instant, (types::Timestamp{1767623340, 0}));
    // Midnight at +02:00 falls on the evening before, 2025-05-31T22:00:00Z.
    EXPECT_EQ(parsed->reverse_split_date, (types::Timestamp{1748728800, 0}));  // kept in UTC
    EXPECT_EQ(parsed->float_shares, 12345678);
    EXPECT_EQ(parsed->sample_size, -3);
    EXPECT_EQ(parsed->reversal_signals, std::vector<std::string>{"a"});
    EXPECT_TRUE(parsed->has_breaking_news);
    EXPECT_EQ(parsed->news_sentiment, 1.0f);
    EXPECT_EQ(parsed->latest_news_ts, "not parsed, only text");
    EXPECT_EQ(parsed->break_count, 3u);
    EXPECT_EQ(parsed->move_from_close, -1.25);
    // The limit of one character counts decoded characters, not bytes, so this value passes
    // although "HB", also two bytes, is refused.
    EXPECT_EQ(parsed->alert_type_code, "\xc3\xa9");  // one character, two bytes
}

// Members with a default may be absent but not null: `null` for a list or the flag is a type
// error. The code needs exactly one character, so both "HB" and the empty string fail. The `zz`
// case brings in a second `symbol` behind an unknown key and shows that a repeated known key is
// refused.
TEST(AlertRowJson, Faults) {
    struct Case {
        std::string doc;
        std::string message;
    };
    const Case cases[] = {
        {row_with("reversal_signals", "null"), "invalid type: null, expected a sequence"},
        {row_with("breaking_news_keywords", "null"), "invalid type: null, expected a sequence"},
        {row_with("has_breaking_news", "null"), "invalid type: null, expected a boolean"},
        {row_with("alert_type_code", R"("HB")"), R"(invalid value: string "HB", expected a character)"},
        {row_with("alert_type_code", R"("")"), R"(invalid value: string "", expected a character)"},
        {row_with("alert_type_code", "72"), "invalid type: integer `72`, expected a character"},
        {row_with("break_count", "-1"), "invalid value: integer `-1`, expected u32"},
        {row_with("volume", "1.0"), "invalid type: floating point `1.0`, expected i64"},
        {row_with("tier", R"("a")"), "unknown variant `a`, expected one of `A`, `B`, `C`"},
        {row_with("timestamp", R"("2026-01-05")"), "field `timestamp`: no time after the date (THH:MM:SS)"},
        {row_with("zz", R"(1, "symbol": "Y")"), "duplicate field `symbol`"},
        {without("timestamp"), "missing field `timestamp`"},
        {without("reasoning"), "missing field `reasoning`"},
        {without("tier_display"), "missing field `tier_display`"},
    };
    for (const auto& c : cases) {
        auto parsed = alert_row_from_json(c.doc);
        // Ends the test at the first document that parses against expectation, since there is no
        // error to read from it. A wrong message only marks its own case, and the loop goes on.
        ASSERT_FALSE(parsed) << c.doc;
        const std::string err = parsed.error().to_string();
        EXPECT_EQ(err.substr(0, err.find(" at line ")), c.message) << c.doc;
    }
    // Required keys are checked in declaration order once the object is read.
    auto both = alert_row_from_json(R"({"reasoning": [], "symbol": "A"})");
    // Many required keys are missing here; `timestamp` is named because it is declared first.
    // Column 32 is the closing brace, the point where the object has been read and the check is
    // made.
    ASSERT_FALSE(both);
    EXPECT_EQ(both.error().to_string(), "missing field `timestamp` at line 1 column 32");
}

// When `data` comes first, its type is not known yet, so the payload can only be interpreted once
// `type` has been read. Both orders must give the same result, also with an unknown key between
// them.
TEST(ServerMessageJson, KeyOrderDoesNotMatter) {
    for (const std::string& frame : {R"({"type": "Alert", "data": )" + kRow + "}",
                                     R"({"data": )" + kRow + R"(, "x": [1, {}], "type": "Alert"})"}) {
        auto parsed = parse_server_message(frame);
        ASSERT_TRUE(parsed) << parsed.error().to_string();
        ASSERT_TRUE(std::holds_alternative<server_message::Alert>(*parsed));
        // The payload wraps the row, so it takes one step more to reach than the news below, whose
        // `data` is the context itself.
        const AlertRow& row = std::get<server_message::Alert>(*parsed).data.row;
        EXPECT_EQ(row.symbol, "ABCD");
        EXPECT_EQ(row.reasoning, std::vector<std::string>{"r1"});
    }
    for (const std::string& frame : {R"({"type":"NewsContext","data":)" + kNews + "}",
                                     R"({"data":)" + kNews + R"(,"type":"NewsContext"})"}) {
        auto parsed = parse_server_message(frame);
        ASSERT_TRUE(parsed) << parsed.error().to_string();
        const auto& news = std::get<server_message::NewsContext>(*parsed).data;
        EXPECT_EQ(news.symbol, "ABCD");
        EXPECT_TRUE(news.has_breaking_news);
        EXPECT_EQ(news.lookback_minutes, 30u);
        // An absent sentiment is an empty optional, to be told apart from a sentiment of zero.
        EXPECT_FALSE(news.news_sentiment);
    }
}

TEST(ServerMessageJson, StatusPingAndExtraKeys) {
    auto status = parse_server_message(R"({"type":"Status","data":{"connected":false,"server":"x"}})");
    ASSERT_TRUE(status);
    EXPECT_FALSE(std::get<server_message::Status>(*status).connected);
    auto connected = parse_server_message(R"({"data":{"connected":true},"type":"Status"})");
    ASSERT_TRUE(connected);
    EXPECT_TRUE(std::get<server_message::Status>(*connected).connected);

    // A ping may leave `data` out or set it to null, before or after its type. The last frame
    // repeats the unknown key `id`, which is allowed, whereas repeating `type` or `data` is a
    // fault. Blanks around the frame do no harm.
    for (const char* frame : {R"({"type":"Ping"})", R"({"type":"Ping","data":null})", R"({"data":null,"type":"Ping"})",
                              R"( {"id":{"a":[1,2]},"type":"Ping","id":"again"} )"}) {
        auto ping = parse_server_message(frame);
        ASSERT_TRUE(ping) << frame << ": " << ping.error().to_string();
        EXPECT_TRUE(std::holds_alternative<server_message::Ping>(*ping)) << frame;
    }
}

// Positions count from 1 and show how far the reader had come. A repeated key is reported at its
// closing quote, before its value is read: column 21 for the second `type`. A missing key is
// reported at the closing brace of the object that lacks it, so the `connected` case points to
// column 26 inside the frame and not to its end.
TEST(ServerMessageJson, Faults) {
    struct Case {
        std::string frame;
        std::string error;  // with its position
    };
    // Variant names are case sensitive, as `alert` shows. A payload that comes ahead of its `type`
    // is still checked for syntax, so the trailing comma in `[1,]` is found at column 12 even
    // though a ping has no use for the list.
    const Case cases[] = {
        {"{}", "missing field `type` at line 1 column 2"},
        {R"({"data":{}})", "missing field `type` at line 1 column 11"},
        {R"({"type":"Alert"})", "missing field `data` at line 1 column 16"},
        {R"({"type":"alert","data":{}})",
         "unknown variant `alert`, expected one of `Alert`, `NewsContext`, `Status`, `Ping` at line 1 column 15"},
        {R"({"type":1})", "invalid type: integer `1`, expected a string at line 1 column 9"},
        {R"({"type":"Ping","type":"Ping"})", "duplicate field `type` at line 1 column 21"},
        {R"({"type":"Ping","data":null,"data":null})", "duplicate field `data` at line 1 column 33"},
        {R"({"type":"Ping","data":{}})", "invalid type: map, expected null at line 1 column 23"},
        {R"({"data":{},"type":"Ping"})", "invalid type: map, expected null at line 1 column 9"},
        {R"({"type":"Status","data":{}})", "missing field `connected` at line 1 column 26"},
        {R"({"type":"Status","data":{"connected":"yes"}})",
         "invalid type: string \"yes\", expected a boolean at line 1 column 42"},
        {R"({"type":"Status","data":[]})", "invalid type: sequence, expected struct Status at line 1 column 25"},
        {R"(["Ping"])", "invalid type: sequence, expected enum ServerMessage at line 1 column 1"},
        {R"({"type":"Ping"} x)", "trailing characters at line 1 column 17"},
        {R"({"data":[1,],"type":"Ping"})", "trailing comma at line 1 column 12"},
        // A payload read after its `type` reports the payload's own position.
        {"{\"data\":{\n\"connected\":1},\"type\":\"Status\"}",
         "invalid type: integer `1`, expected a boolean at line 2 column 13"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_server_message(c.frame);
        ASSERT_FALSE(parsed) << c.frame;
        EXPECT_EQ(parsed.error().to_string(), c.error) << c.frame;
    }
}

TEST(ServerMessageJson, NewsContextPayloads) {
    // Supplies the frame, symbol and timestamp, so that a case lists only the members it is about.
    // The argument is pasted before the closing braces and must not end in a comma.
    auto news = [](const std::string& members) {
        return message_of(R"({"type":"NewsContext","data":{"symbol":"A","timestamp":"2026-01-05T14:30:00Z",)" + members +
                          "}}");
    };
    // Complete, with an offset other than UTC and an unknown member `x`, which has to be ignored
    // inside an article as it is at the top level.
    const std::string article =
        R"({"provider":"p","article_id":"1","headline":"h","article_time":"2026-01-05T14:00:00+01:00","matched_keywords":[],"x":0})";
    const std::string rest = R"("lookback_minutes":30,"keywords":["k"])";
    struct Case {
        std::string members;
        std::string message;
    };
    // A null sentiment counts as absent, unlike null for the lists of a row. The articles are
    // checked one by one: a number in the list fails as not being an article, and an article
    // without `matched_keywords` makes the whole message fail rather than being left out.
    const Case cases[] = {
        {R"("has_breaking_news":false,"articles":[)" + article + "," + article + "]," + rest +
             R"(,"news_sentiment":1,"extra":null)",
         "parsed"},
        {R"("has_breaking_news":false,"articles":[],)" + rest + R"(,"news_sentiment":null)", "parsed"},
        {R"("articles":[],)" + rest, "missing field `has_breaking_news`"},
        {R"("has_breaking_news":true,"articles":[],"keywords":[])", "missing field `lookback_minutes`"},
        {R"("has_breaking_news":"yes","articles":[],)" + rest, R"(invalid type: string "yes", expected a boolean)"},
        {R"("has_breaking_news":true,"articles":[1],)" + rest,
         "invalid type: integer `1`, expected struct NewsContextArticle"},
        {R"("has_breaking_news":true,"articles":[{"provider":"p","article_id":"1","headline":"h","article_time":"2026-01-05T14:00:00Z"}],)" +
             rest,
         "missing field `matched_keywords`"},
        {R"("has_breaking_news":true,"articles":[],"lookback_minutes":-1,"keywords":[])",
         "invalid value: integer `-1`, expected u32"},
        {R"("has_breaking_news":true,"has_breaking_news":true,"articles":[],)" + rest,
         "duplicate field `has_breaking_news`"},
    };
    for (const auto& c : cases) EXPECT_EQ(news(c.members), c.message) << c.members;

    // The table above only shows that such a payload parses; this one checks that the values
    // arrive in their fields.
    auto parsed = parse_server_message(R"({"type":"NewsContext","data":{"symbol":"A","timestamp":"2026-01-05T14:30:00Z","has_breaking_news":true,"articles":[)" +
                                       article + R"(],"lookback_minutes":30,"keywords":["k"],"news_sentiment":-2}})");
    ASSERT_TRUE(parsed) << parsed.error().to_string();
    const auto& ctx = std::get<server_message::NewsContext>(*parsed).data;
    ASSERT_EQ(ctx.articles.size(), 1u);
    EXPECT_EQ(ctx.articles[0].headline, "h");
    // 14:00 at +01:00 is 13:00 UTC, 5400 seconds before the message's 14:30.
    EXPECT_EQ(ctx.articles[0].article_time, (types::Timestamp{1767618000, 0}));
    EXPECT_EQ(ctx.keywords, std::vector<std::string>{"k"});
    EXPECT_EQ(ctx.news_sentiment, -2.0f);

    // A float32 beyond its range saturates rather than failing.
    auto huge = parse_server_message(R"({"type":"NewsContext","data":{"symbol":"A","timestamp":"2026-01-05T14:30:00Z","has_breaking_news":true,"articles":[],"lookback_minutes":30,"keywords":[],"news_sentiment":-1e300}})");
    ASSERT_TRUE(huge) << huge.error().to_string();
    // -1e300 fits a double but not a float, so it becomes minus infinity, keeps its sign and the
    // message is still accepted.
    EXPECT_EQ(std::get<server_message::NewsContext>(*huge).data.news_sentiment, -std::numeric_limits<float>::infinity());
}

}  // namespace

namespace {

// Repeats one item as a JSON string: n = 2 with "kw" gives ["kw","kw"], and n = 0 gives an empty
// list. The item is not escaped, so it must hold no quotes or backslashes.
std::string json_list(std::size_t n, const std::string& item) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) out += (i ? ",\"" : "\"") + item + "\"";
    return out + "]";
}

// A kept row holds bounded texts whatever the peer sent; short texts, the ones
// the screen shows, stay as they are.
TEST(ServerMessageJson, KeptTextsAreBounded) {
    // Far beyond the 1024 bytes that are kept. Being one-byte characters throughout, the text can
    // be compared with a plain substr().
    const std::string huge(100000, 'n');
    Members m = row_members();
    m.emplace_back("company_name", "\"" + huge + "\"");
    m.emplace_back("news_headline", "\"" + std::string(2000, 'h') + "\"");
    m.emplace_back("breaking_news_keywords", json_list(1000, "kw"));
    m.emplace_back("reasoning", json_list(100, huge));
    // The row now holds `reasoning` twice, and a repeated key would be refused. find_if stops at
    // the first match, the short original, so the long list appended last is the one that stays.
    m.erase(std::find_if(m.begin(), m.end(), [](const auto& p) { return p.first == "reasoning"; }));
    // The reasoning list alone makes this frame about ten million bytes, and it must still parse:
    // oversized texts are cut, not treated as an error.
    auto parsed = parse_server_message(R"({"type":"Alert","data":)" + render(m) + "}");
    ASSERT_TRUE(parsed) << parsed.error().to_string();
    const AlertRow& row = std::get<server_message::Alert>(*parsed).data.row;
    // The short members of the same row come through unchanged, so one huge neighbour does not
    // affect them.
    EXPECT_EQ(row.symbol, "ABCD");
    EXPECT_EQ(row.details, "Lvl: $10.25");
    EXPECT_EQ(row.company_name, huge.substr(0, 1024));
    EXPECT_EQ(row.news_headline->size(), 1024u);
    EXPECT_EQ(row.breaking_news_keywords, std::vector<std::string>(16, "kw"));
    // Both bounds apply together: of 100 texts with 100000 bytes each, 16 remain with their first
    // 1024 bytes.
    EXPECT_EQ(row.reasoning, std::vector<std::string>(16, huge.substr(0, 1024)));

    // The same bounds for news, one level deeper: the headline inside an article is cut to 1024
    // bytes, and the 40 keywords are reduced to 16.
    auto news = parse_server_message(R"({"type":"NewsContext","data":{"symbol":"A","timestamp":"2026-01-05T14:30:00Z",)"
                                     R"("has_breaking_news":true,"articles":[{"provider":"p","article_id":"1","headline":")" +
                                     huge + R"(","article_time":"2026-01-05T14:00:00Z","matched_keywords":[]}],)"
                                     R"("lookback_minutes":30,"keywords":)" + json_list(40, "k") + "}}");
    ASSERT_TRUE(news) << news.error().to_string();
    const auto& ctx = std::get<server_message::NewsContext>(*news).data;
    EXPECT_EQ(ctx.articles[0].headline.size(), 1024u);
    EXPECT_EQ(ctx.keywords.size(), 16u);
}

}  // namespace
