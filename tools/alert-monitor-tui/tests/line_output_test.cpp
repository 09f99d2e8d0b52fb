// The lines of line mode: what a person reads (text) and what a program
// reads back (JSON lines).

#include "alert_monitor_tui/screen/line_output.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "alert_monitor_core/rows/alert_row_json.hpp"
#include "screen/display_frame.hpp"
#include "support/display_fixture.hpp"
#include "types/json_reader.hpp"
#include "types/news.hpp"

namespace alert_monitor_tui {
namespace {

namespace ev = alert_monitor_core::event;
namespace state = alert_monitor_core::sources::state;
using alert_monitor_core::sources::SourceState;
using testing::sample_row;
using testing::visible;

// A quarter second past a whole one, so that the fraction has to show up in the received_at of the
// JSON line.
const types::Timestamp kReceived{testing::kBaseSeconds + 1, 250'000'000};

// The headline holds a raw escape byte. Text output has to replace it, while JSON has to carry it
// through unchanged, so both tests use the same news.
types::NewsContext breaking_news() {
    types::NewsContext news;
    news.symbol = "ABC";
    news.timestamp = {testing::kBaseSeconds, 0};
    news.has_breaking_news = true;
    news.articles.push_back({"wire", "1", "Acme wins \x1b[31mbig", {testing::kBaseSeconds, 0}, {"contract"}});
    news.lookback_minutes = 60;
    news.keywords = {"contract", "fda"};
    news.news_sentiment = 0.8f;
    return news;
}

TEST(LineOutput, TextIsTheRowAsTheTableDrawsItWithoutTheBox) {
    // The minimum tier is B, so the A row below is printed and the C row is not.
    const LineFormatter text(LineFormat::text, types::QualityTier::B, true);
    auto row = sample_row("ABC", types::QualityTier::A);
    row.has_breaking_news = true;
    row.breaking_news_keywords = {"FDA"};
    const auto line = text.line(ev::Row{row}, kReceived);
    ASSERT_TRUE(line);
    const std::string drawn = visible(frame::row_text(row).bytes());
    // The expected line is taken from the table's own drawing, so the two cannot drift apart. The
    // padding at the end is cut off: the index of the last non-space plus one is the length to
    // keep.
    EXPECT_EQ(*line, drawn.substr(0, drawn.find_last_not_of(' ') + 1) + "\n");
    EXPECT_EQ(line->find('\x1b'), std::string::npos);

    EXPECT_FALSE(text.line(ev::Row{sample_row("LOW", types::QualityTier::C)}, kReceived)) << "below the minimum tier";
    // Changes of the source's state, such as going live or finishing, are no lines of text output.
    EXPECT_FALSE(text.line(SourceState{state::Live{}}, kReceived));
    EXPECT_FALSE(text.line(SourceState{state::Finished{}}, kReceived));

    // Only the escape byte itself becomes U+FFFD; the "[31m" after it is harmless as plain
    // characters and stays.
    EXPECT_EQ(text.line(ev::News{breaking_news()}, kReceived), "NEWS ABC >> Acme wins \uFFFD[31mbig [contract,fda]\n");
    auto quiet = breaking_news();
    // The articles and keywords are still there, so it is the flag alone that decides between the
    // two forms.
    quiet.has_breaking_news = false;
    EXPECT_EQ(text.line(ev::News{quiet}, kReceived), "NEWS ABC - no breaking news\n");

    const LineFormatter ascii(LineFormat::text, types::QualityTier::C, false);
    auto wide = sample_row("日本", types::QualityTier::B);
    EXPECT_NE(ascii.line(ev::Row{wide}, kReceived)->find(" H ??     "), std::string::npos);
}

TEST(LineOutput, JsonLinesReadBackAsTheRowAndTheNews) {
    const LineFormatter jsonl(LineFormat::jsonl, types::QualityTier::C, true);
    // The quote, the backslash, and the newline and escape in the company name all need escaping
    // in JSON; each must come back as it was.
    auto row = sample_row("A\"B\\C", types::QualityTier::B);
    row.company_name = "Ünïcödé\n\x1b Corp";
    row.bar_timestamp = types::LocalDateTime{{testing::kBaseSeconds - 60, 0}, 3600};
    row.reverse_split_date = types::Timestamp{testing::kBaseSeconds - 86400, 0};
    // Widened to double, 0.7f is about 0.699999988. The check for "0.7," with its comma makes sure
    // that the short form is written and no further digits follow.
    row.news_sentiment = 0.7f;
    row.breaking_news_keywords = {"a", "b"};
    const auto line = jsonl.line(ev::Row{row}, kReceived);
    ASSERT_TRUE(line);
    ASSERT_EQ(line->back(), '\n');
    // The company name contains a newline, which would split the record in two if it were written
    // raw. The first newline found must thus be the one that ends the line.
    EXPECT_EQ(line->find('\n'), line->size() - 1) << "one line";
    EXPECT_NE(line->find(R"("received_at":"2026-01-05T14:30:01.250000Z")"), std::string::npos) << *line;
    EXPECT_NE(line->find(R"("news_sentiment":0.7,)"), std::string::npos) << *line;

    auto back = alert_monitor_core::alert_row_from_json(*line);  // received_at is a key rows do not know
    ASSERT_TRUE(back) << back.error().message << "\n" << *line;
    EXPECT_EQ(back->symbol, row.symbol);
    EXPECT_EQ(back->company_name, row.company_name);
    EXPECT_EQ(back->timestamp.instant, row.timestamp.instant);
    EXPECT_EQ(back->bar_timestamp->instant, row.bar_timestamp->instant);
    EXPECT_EQ(back->reverse_split_date, row.reverse_split_date);
    EXPECT_EQ(back->tier, row.tier);
    EXPECT_EQ(back->price, row.price);
    EXPECT_EQ(back->breaking_news_keywords, row.breaking_news_keywords);
    EXPECT_FALSE(back->country);

    const auto news = jsonl.line(ev::News{breaking_news()}, kReceived);
    ASSERT_TRUE(news);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    // News is wrapped in a "news" object, which tells it apart from a row, whose fields are at the
    // top level.
    EXPECT_EQ(news->rfind(R"({"news":{"symbol":"ABC",)", 0), 0u) << *news;
    types::json::Reader reader(*news);
    bool read_news = false;
    ASSERT_TRUE(reader.begin_object());
    std::string_view key;
    bool done = false;
    // Walks the keys of the outer object. The index tells the reader whether it is at the first
    // key, and the loop ends on done or on a read error.
    for (std::size_t i = 0; reader.next_key(i, key, done) && !done; ++i) {
        if (key == "news") {
            types::NewsContext parsed;
            ASSERT_TRUE(types::json::read(reader, parsed));
            EXPECT_EQ(parsed.articles.at(0).headline, "Acme wins \x1b[31mbig");
            EXPECT_EQ(parsed.keywords, breaking_news().keywords);
            read_news = true;
        } else {
            // The value of any other key has to be consumed, or the reader would not stand at the
            // next key.
            ASSERT_TRUE(reader.skip_value());
        }
    }
    // Without this the test would pass even if the loop ended early and never met the news.
    EXPECT_TRUE(read_news);
}

// The broker road: the row built from the evaluated alert.
TEST(LineOutput, EvaluatedAlertsBecomeTheirRow) {
    // A file that cannot be opened leaves the body empty, and the test then stops at the parse
    // assertion below.
    std::ifstream file(std::string(TEST_SOURCE_DIR) + "/../../../fuzz/corpus/evaluated_alert.json");
    std::stringstream body;
    body << file.rdbuf();
    auto alert = types::EvaluatedAlert::from_json_bytes(body.str());
    ASSERT_TRUE(alert) << alert.error().message;
    const auto row = alert_monitor_core::AlertRow::from_evaluated(*alert);
    const LineFormatter jsonl(LineFormat::jsonl, types::QualityTier::C, true);
    const auto line = jsonl.line(ev::Row{row}, kReceived);
    ASSERT_TRUE(line);
    auto back = alert_monitor_core::alert_row_from_json(*line);
    ASSERT_TRUE(back) << *line;
    EXPECT_EQ(back->symbol, row.symbol);
    EXPECT_EQ(back->alert_type_display, row.alert_type_display);
    EXPECT_EQ(back->volume_display, row.volume_display);
}

}  // namespace
}  // namespace alert_monitor_tui
