// The one rule that makes a value fit its column: decimals first, right-most
// number first, rounded from the value given; then a marked cut.

#include <gtest/gtest.h>

#include "screen/fit_value.hpp"
#include "screen/text_columns.hpp"

namespace alert_monitor_tui {
namespace {

TEST(FitValue, ShortensByTheOneRule) {
    struct Case {
        const char* value;
        std::size_t cells;
        const char* fitted;
        const char* ascii;
    };
    const Case cases[] = {
        {"143.447K", 8, "143.447K", "143.447K"},  // fits: untouched
        {"143.447K", 7, "143.45K", "143.45K"},
        {"143.447K", 6, "143.4K", "143.4K"},  // rounded from the value, not from 143.45
        {"143.447K", 5, "143K", "143K"},
        {"476.197K", 6, "476.2K", "476.2K"},
        {"12.4M(13.34%)", 12, "12.4M(13.3%)", "12.4M(13.3%)"},
        {"12.4M(13.34%)", 11, "12.4M(13%)", "12.4M(13%)"},
        {"2.8B(32.09%)", 11, "2.8B(32.1%)", "2.8B(32.1%)"},
        {"12.4M(13.34%)", 8, "12M(13%)", "12M(13%)"},  // then the next number to the left
        {"12.4M(13.34%)", 7, "12M(13…", "12M(13~"},    // then a marked cut
        {"$9.99", 3, "$10", "$10"},                   // a carry
        {"$99.96", 5, "$100", "$100"},
        {"ABCDEFGH", 6, "ABCDE…", "ABCDE~"},
        {"1.5.7", 3, "1.6", "1.6"},  // the second point starts no number of its own
        {"Germany", 3, "Ge…", "Ge~"},
        {"日本語", 5, "日本…", "日本~"},
        {"日本語", 4, "日 …", "日 ~"},  // a wide character never straddles the cut
        {"USA", 1, "…", "~"},
        {"USA", 0, "", ""},
        {"", 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " in " + std::to_string(c.cells));
        EXPECT_EQ(fit_value(c.value, c.cells), c.fitted);
        EXPECT_EQ(fit_value(c.value, c.cells, false), c.ascii);
        EXPECT_LE(text::cells(fit_value(c.value, c.cells)), c.cells);
    }
}

}  // namespace
}  // namespace alert_monitor_tui
