// The one UTF-8 walker and what is built on it: text made safe for the screen
// and the log, log quotes of bounded size, and bounded stored texts.

#include "types/safe_text.hpp"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "types/stored_text.hpp"
#include "types/utf8.hpp"

namespace {

using types::utf8::Status;

const std::string kFffd = "\xEF\xBF\xBD";

TEST(Utf8, DecodeTable) {
    struct Case {
        std::string bytes;
        Status status;
        std::size_t length;
        char32_t code_point;
    };
    const std::vector<Case> cases{
        {"A", Status::ok, 1, U'A'},
        {std::string(1, '\0'), Status::ok, 1, 0},
        {"\x7F", Status::ok, 1, 0x7F},
        {"\xC2\x80", Status::ok, 2, 0x80},              // smallest two-byte
        {"\xC2\x9B", Status::ok, 2, 0x9B},              // C1 CSI
        {"\xDF\xBF", Status::ok, 2, 0x7FF},
        {"\xE0\xA0\x80", Status::ok, 3, 0x800},         // smallest three-byte
        {"\xE2\x80\xAE", Status::ok, 3, 0x202E},        // right-to-left override
        {"\xED\x9F\xBF", Status::ok, 3, 0xD7FF},        // last before the surrogates
        {"\xEF\xBF\xBF", Status::ok, 3, 0xFFFF},
        {"\xF0\x90\x80\x80", Status::ok, 4, 0x10000},   // smallest four-byte
        {"\xF4\x8F\xBF\xBF", Status::ok, 4, 0x10FFFF},  // largest
        {"\x80", Status::invalid, 0, 0},                // stray continuation
        {"\xC0\xAF", Status::invalid, 0, 0},            // overlong lead bytes
        {"\xC1\xBF", Status::invalid, 0, 0},
        {"\xE0\x9F\xBF", Status::invalid, 1, 0},        // overlong three-byte
        {"\xED\xA0\x80", Status::invalid, 1, 0},        // surrogate
        {"\xF0\x8F\xBF\xBF", Status::invalid, 1, 0},    // overlong four-byte
        {"\xF4\x90\x80\x80", Status::invalid, 1, 0},    // above U+10FFFF
        {"\xF5\x80\x80\x80", Status::invalid, 0, 0},
        {"\xFF", Status::invalid, 0, 0},
        {"\xE2\x28\xA1", Status::invalid, 1, 0},        // second byte not a continuation
        {"\xF0\x9F\x98\x41", Status::invalid, 3, 0},    // fourth byte not a continuation
        {"\xC3", Status::truncated, 1, 0},
        {"\xE2\x82", Status::truncated, 2, 0},
        {"\xF0\x9F\x98", Status::truncated, 3, 0},
    };
    for (const auto& c : cases) {
        const auto seq = types::utf8::decode(c.bytes);
        EXPECT_EQ(seq.status, c.status) << testing::PrintToString(c.bytes);
        EXPECT_EQ(seq.length, c.length) << testing::PrintToString(c.bytes);
        if (c.status == Status::ok) EXPECT_EQ(seq.code_point, c.code_point) << testing::PrintToString(c.bytes);
    }
    EXPECT_TRUE(types::utf8::is_valid("plain ascii, caf\xC3\xA9, \xF0\x9F\x98\x80"));
    EXPECT_FALSE(types::utf8::is_valid("ends inside \xE2\x82"));
}

TEST(Utf8, PrefixNeverEndsInsideACharacter) {
    const std::string text = "ab\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a b é € 😀
    const std::vector<std::pair<std::size_t, std::size_t>> cuts{
        {0, 0}, {2, 2}, {3, 2}, {4, 4}, {5, 4}, {6, 4}, {7, 7}, {8, 7}, {9, 7}, {10, 7}, {11, 11}, {99, 11}};
    for (auto [max, expected] : cuts) EXPECT_EQ(types::utf8::prefix(text, max).size(), expected) << max;
}

TEST(SafeText, ScreenAndLogFormsTable) {
    struct Case {
        std::string in;
        std::string screen;
        std::string log;
    };
    const std::vector<Case> cases{
        {"plain text 123", "plain text 123", "plain text 123"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        // C0: OSC 52 clipboard write, title change, colour, NUL, tab, newline.
        {"\x1b]52;c;aGk=\x07", kFffd + "]52;c;aGk=" + kFffd, "\\x1b]52;c;aGk=\\x07"},
        {"\x1b[31mred", kFffd + "[31mred", "\\x1b[31mred"},
        {std::string("a\0b", 3), "a" + kFffd + "b", "a\\x00b"},
        {"a\tb\nc\rd", "a" + kFffd + "b" + kFffd + "c" + kFffd + "d", "a\\x09b\\x0ac\\x0dd"},
        {"\x1f", kFffd, "\\x1f"},
        {" ~", " ~", " ~"},  // the ends of the printable ASCII range
        {"del\x7F", "del" + kFffd, "del\\x7f"},
        // C1, two bytes each: CSI, and the first and last of the range.
        {"\xC2\x9B" "31m", kFffd + "31m", "\\u{9b}31m"},
        {"\xC2\x80\xC2\x9F", kFffd + kFffd, "\\u{80}\\u{9f}"},
        {"\xC2\xA0", "\xC2\xA0", "\xC2\xA0"},  // no-break space, the first after C1
        // Bidirectional embeddings, overrides and isolates, and their neighbours.
        {"\xE2\x80\xAA\xE2\x80\xAE", kFffd + kFffd, "\\u{202a}\\u{202e}"},
        {"\xE2\x81\xA6\xE2\x81\xA9", kFffd + kFffd, "\\u{2066}\\u{2069}"},
        {"\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA", "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
         "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
        // Not UTF-8: one U+FFFD per fault; the byte that broke a sequence is read again.
        {"a\xFF" "b", "a" + kFffd + "b", "a" + kFffd + "b"},
        {"\xC3(", kFffd + "(", kFffd + "("},
        {"\xE2\x82(", kFffd + "(", kFffd + "("},
        {"\xED\xA0\x80", kFffd + kFffd + kFffd, kFffd + kFffd + kFffd},
        {"\xC0\x9B", kFffd + kFffd, kFffd + kFffd},  // an overlong CSI stays dead
        {"end\xF0\x9F\x98", "end" + kFffd, "end" + kFffd},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(types::safe_for_screen(c.in), c.screen) << testing::PrintToString(c.in);
        EXPECT_EQ(types::safe_for_log(c.in), c.log) << testing::PrintToString(c.in);
    }
    std::string out = "\x1b[1m";  // the program's own sequences around it stay
    types::append_safe_for_screen(out, "x\x1b");
    EXPECT_EQ(out, "\x1b[1mx" + kFffd);
}

TEST(SafeText, LogQuoteKeepsTheFirst512BytesAndNamesTheSize) {
    EXPECT_EQ(types::quote_for_log("short \x1b"), "short \\x1b");
    const std::string exact(types::kLogQuoteBytes, 'x');
    EXPECT_EQ(types::quote_for_log(exact), exact);

    const std::string body = std::string(511, 'x') + "\xE2\x82\xAC" + std::string(1 << 20, 'y');
    EXPECT_EQ(types::quote_for_log(body), std::string(511, 'x') + fmt::format("… ({} bytes)", body.size()));

    const std::string hostile(1 << 20, '\x1b');
    const std::string quoted = types::quote_for_log(hostile);
    EXPECT_EQ(quoted.find('\x1b'), std::string::npos);
    EXPECT_LT(quoted.size(), 4 * types::kLogQuoteBytes + 32);
}

TEST(StoredText, TextsAndListsAreCutAtCharacterBoundaries) {
    std::string text = std::string(types::kMaxStoredTextBytes - 1, 'a') + "\xC3\xA9" + "tail";
    types::bound_stored_text(text);
    EXPECT_EQ(text, std::string(types::kMaxStoredTextBytes - 1, 'a'));

    std::optional<std::string> small = "ACME";
    types::bound_stored_text(small);
    EXPECT_EQ(small, "ACME");

    std::vector<std::string> list(1000, std::string(5000, 'k'));
    types::bound_stored_text(list);
    ASSERT_EQ(list.size(), types::kMaxStoredListItems);
    for (const auto& item : list) EXPECT_EQ(item.size(), types::kMaxStoredTextBytes);
}

}  // namespace
