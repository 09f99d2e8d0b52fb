// The table laid out from its column list: the heading and the rows agree
// with the layout written out by hand.

#include <gtest/gtest.h>

#include "screen/columns.hpp"
#include "screen/text_columns.hpp"
#include "support/display_fixture.hpp"

namespace alert_monitor_tui {
namespace {

using testing::sample_row;

TEST(Columns, HeadingIsTheLayoutsTitlesWithAgeInPlaceOfBarTime) {
    EXPECT_EQ(frame::heading_titles(false),
              "(ALRT)      T SYMBOL    PRICE    MOVE%         VOLUME CTY       FLOAT    RS T  BARTIME NEWS        ");
    EXPECT_EQ(frame::heading_titles(true),
              "(ALRT)      T SYMBOL    PRICE    MOVE%         VOLUME CTY       FLOAT    RS T      AGE NEWS        ");
}

// Every value sits under its title: the cells before each column are the
// same in the heading and in a row whose values all fit.
TEST(Columns, EveryValueStartsUnderItsTitle) {
    auto row = sample_row("ABC", types::QualityTier::A);
    row.country = "US";
    row.float_display = "12.3M";
    const std::string text(frame::row_text(row).text());
    const std::string heading = frame::heading_titles(false);
    ASSERT_EQ(text::cells(text), 99u);
    std::size_t at = 0;
    for (const frame::Column& column : frame::table_columns()) {
        at += column.gap;
        EXPECT_EQ(heading.substr(at - column.gap, column.gap), std::string(column.gap, ' ')) << column.title;
        EXPECT_EQ(text.substr(at - column.gap, column.gap), std::string(column.gap, ' ')) << column.title;
        at += column.width;
    }
    EXPECT_EQ(at, 99u);
}

}  // namespace
}  // namespace alert_monitor_tui
