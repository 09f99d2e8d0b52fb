// The main loop fed through its inbox, with a display whose frames are
// captured: what each input does, in the order inputs arrive.

#include "alert_monitor_tui/event_loop.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "support/display_fixture.hpp"

namespace alert_monitor_tui {
namespace {

namespace asio = boost::asio;
namespace ev = alert_monitor_core::event;
using testing::CapturedDisplay;
using testing::sample_row;

KeyEvent key(char32_t c) { return KeyEvent{KeyEvent::Kind::character, c, false}; }

types::NewsContext news_for(std::string symbol) {
    types::NewsContext news;
    news.symbol = std::move(symbol);
    news.has_breaking_news = true;
    news.keywords = {"FDA"};
    return news;
}

struct LoopRun {
    explicit LoopRun(DisplaySettings settings = {}) : d(settings), inbox(io.get_executor(), brenvalta_common::kUnbounded) {}

    // Feeds the inputs, runs the loop until it ends and returns how.
    LoopEnd run(std::vector<LoopInput> inputs) {
        for (auto& in : inputs) EXPECT_TRUE(inbox.try_send(std::move(in)));
        auto end = asio::co_spawn(io, run_loop(inbox, d.display), asio::use_future);
        io.run();
        return end.get();
    }

    std::size_t frames() const {
        return static_cast<std::size_t>(std::count_if(d.out.begin(), d.out.end(),
                                                      [](const std::string& s) { return s != "\x07"; }));
    }

    asio::io_context io;
    CapturedDisplay d;
    LoopInbox inbox;
};

LoopInput alert(std::string symbol, types::QualityTier tier = types::QualityTier::B) {
    return alert_monitor_core::AlertEvent{ev::Row{sample_row(std::move(symbol), tier)}};
}

TEST(EventLoop, HandlesInputsInArrivalOrderUntilAQuitKey) {
    DisplaySettings settings;
    settings.min_tier = types::QualityTier::B;
    LoopRun r(settings);
    const auto end = r.run({
        input::Tick{},                                      // frame 1
        alert("AAA"),                                       // frame 2
        alert("CCC", types::QualityTier::C),                // filtered: nothing
        LoopInput{alert_monitor_core::AlertEvent{ev::News{news_for("AAA")}}},  // frame 3
        LoopInput{alert_monitor_core::AlertEvent{ev::Connected{}}},            // nothing
        alert("BBB", types::QualityTier::A),                // bell, frame 4
        key(U'x'),                                          // not a quit key
        input::Resize{},                                    // frame 5
        key(U'q'),
        alert("LATE"),                                      // never handled
    });
    EXPECT_EQ(end, LoopEnd::quit_key);
    EXPECT_EQ(r.frames(), 5u);
    ASSERT_EQ(r.d.display.alerts().size(), 2u);
    EXPECT_EQ(r.d.display.alerts()[0].row.symbol, "BBB");
    EXPECT_TRUE(r.d.display.alerts()[1].row.has_breaking_news);
    EXPECT_EQ(std::count(r.d.out.begin(), r.d.out.end(), "\x07"), 1);
    const auto left = r.inbox.try_receive();
    ASSERT_TRUE(left.has_value()) << "the input after the quit key stays unhandled";
    EXPECT_EQ(left->index(), 0u);
}

TEST(EventLoop, EveryWayOutEndsTheLoop) {
    struct Case {
        const char* name;
        LoopInput last;
        LoopEnd end;
    };
    const Case cases[] = {
        {"q", key(U'q'), LoopEnd::quit_key},
        {"Q", key(U'Q'), LoopEnd::quit_key},
        {"Escape", KeyEvent{KeyEvent::Kind::escape, 0, false}, LoopEnd::quit_key},
        {"Ctrl+C", KeyEvent{KeyEvent::Kind::character, U'c', true}, LoopEnd::quit_key},
        {"signal", input::ShutdownRequested{}, LoopEnd::shutdown_signal},
        {"source ended", input::SourceEnded{}, LoopEnd::source_ended},
    };
    for (const auto& c : cases) {
        LoopRun r;
        EXPECT_EQ(r.run({alert("A"), c.last}), c.end) << c.name;
        EXPECT_EQ(r.d.display.alerts().size(), 1u) << c.name;
    }
}

TEST(EventLoop, AQuitKeyBehindABurstEndsTheLoopWithoutWaitingForMore) {
    LoopRun r;
    std::vector<LoopInput> inputs;
    for (int i = 0; i < 5000; ++i) inputs.push_back(alert("S" + std::to_string(i)));
    inputs.push_back(key(U'q'));
    EXPECT_EQ(r.run(std::move(inputs)), LoopEnd::quit_key);
    EXPECT_EQ(r.frames(), 5000u) << "every admitted alert gets its frame";
    EXPECT_EQ(r.d.display.alerts()[0].row.symbol, "S4999");
}

TEST(EventLoop, AClosedInboxCountsAsTheEndOfTheSource) {
    LoopRun r;
    r.inbox.close();
    EXPECT_EQ(r.run({}), LoopEnd::source_ended);
}

}  // namespace
}  // namespace alert_monitor_tui
