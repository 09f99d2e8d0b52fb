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

    // Feeds the inputs one at a time, each handled before the next arrives;
    // the loop runs until it ends and tells how.
    LoopEnd run_one_by_one(std::vector<LoopInput> inputs) {
        auto end = asio::co_spawn(io, run_loop(inbox, d.display), asio::use_future);
        for (auto& in : inputs) {
            EXPECT_TRUE(inbox.try_send(std::move(in)));
            io.restart();
            io.poll();
            if (end.wait_for(std::chrono::seconds(0)) == std::future_status::ready) break;
        }
        return end.get();
    }

    // Queues all the inputs at once, runs the loop until it ends and tells how.
    LoopEnd run(std::vector<LoopInput> inputs, std::function<void()> suspend = {}) {
        for (auto& in : inputs) EXPECT_TRUE(inbox.try_send(std::move(in)));
        auto end = asio::co_spawn(io, run_loop(inbox, d.display, std::move(suspend)), asio::use_future);
        io.restart();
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
    const auto end = r.run_one_by_one({
        input::Tick{},                                      // frame 1
        alert("AAA"),                                       // frame 2
        alert("CCC", types::QualityTier::C),                // filtered: nothing
        LoopInput{alert_monitor_core::AlertEvent{ev::News{news_for("AAA")}}},  // frame 3
        LoopInput{alert_monitor_core::AlertEvent{ev::Connected{}}},            // nothing
        alert("BBB", types::QualityTier::A),                // bell, frame 4
        key(U'x'),                                          // not a quit key
        input::Resize{},                                    // frame 5
        key(U'q'),
    });
    EXPECT_EQ(end, LoopEnd::quit_key);
    EXPECT_EQ(r.frames(), 5u);
    ASSERT_EQ(r.d.display.alerts().size(), 2u);
    EXPECT_EQ(r.d.display.alerts()[0].row.symbol, "BBB");
    EXPECT_TRUE(r.d.display.alerts()[1].row.has_breaking_news);
    EXPECT_EQ(std::count(r.d.out.begin(), r.d.out.end(), "\x07"), 1);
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

TEST(EventLoop, AWaitingBurstIsDrawnInBatchesAndAQuitKeyBehindItEndsTheLoop) {
    LoopRun r;
    std::vector<LoopInput> inputs;
    for (int i = 0; i < 5000; ++i) inputs.push_back(alert("S" + std::to_string(i), types::QualityTier::A));
    inputs.push_back(key(U'q'));
    inputs.push_back(alert("LATE"));
    EXPECT_EQ(r.run(std::move(inputs)), LoopEnd::quit_key);
    // One frame per batch, each the newest state; every bell still rings.
    EXPECT_EQ(r.frames(), (5001 + kBatchLimit - 1) / kBatchLimit);
    EXPECT_EQ(std::count(r.d.out.begin(), r.d.out.end(), "\x07"), 5000);
    EXPECT_NE(testing::visible(r.d.out.back()).find("S4999"), std::string::npos);
    const auto left = r.inbox.try_receive();
    ASSERT_TRUE(left.has_value()) << "the input after the quit key stays unhandled";
    EXPECT_EQ(left->index(), 0u);
}

KeyEvent nav(KeyEvent::Kind kind) { return KeyEvent{kind, 0, false}; }

// The footer and the symbols of the rows in the last frame drawn.
struct Screen {
    std::string footer;
    std::vector<std::string> symbols;
};

Screen last_screen(const CapturedDisplay& d) {
    const auto lines = testing::frame_lines(d.out.back());
    Screen screen;
    screen.footer = testing::visible(lines.back());
    for (std::size_t i = 3; i + 1 < lines.size(); ++i) {
        const std::string text = testing::visible(lines[i]);
        // "│ (14:30:00)  H SYMBOL ...": the symbol starts at column 16.
        const auto symbol = text.substr(text.find(')') + 5, 6);
        if (symbol.find_first_not_of(' ') != std::string::npos) screen.symbols.push_back(symbol.substr(0, symbol.find(' ')));
    }
    return screen;
}

TEST(EventLoop, PauseAndScrollKeepTheViewInsideTheBufferAndResume) {
    using Kind = KeyEvent::Kind;
    DisplaySettings settings;
    settings.max_alerts = 10;
    settings.display_lines = 3;
    settings.display_mode = alert_monitor_core::DisplayMode::compact;
    LoopRun r(settings);
    std::vector<LoopInput> burst;
    for (int i = 0; i < 10; ++i) burst.push_back(alert("S" + std::to_string(i)));
    burst.push_back(key(U'q'));
    r.run(std::move(burst));

    struct Step {
        const char* name;
        std::vector<LoopInput> inputs;
        std::size_t first;
        std::string footer;  // a part of it
        std::vector<std::string> symbols;
    };
    const Step steps[] = {
        {"newer at the top is a no-op but pauses", {nav(Kind::up)}, 0, "PAUSED rows 1-3 of 10 - 0 new - space resumes",
         {"S9", "S8", "S7"}},
        {"one row older", {nav(Kind::down)}, 1, "PAUSED rows 2-4 of 10 - 0 new", {"S8", "S7", "S6"}},
        {"a page older", {nav(Kind::page_down)}, 4, "rows 5-7 of 10", {"S5", "S4", "S3"}},
        {"pages stop at the oldest", {nav(Kind::page_down), nav(Kind::page_down)}, 7, "rows 8-10 of 10",
         {"S2", "S1", "S0"}},
        {"older than the oldest stays", {nav(Kind::down)}, 7, "rows 8-10 of 10", {"S2", "S1", "S0"}},
        {"a page newer", {nav(Kind::page_up)}, 4, "rows 5-7 of 10", {"S5", "S4", "S3"}},
        {"new alerts leave the rows in place", {alert("N1"), alert("N2")}, 6, "rows 7-9 of 10 - 2 new",
         {"S5", "S4", "S3"}},
        // S1 and S0 made room for N1 and N2.
        {"home goes to the oldest still buffered", {nav(Kind::home)}, 7, "rows 8-10 of 10 - 2 new", {"S4", "S3", "S2"}},
        {"the oldest dropping off keeps the view at the end", {alert("N3")}, 7, "rows 8-10 of 10 - 3 new",
         {"S5", "S4", "S3"}},
        {"space resumes", {key(U' ')}, 0, "10 alerts (compact) - q", {"N3", "N2", "N1"}},
        {"space pauses", {key(U' '), alert("N4")}, 1, "rows 2-4 of 10 - 1 new", {"N3", "N2", "N1"}},
        {"end returns to live", {nav(Kind::end)}, 0, "10 alerts (compact) - q", {"N4", "N3", "N2"}},
        {"page up while live pauses at the newest", {nav(Kind::page_up)}, 0, "rows 1-3 of 10 - 0 new",
         {"N4", "N3", "N2"}},
        {"unknown keys change nothing", {LoopInput{KeyEvent{}}, key(U'x')}, 0, "rows 1-3 of 10 - 0 new",
         {"N4", "N3", "N2"}},
    };
    for (const auto& step : steps) {
        std::vector<LoopInput> inputs = step.inputs;
        inputs.push_back(input::Tick{});
        inputs.push_back(key(U'q'));
        EXPECT_EQ(r.run(std::move(inputs)), LoopEnd::quit_key) << step.name;
        EXPECT_EQ(r.d.display.first_row(), step.first) << step.name;
        const Screen screen = last_screen(r.d);
        EXPECT_NE(screen.footer.find(step.footer), std::string::npos) << step.name << ": " << screen.footer;
        EXPECT_EQ(screen.symbols, step.symbols) << step.name;
    }
}

TEST(EventLoop, PausingWithFewerAlertsThanRows) {
    LoopRun r;
    r.run({key(U' '), input::Tick{}, key(U'q')});
    EXPECT_NE(last_screen(r.d).footer.find(" PAUSED rows 0-0 of 0 - 0 new - space resumes "), std::string::npos);
    r.run({alert("A"), LoopInput{KeyEvent{KeyEvent::Kind::home, 0, false}}, input::Tick{}, key(U'q')});
    EXPECT_EQ(r.d.display.first_row(), 0u);
    EXPECT_NE(last_screen(r.d).footer.find(" PAUSED rows 1-1 of 1 - 1 new - space resumes "), std::string::npos);
}

TEST(EventLoop, CtrlZAndSigtstpSuspendAndTheLoopGoesOn) {
    LoopRun r;
    int suspended = 0;
    const KeyEvent ctrl_z{KeyEvent::Kind::character, U'z', true};
    EXPECT_EQ(r.run({alert("A"), ctrl_z, input::SuspendRequested{}, key(U'z'), alert("B"), key(U'q')},
                    [&] { ++suspended; }),
              LoopEnd::quit_key);
    EXPECT_EQ(suspended, 2) << "a plain z does nothing";
    EXPECT_EQ(r.d.display.alerts().size(), 2u);
}

TEST(EventLoop, AClosedInboxCountsAsTheEndOfTheSource) {
    LoopRun r;
    r.inbox.close();
    EXPECT_EQ(r.run({}), LoopEnd::source_ended);
}

}  // namespace
}  // namespace alert_monitor_tui
