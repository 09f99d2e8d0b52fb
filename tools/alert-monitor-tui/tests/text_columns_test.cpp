// Cells of characters and of texts, and the cuts and pads built on them.

#include "screen/text_columns.hpp"

#include <gtest/gtest.h>

namespace alert_monitor_tui::text {
namespace {

TEST(CellWidth, OneFunctionForEveryClass) {
    struct Case {
        const char* name;
        char32_t c;
        int cells;
    };
    // Width depends on the code point alone, so marks and joiners that draw nothing by themselves
    // take 0 cells. The heart is 1 cell here, and only a following variation selector widens it,
    // which the test of whole texts covers.
    const Case cases[] = {
        {"ASCII letter", U'A', 1},
        {"blank", U' ', 1},
        {"Latin-1 letter", U'é', 1},
        {"replacement character", U'\uFFFD', 1},
        {"CJK ideograph", U'日', 2},
        {"Hiragana", U'の', 2},
        {"Hangul syllable", U'한', 2},
        {"full-width letter", U'Ａ', 2},
        {"ideographic space", U'\u3000', 2},
        {"emoji", U'\U0001F600', 2},
        {"combining acute accent", U'\u0301', 0},
        {"zero-width space", U'\u200B', 0},
        {"zero-width joiner", U'\u200D', 0},
        {"variation selector 16", U'\uFE0F', 0},
        {"heavy black heart (text style by default)", U'\u2764', 1},
    };
    for (const auto& c : cases) EXPECT_EQ(cell_width(c.c), c.cells) << c.name;
}

TEST(CellWidth, TextsCountEveryCodePointOfASequence) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t cells;
    };
    // The broken byte 0xFF counts one cell, so the last row is 1 + 1 + 1. Its literal is split in
    // two because "\xffb" would be read as a single hex escape.
    const Case cases[] = {
        {"ASCII", "ABC", 3},
        {"CJK", "日本語", 6},
        {"mixed", "A日B", 4},
        {"full-width keyword", "ＦＤＡ", 6},
        {"decomposed accents", "e\u0301e\u0301", 2},
        {"precomposed accents", "éé", 2},
        // Joined emoji count one by one: 2 + 0 + 2 + 0 + 2.
        {"ZWJ family", "\U0001F468\u200D\U0001F469\u200D\U0001F467", 6},
        // A one-cell symbol made an emoji takes two.
        {"heart with VS16", "\u2764\uFE0F", 2},
        {"VS16 after a wide emoji adds nothing", "\U0001F600\uFE0F", 2},
        {"fault in the UTF-8", "a\xff" "b", 3},
    };
    for (const auto& c : cases) EXPECT_EQ(cells(c.text), c.cells) << c.name;
}

TEST(CellCuts, WideCharactersNeverStraddleTheEdge) {
    struct Case {
        std::string text;
        std::size_t n;
        std::string kept;
        bool straddled;
    };
    // In 5 cells, "日本語" keeps two characters (4 cells); the third would end at cell 6, so it is
    // left out and reported as straddling. The heart in 1 cell loses its selector instead, and as
    // it then fills the cell exactly, nothing straddles.
    const Case cases[] = {
        {"ABCDEF", 3, "ABC", false},
        {"AB", 5, "AB", false},
        {"日本語", 4, "日本", false},
        {"日本語", 5, "日本", true},
        {"A日", 2, "A", true},
        {"e\u0301x", 1, "e\u0301", false},  // the accent stays with its letter
        {"\u2764\uFE0F", 1, "\u2764", false},
        {"", 3, "", false},
    };
    for (const auto& c : cases) {
        const Cut cut = first_cells(c.text, c.n);
        EXPECT_EQ(cut.kept, c.kept) << c.text << " in " << c.n;
        EXPECT_EQ(cut.straddled, c.straddled) << c.text << " in " << c.n;
        std::string out;
        append_first_cells(out, c.text, c.n);
        // The appended form puts a blank where the straddler was: "日本語" in 5 gives 4 cells and a
        // blank. Text shorter than the cut is not padded, hence the minimum.
        EXPECT_EQ(cells(out), std::min(c.n, cells(c.text))) << "a cut fills exactly its cells: " << out;
    }
}

TEST(CellCuts, EllipsizeAndPadCountCells) {
    // The second argument is the widest text left whole, the third the cells kept before the dots.
    // Six cells fit in 6; seven become 3 kept and 3 dots.
    EXPECT_EQ(ellipsize("abcdef", 6, 3), "abcdef");
    EXPECT_EQ(ellipsize("abcdefg", 6, 3), "abc...");
    EXPECT_EQ(ellipsize("日本語です", 8, 5), "日本 ...");  // 10 cells: 5 kept, the straddler a blank
    EXPECT_EQ(ellipsize("日本語", 6, 3), "日本語");

    std::string left, right;
    append_left(left, "日本", 6);
    append_right(right, "日本", 6);
    EXPECT_EQ(left, "日本  ");
    EXPECT_EQ(right, "  日本");
    std::string accent;
    // The accent takes no cell, so two blanks are needed although the text is already three bytes
    // long.
    append_left(accent, "e\u0301", 3);
    EXPECT_EQ(accent, "e\u0301  ");
}

}  // namespace
}  // namespace alert_monitor_tui::text
