#include "alert_monitor_core/notify/command_template.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alert_monitor_core/rows/alert_row.hpp"

namespace alert_monitor_core::notify {
namespace {

using Args = std::vector<std::string>;

AlertRow row_with(std::string symbol, std::string headline) {
    AlertRow row;
    row.symbol = std::move(symbol);
    row.tier = types::QualityTier::A;
    row.alert_type_display = "HOD Break";
    row.price = 12.5;
    row.move_percent = 4.17;
    row.company_name = "Acme Corp";
    row.news_headline = std::move(headline);
    return row;
}

Args expand(const Args& command, const PlaceholderValues& values) {
    auto parsed = CommandTemplate::parse(command);
    EXPECT_TRUE(parsed) << parsed.error();
    return parsed ? parsed->expand(values) : Args{};
}

TEST(CommandTemplate, ValuesGoInsideTheirArgumentAndNeverAddOne) {
    const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD
    struct Case {
        const char* name;
        AlertRow row;
        Args command;
        Args expected;
    };
    const std::vector<Case> cases{
        {"every placeholder",
         row_with("ACME", "Acme wins"),
         {"notify-send", "{symbol} {type} tier {tier}", "{price} {move} {company}: {headline}"},
         {"notify-send", "ACME HOD Break tier A", "$12.50 +4.17% Acme Corp: Acme wins"}},
        {"shell syntax stays text",
         row_with("; rm -rf ~", "$(reboot) `id` && x | y"),
         {"prog", "{symbol}", "{headline}"},
         {"prog", "; rm -rf ~", "$(reboot) `id` && x | y"}},
        {"newlines and escape sequences become U+FFFD",
         row_with("A\nB", "one\r\ntwo\x1b[2J\x07\xC2\x9B"),
         {"prog", "<{symbol}>", "{headline}"},
         {"prog", "<A" + replacement + "B>",
          "one" + replacement + replacement + "two" + replacement + "[2J" + replacement + replacement}},
        {"braces doubled are literal",
         row_with("ACME", ""),
         {"prog", "{{symbol}} }} {symbol}", "{headline}"},
         {"prog", "{symbol} } ACME", ""}},
        {"the program is taken as written",
         row_with("ACME", ""),
         {"/opt/{symbol}/bin"},
         {"/opt/{symbol}/bin"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expand(c.command, values_of(c.row)), c.expected) << c.name;
    }
}

TEST(CommandTemplate, SummaryFillsOnlyTheSymbol) {
    EXPECT_EQ(expand({"prog", "{symbol}", "[{tier}{type}{price}{move}{company}{headline}{time}]"}, summary_values(44)),
              (Args{"prog", "44 more alerts", "[]"}));
}

TEST(CommandTemplate, TimeIsTheAlertsLocalClockTime) {
    AlertRow row;
    row.timestamp = types::LocalDateTime{types::Timestamp{1'767'623'405, 0}, -5 * 3600};  // 14:30:05Z
    EXPECT_EQ(values_of(row)[static_cast<std::size_t>(Placeholder::time)], "09:30:05");
}

TEST(CommandTemplate, FaultsAreRefused) {
    struct Case {
        Args command;
        const char* error;
    };
    const std::vector<Case> cases{
        {{}, "the command is empty"},
        {{""}, "the program name is empty"},
        {{"prog", "{sym}"}, "unknown placeholder `{sym}`"},
        {{"prog", "{}"}, "unknown placeholder `{}`"},
        {{"prog", "{Symbol}"}, "unknown placeholder `{Symbol}`"},
        {{"prog", "x {symbol"}, "unclosed placeholder in argument 1"},
        {{"prog", std::string("a\0b", 3)}, "argument 1 holds a NUL character"},
        {Args(65, "x"), "more than 64 arguments"},
        {{"prog", std::string(4097, 'x')}, "argument 1 is longer than 4096 bytes"},
    };
    for (const auto& c : cases) {
        auto parsed = CommandTemplate::parse(c.command);
        ASSERT_FALSE(parsed) << c.error;
        EXPECT_EQ(parsed.error(), c.error);
    }
}

}  // namespace
}  // namespace alert_monitor_core::notify
