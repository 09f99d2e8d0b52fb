// Symbol filters as typed, and the tier views a minimum tier leaves.

#include "alert_monitor_tui/screen/table_view.hpp"

#include <gtest/gtest.h>

#include "support/display_fixture.hpp"

namespace alert_monitor_tui {
namespace {

using types::QualityTier;

// Each row is parsed once and then checked three ways: the normalised text, the symbols that must
// match and those that must not.
TEST(SymbolFilter, ParsesWhatWasTypedAndMatchesInAnyCase) {
    struct Case {
        const char* typed;
        const char* text;  // "" when the filter is cleared
        std::vector<std::string> matching;
        std::vector<std::string> not_matching;
    };
    // Blanks and commas both separate entries, and empty entries vanish. Duplicates are dropped
    // after upper-casing, so "aapl AAPL nv* NV*" leaves "AAPL,NV*". A trailing star also matches
    // nothing more: "nv*" takes NV but not N.
    const Case cases[] = {
        {"aapl", "AAPL", {"AAPL", "aapl", "AaPl"}, {"AAP", "AAPLX", "XAAPL", ""}},
        {"nv*", "NV*", {"NV", "NVDA", "nvax"}, {"N", "ANVDA"}},
        {" AAPL,,nv* ,msft ", "AAPL,NV*,MSFT", {"AAPL", "NVDA", "MSFT"}, {"MSFTX", "TSLA"}},
        {"brk.b brk-a", "BRK.B,BRK-A", {"brk.b", "BRK-A"}, {"BRK", "BRKXB"}},
        {"aapl AAPL nv* NV*", "AAPL,NV*", {"AAPL"}, {}},
        {"*", "*", {"A", "ANY"}, {}},
        {"", "", {}, {}},
        {" , ,", "", {}, {}},
    };
    for (const auto& c : cases) {
        const auto filter = SymbolFilter::parse(c.typed);
        EXPECT_EQ(filter ? filter->text() : "", c.text) << c.typed;
        for (const auto& symbol : c.matching) {
            EXPECT_TRUE(filter && filter->matches(symbol)) << c.typed << " " << symbol;
        }
        for (const auto& symbol : c.not_matching) {
            // A missing filter would pass here too, so the text check above is what tells a
            // cleared filter from a parsed one.
            EXPECT_FALSE(filter && filter->matches(symbol)) << c.typed << " " << symbol;
        }
    }
}

TEST(TableView, CyclesOnlyThroughTiersThatNarrowTheAdmittedOnes) {
    struct Case {
        QualityTier min_tier;
        std::vector<std::string> texts;  // after each press of t
    };
    // A view that hides no admitted tier is skipped. With minimum B, "A+B" would show everything,
    // so the first press goes straight to "A"; with minimum A nothing is left to narrow.
    const Case cases[] = {
        {QualityTier::C, {"A+B", "A", "", "A+B"}},
        {QualityTier::B, {"A", "", "A"}},
        {QualityTier::A, {"", ""}},
    };
    const AlertBuffer empty(1);
    for (const auto& c : cases) {
        TableView view({}, c.min_tier);
        for (const auto& text : c.texts) {
            view.cycle_tiers(empty);
            EXPECT_EQ(view.tiers_text(), text) << types::to_string(c.min_tier);
            EXPECT_EQ(view.narrowed(), !text.empty());
        }
    }
}

}  // namespace
}  // namespace alert_monitor_tui
