// The main loop fed through its inbox, with a display whose frames are
// captured: what each input does, in the order inputs arrive.

#include "alert_monitor_tui/run/event_loop.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "support/display_fixture.hpp"

namespace alert_monitor_tui {
namespace {

namespace asio = boost::asio;
namespace ev = alert_monitor_core::event;
namespace state = alert_monitor_core::sources::state;
using alert_monitor_core::sources::SourceEvent;
using alert_monitor_core::sources::SourceState;
using testing::CapturedDisplay;
using testing::sample_row;

// A typed character without Ctrl; the last member is the Ctrl flag.
KeyEvent key(char32_t c) { return KeyEvent{KeyEvent::Kind::character, c, false}; }

types::NewsContext news_for(std::string symbol) {
    types::NewsContext news;
    news.symbol = std::move(symbol);
    news.has_breaking_news = true;
    news.keywords = {"FDA"};
    return news;
}

// Runs the real loop against a captured display on a private io_context. The display and the inbox
// outlive a single run, so a test can call run() several times and carry on from the state the
// last one left. The inbox is built from the executor of `io`, which therefore has to be declared
// before it.
struct LoopRun {
    explicit LoopRun(DisplaySettings settings = {}) : d(settings), inbox(io.get_executor(), runtime::kUnbounded) {}

    // Feeds the inputs one at a time, each handled before the next arrives;
    // the loop runs until it ends and tells how.
    LoopEnd run_one_by_one(std::vector<LoopInput> inputs) {
        // Spawning only schedules the loop; it starts inside the first poll() below. The future
        // holds its result.
        auto end = asio::co_spawn(io, run_loop(inbox, d.display), asio::use_future);
        for (auto& in : inputs) {
            EXPECT_TRUE(inbox.try_send(std::move(in)));
            // A context that ran out of work stays stopped, and poll() would then return without
            // doing anything until it is restarted.
            io.restart();
            // Runs what is ready and returns without blocking, so the loop has dealt with this
            // input before the next one is sent. That rules out batching, and each input gets its
            // own frame.
            io.poll();
            if (end.wait_for(std::chrono::seconds(0)) == std::future_status::ready) break;
        }
        // Nothing drives the context any more at this point, so the inputs must include one that
        // ends the loop or this waits forever.
        return end.get();
    }

    // Queues all the inputs at once, runs the loop until it ends and tells how.
    LoopEnd run(std::vector<LoopInput> inputs, std::function<void()> suspend = {}, std::function<void()> reload = {}) {
        // The inputs are in the inbox before the loop starts, so it finds them waiting together
        // and draws them in batches. One of them has to end the loop.
        for (auto& in : inputs) EXPECT_TRUE(inbox.try_send(std::move(in)));
        auto end = asio::co_spawn(io, run_loop(inbox, d.display, std::move(suspend), std::move(reload)),
                                  asio::use_future);
        io.restart();
        io.run();
        return end.get();
    }

    // Counts whatever was written to output except the bell. That equals the number of frames
    // because these tests neither print the header nor clear the region.
    std::size_t frames() const {
        return static_cast<std::size_t>(std::count_if(d.out.begin(), d.out.end(),
                                                      [](const std::string& s) { return s != "\x07"; }));
    }

    asio::io_context io;
    CapturedDisplay d;
    LoopInbox inbox;
};

// The default tier B does not ring by itself. Tests that want the bell pass tier A or use a
// watched symbol.
LoopInput alert(std::string symbol, types::QualityTier tier = types::QualityTier::B) {
    return SourceEvent{ev::Row{sample_row(std::move(symbol), tier)}};
}

TEST(EventLoop, HandlesInputsInArrivalOrderUntilAQuitKey) {
    DisplaySettings settings;
    settings.min_tier = types::QualityTier::B;
    LoopRun r(settings);
    // Fed one at a time, because inputs queued together would share a frame and the count of 5
    // below could not tell which of them draw.
    const auto end = r.run_one_by_one({
        input::Tick{},                                      // frame 1
        alert("AAA"),                                       // frame 2
        alert("CCC", types::QualityTier::C),                // filtered: nothing
        LoopInput{SourceEvent{ev::News{news_for("AAA")}}},  // frame 3
        LoopInput{SourceEvent{SourceState{state::Live{"h:5672"}}}},  // live already: nothing to draw
        alert("BBB", types::QualityTier::A),                // bell, frame 4
        key(U'x'),                                          // not a quit key
        input::Resize{},                                    // frame 5
        key(U'q'),
    });
    EXPECT_EQ(end, LoopEnd::quit_key);
    EXPECT_EQ(r.frames(), 5u);
    ASSERT_EQ(r.d.display.alerts().size(), 2u);
    // Index 0 is the newest alert. CCC is below the minimum tier and never entered the buffer, so
    // AAA is next, and the news was attached to it.
    EXPECT_EQ(r.d.display.alerts()[0].row->symbol, "BBB");
    EXPECT_TRUE(r.d.display.alerts()[1].row->has_breaking_news);
    EXPECT_EQ(std::count(r.d.out.begin(), r.d.out.end(), "\x07"), 1);
}

// Each case queues an alert ahead of the input that ends the loop. The alert must have been
// handled, and the result must say which way out was taken.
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
    // Tier A, so each of the 5000 alerts would ring if it were handled alone.
    for (int i = 0; i < 5000; ++i) inputs.push_back(alert("S" + std::to_string(i), types::QualityTier::A));
    inputs.push_back(key(U'q'));
    // Behind the quit key, to show that the loop stops reading there even if the batch has room
    // left.
    inputs.push_back(alert("LATE"));
    EXPECT_EQ(r.run(std::move(inputs)), LoopEnd::quit_key);
    // One frame per batch, each the newest state; the burst rings once.
    EXPECT_EQ(r.frames(), (5001 + kBatchLimit - 1) / kBatchLimit);
    EXPECT_EQ(std::count(r.d.out.begin(), r.d.out.end(), "\x07"), 1);
    // The batch that contains the quit key is still drawn before the loop ends, so the last frame
    // has the newest alert.
    EXPECT_NE(testing::visible(r.d.out.back()).find("S4999"), std::string::npos);
    const auto left = r.inbox.try_receive();
    ASSERT_TRUE(left.has_value()) << "the input after the quit key stays unhandled";
    // Index 0 is the alternative for source events, here the alert LATE.
    EXPECT_EQ(left->index(), 0u);
}

// A key that carries no character, such as an arrow, Home or Backspace.
KeyEvent nav(KeyEvent::Kind kind) { return KeyEvent{kind, 0, false}; }

// `n` Backspaces.
std::vector<LoopInput> erased(std::size_t n) { return std::vector<LoopInput>(n, nav(KeyEvent::Kind::backspace)); }

// The footer and the symbols of the rows in the last frame drawn.
struct Screen {
    std::string footer;
    std::vector<std::string> symbols;
};

// Reads the table back from the last output, which must be a frame and not a bell. Rows lie
// between the heading at index 2 and the bottom border, so the walk starts at 3 and stops one line
// early.
Screen last_screen(const CapturedDisplay& d) {
    const auto lines = testing::frame_lines(d.out.back());
    Screen screen;
    screen.footer = testing::visible(lines.back());
    for (std::size_t i = 3; i + 1 < lines.size(); ++i) {
        const std::string text = testing::visible(lines[i]);
        if (text.rfind("│ (", 0) != 0) continue;  // a filler or the information line
        // "│ (14:30:00)  H SYMBOL ...": the symbol starts at column 16.
        const auto symbol = text.substr(text.find(')') + 5, 6);
        // The bar is three bytes, which puts ")" at byte 13. Five further, past the two blanks,
        // the alert letter and its blank, the symbol starts at byte 18. Cutting at the first blank
        // removes the padding.
        if (symbol.find_first_not_of(' ') != std::string::npos) screen.symbols.push_back(symbol.substr(0, symbol.find(' ')));
    }
    return screen;
}

// One LoopRun serves the whole table, so each step starts from the view and the buffer the step
// before it left. Steps can't be reordered or dropped without working out the later ones again.
TEST(EventLoop, PauseAndScrollKeepTheViewInsideTheBufferAndResume) {
    using Kind = KeyEvent::Kind;
    DisplaySettings settings;
    settings.max_alerts = 10;
    settings.display_lines = 3;
    settings.display_mode = alert_monitor_core::DisplayMode::compact;
    LoopRun r(settings);
    std::vector<LoopInput> burst;
    // Fills the buffer to its limit of ten, so from here on each new alert pushes out the oldest.
    for (int i = 0; i < 10; ++i) burst.push_back(alert("S" + std::to_string(i)));
    burst.push_back(key(U'q'));
    r.run(std::move(burst));

    struct Step {
        const char* name;
        std::vector<LoopInput> inputs;
        // Index of the top row on the screen, 0 being the newest alert; the footer counts from 1.
        std::size_t first;
        std::string footer;  // a part of it
        std::vector<std::string> symbols;
    };
    // With ten alerts and three rows the view can start at 7 at the latest. While paused, an
    // arrival moves the start by one so that the same rows stay in sight: N1 and N2 take it from 4
    // to 6. N3 would take it from 7 to 8, past the limit, so it stays at 7 and the view slides to
    // S5, S4, S3. Space and End go back to live, and the count of new alerts begins again at the
    // next pause.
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
        // Forces a frame even when the step's own inputs draw nothing, so the screen read below is
        // current.
        inputs.push_back(input::Tick{});
        inputs.push_back(key(U'q'));
        EXPECT_EQ(r.run(std::move(inputs)), LoopEnd::quit_key) << step.name;
        EXPECT_EQ(r.d.display.first_row(), step.first) << step.name;
        const Screen screen = last_screen(r.d);
        EXPECT_NE(screen.footer.find(step.footer), std::string::npos) << step.name << ": " << screen.footer;
        EXPECT_EQ(screen.symbols, step.symbols) << step.name;
    }
}

// Each character typed as one key.
std::vector<LoopInput> typed(std::u32string_view text) {
    std::vector<LoopInput> keys;
    for (const char32_t c : text) keys.push_back(key(c));
    return keys;
}

// Lets the tables chain typed text, Backspaces and Enter into one list. The left side is taken by
// value and extended, so the operands are not changed.
std::vector<LoopInput> operator+(std::vector<LoopInput> a, const std::vector<LoopInput>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A running total for the display. A step that wants its own bells subtracts the count taken
// before it.
std::size_t bells(const CapturedDisplay& d) { return std::count(d.out.begin(), d.out.end(), "\x07"); }

// Filter, tier and watchlist decide which rows are shown and counted as matching, but leave the
// buffer alone. The steps share one LoopRun and build on each other, so the buffer has to be
// followed from arrival to arrival.
TEST(EventLoop, ViewsNarrowTheTableNotTheBuffer) {
    using Kind = KeyEvent::Kind;
    using types::QualityTier;
    DisplaySettings settings;
    settings.max_alerts = 10;
    settings.display_lines = 3;
    settings.display_mode = alert_monitor_core::DisplayMode::compact;
    settings.watchlist.symbols = {"AAPL"};
    LoopRun r(settings);
    // Listed oldest first, so the table shows them in reverse with "aapl" on top. The repeated
    // symbols differ in tier or case to keep the matches distinguishable.
    const std::pair<const char*, QualityTier> arrivals[] = {
        {"AAPL", QualityTier::A}, {"MSFT", QualityTier::B}, {"NVDA", QualityTier::C}, {"NVAX", QualityTier::B},
        {"AMD", QualityTier::A},  {"AAPL", QualityTier::B}, {"NVDA", QualityTier::A}, {"TSLA", QualityTier::C},
        {"NVMI", QualityTier::C}, {"aapl", QualityTier::C},
    };
    std::vector<LoopInput> burst;
    for (const auto& [symbol, tier] : arrivals) burst.push_back(alert(symbol, tier));
    burst.push_back(key(U'q'));
    r.run(std::move(burst));
    // Several alerts qualify, but they arrive in the same burst and share one bell.
    EXPECT_EQ(bells(r.d), 1u) << "three of tier A, two watched, in one burst";

    const LoopInput enter = KeyEvent{Kind::enter, 0, false};
    struct Step {
        const char* name;
        std::vector<LoopInput> inputs;
        std::string footer;  // a part of it
        std::vector<std::string> symbols;
        std::size_t bells = 0;  // rung during the step
        std::int64_t later = 0;  // seconds on the clock before the step
    };
    // Typed filters are put in capitals and lose their blanks: "nv*, msft" becomes "NV*,MSFT".
    // That is eight characters, hence the eight Backspaces that empty the prompt later. "t" goes
    // from all tiers to A+B, to A and back. While paused, positions count matching rows only: when
    // ZZZ pushes out NVAX, four matches remain, the last possible start is row 2, and the number
    // of new alerts stays at 1 because ZZZ does not match.
    const Step steps[] = {
        {"an exact symbol, any case", typed(U"/aapl") + std::vector<LoopInput>{enter},
         " FILTER AAPL - 3 of 10 alerts (compact) - q ", {"aapl", "AAPL", "AAPL"}},
        // The prompt opens with the filter in force.
        {"a prefix and a symbol replace it", typed(U"/") + erased(4) + typed(U"nv*, msft") + std::vector<LoopInput>{enter},
         " FILTER NV*,MSFT - 5 of 10 alerts (compact) - q ", {"NVMI", "NVDA", "NVAX"}},
        {"tiers A and B", {key(U't')}, " FILTER NV*,MSFT - TIER A+B - 3 of 10 alerts (compact) - q ",
         {"NVDA", "NVAX", "MSFT"}},
        {"tier A", {key(U't')}, " FILTER NV*,MSFT - TIER A - 1 of 10 alerts (compact) - q ", {"NVDA"}},
        {"all tiers again", {key(U't')}, " FILTER NV*,MSFT - 5 of 10 alerts (compact) - q ", {"NVMI", "NVDA", "NVAX"}},
        // AAPL and MSFT leave the buffer at its back.
        {"arrivals are counted, shown when they match", {alert("XYZ"), alert("NVZZ")},
         " FILTER NV*,MSFT - 5 of 10 alerts (compact) - q ", {"NVZZ", "NVMI", "NVDA"}},
        {"scrolling moves through the rows shown", {LoopInput{nav(Kind::down)}},
         " PAUSED rows 2-4 of 5 - 0 new - FILTER NV*,MSFT - space resumes ", {"NVMI", "NVDA", "NVAX"}},
        {"a page stops at the oldest shown", {LoopInput{nav(Kind::page_down)}}, " PAUSED rows 3-5 of 5 - 0 new",
         {"NVDA", "NVAX", "NVDA"}},
        // The oldest NVDA leaves the buffer.
        {"a matching arrival while paused", {alert("NVQQ")}, " PAUSED rows 3-5 of 5 - 1 new", {"NVMI", "NVDA", "NVAX"}},
        // NVAX leaves the buffer.
        {"an arrival that does not match is not new", {alert("ZZZ")}, " PAUSED rows 2-4 of 4 - 1 new",
         {"NVZZ", "NVMI", "NVDA"}},
        {"space resumes in the view", {key(U' ')}, " FILTER NV*,MSFT - 4 of 10 alerts (compact) - q ",
         {"NVQQ", "NVZZ", "NVMI"}},
        {"an emptied filter clears it", typed(U"/") + erased(8) + std::vector<LoopInput>{enter},
         " 14:30:05 - 10 alerts (compact) - q ",
         {"ZZZ", "NVQQ", "NVZZ"}},
        {"the watchlist alone", {key(U'w')}, " WATCHLIST - 2 of 10 alerts (compact) - q ", {"aapl", "AAPL"}},
        {"the watchlist in tiers A and B", {key(U't')}, " TIER A+B - WATCHLIST - 1 of 10 alerts (compact) - q ",
         {"AAPL"}},
        {"every view off", {key(U't'), key(U't'), key(U'w')}, " 14:30:05 - 10 alerts (compact) - q ",
         {"ZZZ", "NVQQ", "NVZZ"}},
        {"muted", {key(U'm'), alert("BEEP", QualityTier::A), alert("AAPL", QualityTier::C)},
         " MUTED - 10 alerts (compact) - q ", {"AAPL", "BEEP", "ZZZ"}, 0},
        {"unmuted: a second after the last bell, two more ring as one",
         {key(U'm'), alert("BEEP", QualityTier::A), alert("aapl", QualityTier::C)},
         " 14:30:06 - 10 alerts (compact) - q ", {"aapl", "BEEP", "AAPL"}, 1, 1},
    };
    for (const auto& step : steps) {
        // Moves the display's clock. The unmute step needs this, since the bell rung by the first
        // burst would otherwise still cover the alerts that follow.
        r.d.now.instant.seconds += step.later;
        std::vector<LoopInput> inputs = step.inputs;
        inputs.push_back(input::Tick{});
        inputs.push_back(key(U'q'));
        const std::size_t rung = bells(r.d);
        EXPECT_EQ(r.run(std::move(inputs)), LoopEnd::quit_key) << step.name;
        const Screen screen = last_screen(r.d);
        EXPECT_NE(screen.footer.find(step.footer), std::string::npos) << step.name << ": " << screen.footer;
        EXPECT_EQ(screen.symbols, step.symbols) << step.name;
        EXPECT_EQ(bells(r.d) - rung, step.bells) << step.name;
        // Ten is the limit set above and the buffer was full from the start, so a smaller number
        // would mean that a view had removed alerts.
        EXPECT_EQ(r.d.display.alerts().size(), 10u) << step.name;
    }
}

// While the prompt or the help is open it takes the keys, including those that otherwise quit,
// pause or open something. Ctrl+C is the exception.
TEST(EventLoop, ThePromptAndTheHelpTakeTheKeysButCtrlCStillQuits) {
    using Kind = KeyEvent::Kind;
    const LoopInput escape = KeyEvent{Kind::escape, 0, false};
    const LoopInput enter = KeyEvent{Kind::enter, 0, false};
    const LoopInput ctrl_c = KeyEvent{Kind::character, U'c', true};
    struct Case {
        const char* name;
        std::vector<LoopInput> inputs;
        LoopEnd end;
        bool prompt_open;
        bool help_shown;
        std::string filter;
    };
    // A filter counts once Enter applies it, so text still in the prompt leaves the expected
    // filter empty. Quitting with Ctrl+C closes neither the prompt nor the help, and both flags
    // are checked for that.
    const Case cases[] = {
        {"escape closes the prompt", {key(U'/'), escape}, LoopEnd::source_ended, false, false, ""},
        {"escape keeps the filter there was",
         typed(U"/x") + std::vector<LoopInput>{enter, key(U'/'), key(U'y'), escape}, LoopEnd::source_ended, false,
         false, "X"},
        {"q is typed into the prompt", {key(U'/'), key(U'q'), key(U'Q')}, LoopEnd::source_ended, true, false, ""},
        {"and applied", {key(U'/'), key(U'q'), enter}, LoopEnd::source_ended, false, false, "Q"},
        {"space is typed, not a pause", {key(U'/'), key(U' ')}, LoopEnd::source_ended, true, false, ""},
        {"ctrl+c quits from the prompt", {key(U'/'), ctrl_c}, LoopEnd::quit_key, true, false, ""},
        {"q closes the help", {key(U'?'), key(U'q')}, LoopEnd::source_ended, false, false, ""},
        {"escape closes the help", {key(U'?'), escape}, LoopEnd::source_ended, false, false, ""},
        {"the key that closes the help does nothing else", {key(U'?'), key(U'/')}, LoopEnd::source_ended, false,
         false, ""},
        {"ctrl+c quits from the help", {key(U'?'), ctrl_c}, LoopEnd::quit_key, false, true, ""},
        {"escape quits otherwise", {escape}, LoopEnd::quit_key, false, false, ""},
    };
    for (const auto& c : cases) {
        LoopRun r;
        std::vector<LoopInput> inputs = c.inputs;
        // Ends the loop when the keys did not. The result then tells the two apart: source_ended
        // means that q or Escape was taken as input and not as a command to quit.
        inputs.push_back(input::SourceEnded{});
        EXPECT_EQ(r.run(std::move(inputs)), c.end) << c.name;
        EXPECT_EQ(r.d.display.prompt_open(), c.prompt_open) << c.name;
        EXPECT_EQ(r.d.display.help_shown(), c.help_shown) << c.name;
        const auto& filter = r.d.display.view().filter();
        EXPECT_EQ(filter ? filter->text() : "", c.filter) << c.name;
    }
}

TEST(EventLoop, PausingWithFewerAlertsThanRows) {
    LoopRun r;
    // Pausing an empty table must give "0-0 of 0" and not a range that starts at row 1.
    r.run({key(U' '), input::Tick{}, key(U'q')});
    EXPECT_NE(last_screen(r.d).footer.find(" PAUSED rows 0-0 of 0 - 0 new - space resumes "), std::string::npos);
    // The pause carries over from the run before, so A counts as new. Home asks for the oldest
    // full page, but with one alert and more rows than that the start has to stay at 0 and not go
    // below it.
    r.run({alert("A"), LoopInput{KeyEvent{KeyEvent::Kind::home, 0, false}}, input::Tick{}, key(U'q')});
    EXPECT_EQ(r.d.display.first_row(), 0u);
    EXPECT_NE(last_screen(r.d).footer.find(" PAUSED rows 1-1 of 1 - 1 new - space resumes "), std::string::npos);
}

LoopInput source_state(SourceState s) { return SourceEvent{std::move(s)}; }

// The reason and the refusal are separate: in the table below the footer names a refusal such as
// HTTP 401, while a plain reason like "refused" does not appear there. The retry is due in five
// seconds, the number the countdown starts from.
state::Lost lost(std::string reason, std::string refusal = {}) {
    return state::Lost{.reason = std::move(reason),
                       .retry_in = std::chrono::milliseconds(5000),
                       .refusal = std::move(refusal),
                       .next_target = {}};
}

// The bottom border as the layout draws it: `text` centred, in `colour`.
std::string bottom_line(std::string_view text, std::string_view colour, std::string_view text_colour) {
    // Counts bytes, so `text` must be ASCII and no longer than 100. An odd dash goes to the right.
    const std::size_t pad = 100 - text.size();
    return std::string(colour) + "└" + testing::dashes(pad / 2) + std::string(text_colour) + std::string(text) +
           std::string(colour) + testing::dashes(pad - pad / 2) + "┘\x1b[0m";
}

// Follows one feed through its states on a clock that moves only when a step says so. The steps
// depend on each other: outage times, retry countdowns and message counts run on from the earlier
// ones.
TEST(EventLoop, TheFooterAndTheBorderTellWhereTheFeedStands) {
    constexpr std::string_view cyan = "\x1b[36m", yellow = "\x1b[93m", red = "\x1b[91m", dim = "\x1b[2m";
    DisplaySettings settings;
    settings.display_mode = alert_monitor_core::DisplayMode::compact;
    LoopRun r(settings);
    struct Step {
        const char* name;
        std::int64_t later;  // seconds on the clock before the inputs
        std::vector<LoopInput> inputs;
        std::string_view footer;
        std::string_view colour;  // of the border; the text is dim only while cyan
    };
    const auto unreadable = [](std::string reason) { return LoopInput{SourceEvent{ev::Unreadable{std::move(reason)}}}; };
    // An outage is timed from its first loss and survives failed retries. Lost at 14:30:05, it
    // reads 0:07 at 14:30:12 and 0:12 at 14:30:17, although the connection was tried again in
    // between. A new connection ends it after ten seconds open or with the first message, and the
    // next loss starts at 0:00. Unreadable messages give yellow while others can be read: B, C and
    // the bad one make "1 of last 3". By 14:31:21 nothing has been readable for 12 seconds, so the
    // border is red.
    const Step steps[] = {
        {"a target from the configuration is made safe", 0, {source_state(state::Connecting{"ev\x1b]0;x\x07il:443"})},
         " CONNECTING to ev?]0;x?il:443 - 14:30:05 - 0 alerts (compact) - q ", yellow},
        {"connecting", 0, {source_state(state::Connecting{"alerts.example.com:443"})},
         " CONNECTING to alerts.example.com:443 - 14:30:05 - 0 alerts (compact) - q ", yellow},
        {"live is the layout's footer", 0, {source_state(state::Live{"alerts.example.com:443"}), alert("A")},
         " 14:30:05 - 1 alerts (compact) - q ", cyan},
        {"lost", 0, {source_state(lost("refused"))}, " DISCONNECTED 0:00 - retry in 5 s - 14:30:05 - 1 alerts (compact) - q ",
         red},
        {"the outage counts up, the retry down", 3, {input::Tick{}},
         " DISCONNECTED 0:03 - retry in 2 s - 14:30:08 - 1 alerts (compact) - q ", red},
        {"the retry under way", 2, {input::Tick{}},
         " DISCONNECTED 0:05 - retrying - 14:30:10 - 1 alerts (compact) - q ", red},
        {"a failed retry keeps the outage", 0, {source_state(lost("refused"))},
         " DISCONNECTED 0:05 - retry in 5 s - 14:30:10 - 1 alerts (compact) - q ", red},
        {"a refusal is named", 2, {source_state(lost("HTTP 401", "HTTP 401"))},
         " DISCONNECTED 0:07 - HTTP 401 - retry in 5 s - 14:30:12 - 1 alerts (compact) - q ", red},
        {"a new connection is not yet live", 5, {source_state(state::Live{"alerts.example.com:443"})},
         " DISCONNECTED 0:12 - reconnected, waiting for data - 14:30:17 - 1 alerts (compact) - q ", red},
        {"a flapping server keeps the outage", 0, {source_state(lost("closed by server"))},
         " DISCONNECTED 0:12 - retry in 5 s - 14:30:17 - 1 alerts (compact) - q ", red},
        {"connected again", 5, {source_state(state::Live{"alerts.example.com:443"})},
         " DISCONNECTED 0:17 - reconnected, waiting for data - 14:30:22 - 1 alerts (compact) - q ", red},
        {"ten seconds open make it live", 10, {input::Tick{}}, " 14:30:32 - 1 alerts (compact) - q ", cyan},
        {"lost once more", 0, {source_state(lost("refused"))},
         " DISCONNECTED 0:00 - retry in 5 s - 14:30:32 - 1 alerts (compact) - q ", red},
        {"paused while lost", 37, {key(U' '), alert("B")},
         " DISCONNECTED 0:37 - retrying - 14:31:09 - PAUSED rows 1-2 of 2 - 1 new - space resumes ", red},
        {"a message makes the new connection live", 0,
         {key(U' '), source_state(state::Live{"alerts.example.com:443"}), alert("C")},
         " 14:31:09 - 3 alerts (compact) - q ", cyan},
        {"an unreadable message among readable ones", 1, {unreadable("missing field `type`")},
         " UNREADABLE 1 of last 3 - 14:31:10 - 3 alerts (compact) - q ", yellow},
        {"nothing readable for ten seconds", 11, {unreadable("x"), unreadable("y")},
         " UNREADABLE 3 of last 5 - 14:31:21 - 3 alerts (compact) - q ", red},
        {"ten seconds without one", 10, {input::Tick{}}, " 14:31:31 - 3 alerts (compact) - q ", cyan},
        {"silent", 0, {source_state(state::Silent{})}, " SILENT 0:00 - 14:31:31 - 3 alerts (compact) - q ", yellow},
        {"silent for a while", 4, {input::Tick{}}, " SILENT 0:04 - 14:31:35 - 3 alerts (compact) - q ", yellow},
        {"answering again", 0, {source_state(state::Live{})}, " 14:31:35 - 3 alerts (compact) - q ", cyan},
        {"the server's feed down", 5, {source_state(state::ServerFeedDown{}), input::Tick{}},
         " SERVER FEED DOWN 0:00 - 14:31:40 - 3 alerts (compact) - q ", red},
        {"for a while", 5, {input::Tick{}}, " SERVER FEED DOWN 0:05 - 14:31:45 - 3 alerts (compact) - q ", red},
        {"and up again", 0, {source_state(state::Live{})}, " 14:31:45 - 3 alerts (compact) - q ", cyan},
        {"a replay played to its end", 0, {source_state(state::Finished{})},
         " 14:31:45 - 3 alerts (compact) - replay finished - q ", yellow},
    };
    for (const auto& step : steps) {
        // The clock moves before the inputs are queued, so they are handled at the new time.
        r.d.now.instant.seconds += step.later;
        std::vector<LoopInput> inputs = step.inputs;
        // No tick is added here, unlike in the tables above. A step has to cause its own frame,
        // with a tick of its own if nothing else draws.
        inputs.push_back(key(U'q'));
        r.run(std::move(inputs));
        const auto lines = testing::frame_lines(r.d.out.back());
        // The bytes are compared with their colours. Apart from cyan, the text takes the colour of
        // the border in place of dim.
        EXPECT_EQ(lines.back(), bottom_line(step.footer, step.colour, step.colour == cyan ? dim : step.colour))
            << step.name << ": " << testing::visible(lines.back());
        EXPECT_EQ(lines[1].substr(0, step.colour.size()), step.colour) << step.name << ": the top border";
    }
}

TEST(EventLoop, ABellRingsWithAFrameAndStandsForTheBellsOfTheNextSecond) {
    LoopRun r;
    const auto bells = [&r] { return std::count(r.d.out.begin(), r.d.out.end(), "\x07"); };
    // Fed one at a time, so the two alerts are drawn in separate frames and a missing second bell
    // can't be put down to batching.
    r.run_one_by_one({alert("A1", types::QualityTier::A), alert("A2", types::QualityTier::A), key(U'q')});
    EXPECT_EQ(bells(), 1) << "the second came within the gap";
    ASSERT_GE(r.d.out.size(), 3u);
    // The output ends with the bell, the frame with A1 and the frame with A2, so the bell is third
    // from the end.
    EXPECT_EQ(r.d.out[r.d.out.size() - 3], "\x07") << "rung before its frame";
    // Just under a second after the first bell, so A3 is still covered by it.
    r.d.now.instant.nanos = 999'000'000;
    r.run_one_by_one({alert("A3", types::QualityTier::A), input::Tick{}, key(U'q')});
    EXPECT_EQ(bells(), 1);
    r.d.now.instant.seconds += 1;
    r.run_one_by_one({input::Tick{}, alert("A4", types::QualityTier::A), key(U'q')});
    EXPECT_EQ(bells(), 2) << "a second after the last bell, the next rings";
    // Shows that a bell held back is dropped, not postponed. If the one for A3 had been kept, the
    // tick a second later would have rung it, A4 would have been held back in turn, and this tick
    // would ring a third time.
    r.d.now.instant.seconds += 5;
    r.run_one_by_one({input::Tick{}, key(U'q')});
    EXPECT_EQ(bells(), 2) << "nothing is left due";
}

TEST(EventLoop, AStateThatChangesNothingVisibleDrawsNothing) {
    LoopRun r;
    // Sets the source's name and state on the display directly, so that the feed is already live
    // when the loop starts.
    r.d.display.show_source("websocket", state::Live{"alerts.example.com:443"});
    r.run({alert("A"), key(U'q')});
    const std::size_t frames = r.frames();
    // Neither a repeated live state, nor another node, nor news for a symbol that has no row
    // alters what is on the screen, so none of them may cost a frame.
    r.run({source_state(state::Live{"alerts.example.com:443"}), source_state(state::Live{"other:443"}),
           LoopInput{SourceEvent{ev::News{news_for("ZZZ")}}}, key(U'q')});
    EXPECT_EQ(r.frames(), frames);
    // With the information line up, the node shown changes: drawn.
    r.run({key(U'i'), source_state(state::Live{"third:443"}), key(U'q')});
    // The same kind of change as before, another node while live, now has to be drawn because the
    // information line names the node.
    EXPECT_NE(testing::visible(r.d.out.back()).find("websocket third:443 - live"), std::string::npos);
}

TEST(EventLoop, TheInformationLineTakesTheLastRowWhileItShows) {
    DisplaySettings settings;
    settings.display_mode = alert_monitor_core::DisplayMode::compact;
    LoopRun r(settings);
    r.d.display.show_source("websocket", state::Live{"alerts.example.com:443"});
    r.run({alert("A"), alert("B"), alert("C"), key(U'q')});
    ASSERT_EQ(last_screen(r.d).symbols, (std::vector<std::string>{"C", "B", "A"}));
    // Copied for the last check, which wants exactly this frame again once the line is hidden.
    const std::string live_frame = r.d.out.back();
    // Index 5 is the third and last row line, after the blank line, the top border, the heading
    // and two rows.
    const auto info_text = [&r] { return testing::visible(testing::frame_lines(r.d.out.back())[5]); };
    // Cut or padded to the row's 99 columns (ASCII here).
    const auto boxed = [](std::string text) {
        // Cuts as well as pads, which is why the expected texts may run on. The first reaches 99
        // columns right after "median delay 5.0 s," and the second after "last ", so the words
        // behind those points are not compared.
        text.resize(99, ' ');
        return "│ " + text + "│";
    };

    // Two seconds after the alerts arrived, hence "last 2 s ago" and three in the past minute.
    r.d.now.instant.seconds += 2;
    r.run({key(U'i'), key(U'q')});
    ASSERT_EQ(testing::frame_lines(r.d.out.back()).size(), 7u) << "the region keeps its height";
    // Rows are stamped 14:30:00 and arrived at 14:30:05.
    EXPECT_EQ(info_text(), boxed("websocket alerts.example.com:443 - live since 14:30:05 - 3/min - last 2 s ago - "
                                 "median delay 5.0 s, p95 5.0 s: cut to the box"));
    // The region does not grow for the line. It replaces the oldest row on the screen, and A is
    // back as soon as it is hidden.
    EXPECT_EQ(last_screen(r.d).symbols, (std::vector<std::string>{"C", "B"}));

    // The clock is now at 14:31:08, 63 seconds after the alerts, so none of them falls within the
    // last minute and the rate is 0.
    r.d.now.instant.seconds += 61;
    r.run({source_state(lost("connection refused")), key(U'q')});
    EXPECT_EQ(info_text(), boxed("websocket alerts.example.com:443 - disconnected since 14:31:08 (connection "
                                 "refused) - 0/min - last 63 s ago: cut to the box"));

    // News of a symbol not shown proves the new connection live.
    r.run({source_state(state::Live{"alerts.example.com:443"}), LoopInput{SourceEvent{ev::News{news_for("ZZZ")}}},
           key(U'i'), key(U'q')});
    EXPECT_EQ(last_screen(r.d).symbols, (std::vector<std::string>{"C", "B", "A"}));
    // Puts the clock back to 14:30:05, because the footer shows the time and would otherwise
    // differ from the saved frame.
    r.d.now.instant.seconds -= 63;
    r.run({input::Tick{}, key(U'q')});
    EXPECT_EQ(r.d.out.back(), live_frame) << "hidden again, the frame is the layout's";
}

TEST(EventLoop, TheInformationLineSaysWhatTheFeedWarnsOfMadeSafe) {
    LoopRun r;
    r.d.display.show_source("broker", state::Live{"node1:5672"});
    // The second member of the live state is a remark about the feed. It comes with a new node and
    // contains an erase-screen sequence, so the line has to show the remark and the node without
    // passing that sequence on.
    r.run({alert("A"), source_state(state::Live{"node2:5672", "GarageMQ 0.9\x1b[2J is not RabbitMQ"}), key(U'i'),
           key(U'q')});
    const std::string shown = testing::visible(r.d.out.back());
    EXPECT_NE(shown.find("broker node2:5672 - live since"), std::string::npos) << shown;
    // Checks the words up to the control character, whatever is drawn in its place.
    EXPECT_NE(shown.find(" - GarageMQ 0.9"), std::string::npos) << shown;
    EXPECT_EQ(r.d.out.back().find("\x1b[2J"), std::string::npos) << "the broker's words never steer the terminal";
}

TEST(EventLoop, CtrlZAndSigtstpSuspendAndTheLoopGoesOn) {
    LoopRun r;
    int suspended = 0;
    // The Ctrl flag is what separates this from the plain "z" sent later in the same run.
    const KeyEvent ctrl_z{KeyEvent::Kind::character, U'z', true};
    EXPECT_EQ(r.run({alert("A"), ctrl_z, input::SuspendRequested{}, key(U'z'), alert("B"), key(U'q')},
                    [&] { ++suspended; }),
              LoopEnd::quit_key);
    // One call for the key and one for the SuspendRequested input. The loop must then go on with
    // what is still queued, so alert B arrives as well.
    EXPECT_EQ(suspended, 2) << "a plain z does nothing";
    EXPECT_EQ(r.d.display.alerts().size(), 2u);
}

// A job back in the foreground takes its terminal again before the frame:
// on the redraw tick and a resize, never on a plain event.
TEST(EventLoop, TicksAndResizesLookAtTheForegroundBeforeTheFrame) {
    // Run by hand because LoopRun::run() passes on the suspend and reload callbacks only, and this
    // one is the loop's third.
    LoopRun r;
    int looked = 0;
    std::size_t frames_when_looked = 0;
    for (auto& in : std::vector<LoopInput>{input::Tick{}, alert("A"), input::Resize{}, key(U'q')}) {
        EXPECT_TRUE(r.inbox.try_send(std::move(in)));
    }
    auto end = asio::co_spawn(r.io,
                              run_loop(r.inbox, r.d.display, {}, {},
                                       [&] {
                                           ++looked;
                                           // Records how many frames existed at the latest call.
                                           // Zero at the end means that both calls came before the
                                           // drawing.
                                           frames_when_looked = r.frames();
                                       }),
                              asio::use_future);
    r.io.run();
    EXPECT_EQ(end.get(), LoopEnd::quit_key);
    // One call for the tick and one for the resize; the alert between them causes none.
    EXPECT_EQ(looked, 2);
    EXPECT_EQ(frames_when_looked, 0u) << "the inputs came together: one frame, after the last look";
    EXPECT_EQ(r.frames(), 1u);
}

TEST(EventLoop, RAndSigusr1ReloadUnlessThePromptOrTheHelpHasTheKeys) {
    using Kind = KeyEvent::Kind;
    const LoopInput enter = KeyEvent{Kind::enter, 0, false};
    LoopRun r;
    int reloads = 0;
    // The first three inputs each reload. The "r" after "/" is typed into the filter and the one
    // after "?" merely closes the help, so neither counts, and the final q finds the keys free
    // again and quits.
    EXPECT_EQ(r.run({key(U'r'), input::ReloadRequested{}, key(U'R'), key(U'/'), key(U'r'), enter, key(U'?'), key(U'r'),
                     key(U'q')},
                    {}, [&] { ++reloads; }),
              LoopEnd::quit_key);
    EXPECT_EQ(reloads, 3);
    EXPECT_EQ(r.d.display.view().filter()->text(), "R");  // typed into the prompt
}

TEST(EventLoop, AClosedInboxCountsAsTheEndOfTheSource) {
    LoopRun r;
    // Closed before the loop starts and with nothing queued, so the first receive already fails.
    // That has to end the loop, since no further input could arrive to do it.
    r.inbox.close();
    EXPECT_EQ(r.run({}), LoopEnd::source_ended);
}

}  // namespace
}  // namespace alert_monitor_tui
