// Editing the symbol filter prompt key by key.

#include "alert_monitor_tui/input/filter_prompt.hpp"

#include <gtest/gtest.h>

namespace alert_monitor_tui {
namespace {

using Kind = KeyEvent::Kind;
using Outcome = FilterPrompt::Outcome;

// A key that carries no text: the character is 0 and the last field false. That last field is the
// one the ctrl case sets to true.
KeyEvent key(Kind kind) { return {kind, 0, false}; }

// Each character typed as one key.
std::vector<KeyEvent> typed(std::u32string_view text) {
    std::vector<KeyEvent> keys;
    for (const char32_t c : text) keys.push_back({Kind::character, c, false});
    return keys;
}

// The left side is taken by value, so a chain such as typed(...) + keys + typed(...) keeps the
// keys in the order they are written.
std::vector<KeyEvent> operator+(std::vector<KeyEvent> a, const std::vector<KeyEvent>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(FilterPrompt, EditsTheLineAndEndsOnEnterOrEscape) {
    struct Case {
        const char* name;
        std::vector<KeyEvent> keys;
        std::string text;
        std::size_t cursor;
        Outcome outcome;  // of the last key
    };
    // Cursor positions count from 0, before the first character. In "left then insert", APL leaves
    // the cursor at 3, two lefts bring it to 1, and the typed A goes in there, giving AAPL with
    // the cursor at 2. In the filter characters case the eight that survive are A, B, C, 2, J, x,
    // the point and the hyphen.
    const Case cases[] = {
        {"typing", typed(U"aapl, NV*"), "aapl, NV*", 9, Outcome::editing},
        {"enter applies", typed(U"AAPL") + std::vector{key(Kind::enter)}, "AAPL", 4, Outcome::applied},
        {"empty enter applies nothing", {key(Kind::enter)}, "", 0, Outcome::applied},
        {"escape cancels", typed(U"AA") + std::vector{key(Kind::escape)}, "AA", 2, Outcome::cancelled},
        {"backspace removes before the cursor", typed(U"AAPX") + std::vector{key(Kind::backspace)}, "AAP", 3,
         Outcome::editing},
        {"backspace at the start does nothing", {key(Kind::backspace)}, "", 0, Outcome::editing},
        {"left then insert", typed(U"APL") + std::vector{key(Kind::left), key(Kind::left)} + typed(U"A"), "AAPL", 2,
         Outcome::editing},
        {"left stops at the start, right at the end",
         typed(U"AB") + std::vector{key(Kind::left), key(Kind::left), key(Kind::left), key(Kind::right),
                                    key(Kind::right), key(Kind::right)},
         "AB", 2, Outcome::editing},
        {"home, delete, end",
         typed(U"XAAPL") + std::vector{key(Kind::home), key(Kind::delete_key), key(Kind::end)}, "AAPL", 4,
         Outcome::editing},
        {"delete at the end does nothing", typed(U"A") + std::vector{key(Kind::delete_key)}, "A", 1,
         Outcome::editing},
        {"up, down and paging keys do nothing",
         typed(U"A") + std::vector{key(Kind::up), key(Kind::down), key(Kind::page_up), key(Kind::page_down)}, "A", 1,
         Outcome::editing},
        {"only filter characters are text", typed(U"A;B\"C\x1b[2J\u00e9_x/?.-"), "ABC2Jx.-", 8, Outcome::editing},
        {"ctrl letters are not text", {{Kind::character, U'a', true}, key(Kind::other)}, "", 0, Outcome::editing},
        {"q and space are text in the prompt", typed(U"q Q"), "q Q", 3, Outcome::editing},
    };
    for (const auto& c : cases) {
        FilterPrompt prompt;
        Outcome outcome = Outcome::editing;
        // Each result overwrites the one before, so the outcome compared below is that of the
        // final key, while text and cursor are the sum of all keys.
        for (const auto& k : c.keys) outcome = prompt.handle(k);
        EXPECT_EQ(prompt.text(), c.text) << c.name;
        EXPECT_EQ(prompt.cursor(), c.cursor) << c.name;
        EXPECT_EQ(outcome, c.outcome) << c.name;
    }
}

TEST(FilterPrompt, RefusesVisiblyBeyondItsLimitAndOutsideItsSet) {
    FilterPrompt prompt;
    // Of the 130 keys the first 128 fill the line and the last two are refused, so the refusal is
    // still standing when it is read.
    for (const auto& k : typed(std::u32string(130, U'A'))) prompt.handle(k);
    EXPECT_EQ(prompt.text(), std::string(128, 'A'));
    EXPECT_EQ(prompt.refusal(), "refused: 128 characters at most");
    // Besides clearing the refusal, this puts the cursor at 0, where the next two inserts are
    // tried.
    prompt.handle(key(Kind::home));
    EXPECT_EQ(prompt.refusal(), "") << "said until the next key";
    prompt.handle({Kind::character, U'B', false});
    EXPECT_EQ(prompt.text(), std::string(128, 'A')) << "a full line takes nothing in the middle either";
    EXPECT_NE(prompt.refusal(), "");
    // Deleting the first A leaves 127 characters, so the B that was just refused now fits at the
    // front and the line is full again at 128.
    prompt.handle(key(Kind::delete_key));
    prompt.handle({Kind::character, U'B', false});
    EXPECT_EQ(prompt.text(), "B" + std::string(127, 'A'));
    EXPECT_EQ(prompt.refusal(), "");

    FilterPrompt symbols;
    // The semicolon has to come last: a further accepted key would clear the refusal checked
    // below.
    for (const auto& k : typed(U"AMD;")) symbols.handle(k);
    EXPECT_EQ(symbols.text(), "AMD");
    EXPECT_EQ(symbols.refusal(), "refused: only A-Z 0-9 . - * , and blanks");
}

TEST(FilterPrompt, OpensWithTheFilterInForceAndTheCursorAtItsEnd) {
    FilterPrompt prompt("AAPL,NV*");
    // AAPL,NV* has eight characters, so the keys typed next extend the filter instead of going in
    // front of it.
    EXPECT_EQ(prompt.cursor(), 8u);
    for (const auto& k : typed(U",AMD")) prompt.handle(k);
    EXPECT_EQ(prompt.text(), "AAPL,NV*,AMD");
}

}  // namespace
}  // namespace alert_monitor_tui
