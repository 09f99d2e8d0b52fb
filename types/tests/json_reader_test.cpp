// The pull reader on its own: syntax faults with their positions, number
// classes, string decoding and the nesting bound.

#include <string>

#include <gtest/gtest.h>

#include "types/json_reader.hpp"

namespace {

using types::json::Kind;
using types::json::Number;
using types::json::Reader;

// Skips one whole document; "" when it is well-formed, else the located fault.
std::string check_syntax(std::string_view doc) {
    Reader r(doc);
    // skip_value stops after one value, so finish is what turns leftover text into a fault: in
    // `{"a":1}{}` the first object is skipped successfully and finish then reports the second `{`
    // at column 8. The && also keeps finish from running after a failed skip, so the first error
    // is the one returned.
    if (r.skip_value() && r.finish()) return "";
    return r.error().to_string();
}

TEST(JsonReaderSyntax, WellFormedDocumentsPass) {
    // Between them the documents cover empty containers, whitespace on both sides of a value, a
    // bare scalar at top level, the short escapes, a surrogate pair, and raw UTF-8 of two, three
    // and four bytes.
    for (std::string_view doc : {
             R"({})", R"([])", R"( {"a" : [1, -2, 3.5e-1, true, false, null, "x"], "b": {}} )", "\n\t\r 0 \n",
             R"("\u00e9\ud83d\ude00\"\\\/\b\f\n\r\t")", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"",
             R"({"a":1,"a":2})",  // duplicates are a matter for the typed readers
         }) {
        EXPECT_EQ(check_syntax(doc), "") << doc;
    }
}

TEST(JsonReaderSyntax, FaultsNameTheFaultAndTheLastByteConsumed) {
    // doc owns its bytes because one case is built from a temporary std::string with an explicit
    // length, to carry a NUL. A string_view member would be left dangling there.
    struct Case {
        std::string doc;
        std::string error;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"{\"a\":1} x", "trailing characters at line 1 column 9"},
        {"{\"a\":1}{}", "trailing characters at line 1 column 8"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"\n\n  [", "EOF while parsing a list at line 3 column 3"},
        {"[\n x]", "expected value at line 2 column 2"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-a", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e+", "EOF while parsing a value at line 1 column 3"},
        {"+1", "expected value at line 1 column 1"},
        {"1e400", "number out of range at line 1 column 5"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"trux", "expected ident at line 1 column 4"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
        {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 7"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xc3\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 2"},          // overlong
        {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 3"},      // UTF-16 surrogate
        {"\"\xf4\x90\x80\x80\"", "invalid unicode code point at line 1 column 3"},  // above U+10FFFF
        {"\"\\u00e9\xff\"", "invalid unicode code point at line 1 column 8"},       // after an escape
        {std::string("\"a\0\"", 4), "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},  // no byte-order mark
    };
    for (const auto& c : cases) EXPECT_EQ(check_syntax(c.doc), c.error) << c.doc;
}

TEST(JsonReaderSyntax, NestingIsBounded) {
    // Exactly kMaxDepth nested arrays must still pass, which pins the limit as inclusive.
    const std::string ok = std::string(Reader::kMaxDepth, '[') + std::string(Reader::kMaxDepth, ']');
    EXPECT_EQ(check_syntax(ok), "");

    // Far deeper input must fail cleanly, not exhaust the stack.
    const std::string deep(100'000, '[');
    // The bracket that exceeds the limit is the last byte consumed: 128 opens are accepted and the
    // 129th is refused. The literal depends on Reader::kMaxDepth, so changing that constant means
    // changing this column and the one below.
    EXPECT_EQ(check_syntax(deep), "recursion limit exceeded at line 1 column 129");
    std::string objects;
    for (int i = 0; i < 1000; ++i) objects += "{\"a\":";
    // Objects count against the same limit. Each `{"a":` is 5 bytes, so 128 levels take 640 bytes
    // and the refused brace is byte 641.
    EXPECT_EQ(check_syntax(objects), "recursion limit exceeded at line 1 column 641");
}

TEST(JsonReaderNumbers, ClassifiedAsWritten) {
    // Only the field that matches type is compared; the other two are filled with 0 as padding.
    struct Case {
        std::string_view text;
        Number::Type type;
        std::uint64_t u;
        std::int64_t i;
        double f;
    };
    using T = Number::Type;
    // The written form decides the class, not the value: 12.0 and 1e2 are floating although whole,
    // and -0 is signed because of its minus. Integers that do not fit 64 bits fall back to
    // floating, so 18446744073709551615 stays unsigned while one more becomes a double. Underflow
    // is accepted, 1e-400 reading as 0.0, whereas 1e400 in the syntax table is an error.
    const Case cases[] = {
        {"0", T::unsigned_int, 0, 0, 0},
        {"-0", T::signed_int, 0, 0, 0},
        {"12", T::unsigned_int, 12, 0, 0},
        {"-5", T::signed_int, 0, -5, 0},
        {"12.0", T::floating, 0, 0, 12.0},
        {"1e2", T::floating, 0, 0, 100.0},
        {"-1.5E-1", T::floating, 0, 0, -0.15},
        {"18446744073709551615", T::unsigned_int, 18446744073709551615ULL, 0, 0},
        {"18446744073709551616", T::floating, 0, 0, 18446744073709551616.0},
        {"-9223372036854775808", T::signed_int, 0, INT64_MIN, 0},
        {"-9223372036854775809", T::floating, 0, 0, -9223372036854775809.0},
        {"1e-400", T::floating, 0, 0, 0.0},
        {"0.1", T::floating, 0, 0, 0.1},
    };
    for (const auto& c : cases) {
        Reader r(c.text);
        Number n;
        // finish proves that read_number consumed the whole text; without it, a reader that
        // stopped at the dot of 12.0 could go unnoticed here.
        ASSERT_TRUE(r.read_number(n) && r.finish()) << c.text << ": " << r.error().to_string();
        EXPECT_EQ(n.type, c.type) << c.text;
        if (c.type == T::unsigned_int) {
            EXPECT_EQ(n.u, c.u) << c.text;
        } else if (c.type == T::signed_int) {
            EXPECT_EQ(n.i, c.i) << c.text;
        } else {
            // Compared without tolerance, so the parsed double must equal the one the compiler
            // makes from the literal.
            EXPECT_EQ(n.f, c.f) << c.text;
        }
    }
}

TEST(JsonReaderNumbers, DescribedForMessages) {
    struct Case {
        std::string_view text;
        std::string_view described;
    };
    // Floating values are spelled out without an exponent and keep a decimal point, so 12.0 cannot
    // be mistaken for the integer 12. The sign of negative zero survives too.
    const Case cases[] = {
        {"5", "integer `5`"},
        {"-1", "integer `-1`"},
        {"1.5", "floating point `1.5`"},
        {"12.0", "floating point `12.0`"},
        {"1e21", "floating point `1000000000000000000000.0`"},
        {"1.5e-7", "floating point `0.00000015`"},
        {"-0.0", "floating point `-0.0`"},
    };
    for (const auto& c : cases) {
        Reader r(c.text);
        Number n;
        ASSERT_TRUE(r.read_number(n)) << c.text;
        EXPECT_EQ(types::json::describe_number(n), c.described);
    }
    // The expected text is a raw literal: the newline must come out as a backslash and an n,
    // keeping the message on one line.
    EXPECT_EQ(types::json::describe_string("a\"b\\c\n"), R"(string "a\"b\\c\n")");
}

TEST(JsonReaderStrings, EscapesAndSurrogatePairsAreDecoded) {
    Reader r(R"(["plain", "a\u00e9\ud83d\ude00\n\"", "\u0000"])");
    ASSERT_TRUE(r.begin_array());
    bool done = false;
    std::string_view s;
    // The caller passes the index of the element it wants, starting at 0, and must consume that
    // element before asking for the next.
    ASSERT_TRUE(r.next_element(0, done) && r.read_string(s));
    EXPECT_EQ(s, "plain");
    ASSERT_TRUE(r.next_element(1, done) && r.read_string(s));
    // The pair d83d de00 combines to U+1F600, which is the four bytes f0 9f 98 80.
    EXPECT_EQ(s, "a\xc3\xa9\xf0\x9f\x98\x80\n\"");
    ASSERT_TRUE(r.next_element(2, done) && r.read_string(s));
    // The length is explicit because a view made from the bare literal would stop at the NUL and
    // be empty.
    EXPECT_EQ(s, std::string_view("\0", 1));
    // Reaching the closing bracket is a success, not a failure: the call returns true and reports
    // the end through done.
    ASSERT_TRUE(r.next_element(3, done));
    EXPECT_TRUE(done);
    EXPECT_TRUE(r.finish());
}

TEST(JsonReaderWalk, ObjectsYieldKeysInDocumentOrderAndSkipValidates) {
    Reader r(R"({"b": {"x": [1, {"y": null}]}, "a\u0062": 2})");
    ASSERT_TRUE(r.begin_object());
    std::string_view key;
    bool done = false;
    ASSERT_TRUE(r.next_key(0, key, done));
    EXPECT_EQ(key, "b");
    // The value must be consumed, here by skipping it whole, before next_key can move on to the
    // following member.
    ASSERT_TRUE(r.skip_value());
    ASSERT_TRUE(r.next_key(1, key, done));
    EXPECT_EQ(key, "ab");
    Kind kind;
    // peek reports the kind without consuming the value, so the skip_value below still has the 2
    // to read.
    ASSERT_TRUE(r.peek(kind));
    EXPECT_EQ(kind, Kind::number);
    ASSERT_TRUE(r.skip_value());
    ASSERT_TRUE(r.next_key(2, key, done));
    EXPECT_TRUE(done);
    EXPECT_TRUE(r.finish());

    Reader bad(R"({"b": [1, {"y": nul}]})");
    ASSERT_TRUE(bad.skip_value() == false);
    EXPECT_TRUE(bad.error_is_syntax());
    // Skipping checks nested values as strictly as reading them: byte 20 is the brace found where
    // the second l of null belongs.
    EXPECT_EQ(bad.error().to_string(), "expected ident at line 1 column 20");
}

}  // namespace
