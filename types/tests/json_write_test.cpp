// Values the program writes as JSON read back as they were.

#include "types/json_write.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace types::json {
namespace {

TEST(JsonWrite, NumbersAndStrings) {
    // JSON has no spelling for NaN or infinity, so both become null.
    const std::pair<double, const char*> numbers[] = {
        {0.5, "0.5"}, {12.0, "12"}, {-3.25, "-3.25"}, {1e21, "1e+21"},
        {std::numeric_limits<double>::quiet_NaN(), "null"}, {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& [value, text] : numbers) {
        std::string out;
        append_number(out, value);
        EXPECT_EQ(out, text);
    }
    std::string sentiment;
    // Widened to double first, 0.7f would print as 0.699999988079071.
    append_number(sentiment, 0.7f);
    EXPECT_EQ(sentiment, "0.7") << "a float is written as the float it is";

    std::string out;
    append_string(out, "a\"b\\c\n\x1b\xff日");
    EXPECT_EQ(out, "\"a\\\"b\\\\c\\n\\u001b\\ufffd日\"");

    std::string object = "{";
    append_key(object, "a");
    append_strings(object, {"x", "y"});
    // append_key supplies the comma itself, none after the opening brace but one here; the caller
    // writes only the braces.
    append_key(object, "t");
    append_time(object, Timestamp{0, 0});
    object += '}';
    EXPECT_EQ(object, R"({"a":["x","y"],"t":"1970-01-01T00:00:00+00:00"})");
}

}  // namespace
}  // namespace types::json
