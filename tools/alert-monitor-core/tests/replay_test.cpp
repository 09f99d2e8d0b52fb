// Playing a recording back: the pace, the reading path of each road, the
// lines that cannot be played, and stopping on the shutdown signal.

#include "alert_monitor_core/roads/replay/replay.hpp"

#include <sstream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "alert_monitor_core/roads/replay/recording.hpp"
#include "runtime/log.hpp"

namespace alert_monitor_core {
namespace {

namespace asio = boost::asio;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// The recordings below count their receive times from this second, so a message made with at(0,
// ...) opens the playback, and an offset of 1000 ms means it was received at kBase + 1.
constexpr std::int64_t kBase = 1767623400;  // 2026-01-05T14:30:00Z

// A body in the form the broker road reads. It comes out as a row for SOUN while the WebSocket
// frame gives ACME, so the list of events also tells which road each one took.
const std::string kEvaluatedAlert = R"({
  "symbol": "SOUN", "timestamp": "2026-01-05T14:30:00Z", "alert_type": "hod_break",
  "price": 11.5, "volume": 1200000, "volume_ratio": 3.2, "session": "regular",
  "details": {"type": "hod_break", "previous_hod": 11.2, "percent_above_hod": 2.68, "break_count": 1},
  "quality_tier": "A", "recommendation": "TAKE", "confidence_score": 0.9,
  "reasoning": [], "evaluation_latency_us": 800})";
// The whole WebSocket frame, with the row inside `data`. Its own timestamp lies in March, far from
// the receive times; the expected waits stay at seconds because the pace follows when a message
// was received, not what it says about itself.
const std::string kRowFrame =
    R"({"type":"Alert","data":{"timestamp":"2026-03-02T14:30:00Z","symbol":"ACME","alert_type":"hod_break",)"
    R"("alert_type_code":"H","alert_type_display":"HOD Break","price":12.5,"move_amount":0.25,)"
    R"("move_percent":2.04,"volume":150000,"volume_display":"150K","volume_ratio":3.2,"tier":"A",)"
    R"("tier_display":"A","details":"Lvl: $12.25","recommendation":"TAKE","confidence_score":81.5,)"
    R"("reasoning":["strong volume"]}})";

// Splits the offset into whole seconds and nanoseconds: 1500 becomes kBase + 1 and 500000000.
// `millis` must not be negative, because the remainder is cast to an unsigned type. The newline is
// added here so that calls can be joined with + into a recording of one message per line.
std::string at(std::int64_t millis, Road road, const std::string& document) {
    return record_line({kBase + millis / 1000, static_cast<std::uint32_t>(millis % 1000) * 1000000}, road, document) +
           "\n";
}

struct Played {
    ReplayReport report;
    std::vector<std::string> events;  // "Row SYMBOL", "Unreadable", "other"
    // Offsets from the start of the playback after scaling, not gaps between messages: messages at
    // 0, 1000 and 1500 ms note exactly those three values at speed 1.
    std::vector<nanoseconds> waits;
    // Holds what the fixture has logged so far, since the text is not cleared between plays. A
    // test that checks the log should play once.
    std::vector<std::string> log;
    std::vector<std::string> tapped;  // "road document" as the tap saw it
};

class Replay : public ::testing::Test {
protected:
    // The pattern leaves out time and logger name, so that a line can be compared as a whole text.
    // Messages below warning do not reach the sink and cannot disturb the counts of log lines.
    void SetUp() override {
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_text_);
        sink->set_pattern("%l %v");
        runtime::log::install_sink(sink, spdlog::level::warn);
    }
    // The sink writes into `log_text_` by reference. It has to be gone before the fixture and its
    // stream are destroyed, and TearDown runs before that.
    void TearDown() override { runtime::log::remove_sinks(); }

    // "warning ..." and "error ..." lines of every target.
    std::vector<std::string> log_lines() {
        std::vector<std::string> lines;
        std::istringstream text(log_text_.str());
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }

    // Plays `text` with a clock that never waits but notes every wait asked for.
    Played play(const std::string& text, double speed) {
        asio::io_context io;
        Played played;
        // Nothing is sent on this signal, so a playback started here runs to the end of its text.
        auto [shutdown_tx, shutdown] = make_shutdown_signal();
        // The first callback receives the events, the second is the tap, which sees documents as
        // text. An event that is neither a row nor unreadable is noted as "other", so that an
        // unexpected one fails the comparison instead of vanishing.
        const sources::SourceOutlet outlet{[&](sources::SourceEvent e) -> asio::awaitable<bool> {
            if (auto* row = std::get_if<event::Row>(&e)) {
                played.events.push_back("Row " + row->row->symbol);
            } else if (std::holds_alternative<event::Unreadable>(e)) {
                played.events.push_back("Unreadable");
            } else {
                played.events.push_back("other");
            }
            co_return true;
        }, [&](Road road, std::string_view document) {
            played.tapped.push_back(std::string(road_name(road)) + " " + std::string(document));
        }};
        // Replaces the waiting: the offset asked for is noted and the coroutine returns at once,
        // so a recording of four seconds plays without any delay.
        ReplayOptions options{speed, [&](nanoseconds offset) -> asio::awaitable<void> {
                                  played.waits.push_back(offset);
                                  co_return;
                              }};
        std::istringstream in(text);
        // Spawning only queues the coroutine on `io`; it makes progress inside run(), which
        // returns once no work is left. The future is therefore read after run(): on this single
        // thread, get() before it would block for good. get() also rethrows an exception that
        // escaped the replay. The stream, outlet and options are locals that outlive the run.
        auto done = asio::co_spawn(io, replay(in, outlet, shutdown, options), asio::use_future);
        io.run();
        played.report = done.get();
        played.log = log_lines();
        return played;
    }

    std::ostringstream log_text_;
};

// The fourth message was received at 1200 ms, before the third at 1500 ms. It keeps its place in
// the file and is given the offset 1500 again, so offsets do not run backwards.
TEST_F(Replay, KeepsTheRecordedPaceScaledBySpeed) {
    const std::string recording = at(0, Road::broker, kEvaluatedAlert) + at(1000, Road::websocket, kRowFrame) +
                                  at(1500, Road::broker, kEvaluatedAlert) +
                                  at(1200, Road::broker, kEvaluatedAlert) +  // out of order: not earlier
                                  at(4000, Road::websocket, kRowFrame);
    const auto normal = play(recording, 1);
    EXPECT_EQ(normal.waits, (std::vector<nanoseconds>{milliseconds(0), milliseconds(1000), milliseconds(1500),
                                                       milliseconds(1500), milliseconds(4000)}));
    EXPECT_EQ(normal.events, (std::vector<std::string>{"Row SOUN", "Row ACME", "Row SOUN", "Row SOUN", "Row ACME"}));
    EXPECT_EQ(normal.report.played, 5u);
    EXPECT_FALSE(normal.report.interrupted);

    // Speed divides the offsets: 1500 ms becomes 750 ms, and the message out of order shares that
    // value too.
    const auto doubled = play(recording, 2);
    EXPECT_EQ(doubled.waits, (std::vector<nanoseconds>{milliseconds(0), milliseconds(500), milliseconds(750),
                                                        milliseconds(750), milliseconds(2000)}));

    // Speed 0 means no pacing: the wait function is not even called, while the events and their
    // order stay the same as at speed 1.
    const auto flat_out = play(recording, 0);
    EXPECT_TRUE(flat_out.waits.empty());
    EXPECT_EQ(flat_out.events, normal.events);
}

TEST_F(Replay, RejectsAndSkipsTheWayTheLiveSourcesDo) {
    const std::string recording = at(0, Road::broker, "not an alert") +   // line 1
                                  "{broken\n" +                            // line 2
                                  "\n" +                                   // line 3: blank, passed over
                                  at(10, Road::websocket, "{\"type\":\"Nope\"}") +  // line 4
                                  R"({"received_at":"2026-01-05T14:30:00Z","road":"fax","document":{}})" "\n" +
                                  at(20, Road::websocket, kRowFrame);        // line 6
    const auto played = play(recording, 0);
    // Both unreadable messages are told, the broker body as the broker road does.
    EXPECT_EQ(played.events, (std::vector<std::string>{"Unreadable", "Unreadable", "Row ACME"}));
    EXPECT_EQ(played.report.played, 3u);
    EXPECT_EQ(played.report.skipped, 2u);
    // An assertion, because the checks below index into the log and must not run past its end.
    ASSERT_EQ(played.log.size(), 4u);
    // The two roads log at different levels: error for a broker body, warning for a WebSocket
    // frame. Only the start is compared where the parser's own wording follows.
    EXPECT_TRUE(played.log[0].starts_with("error Failed to parse evaluated alert: ")) << played.log[0];
    EXPECT_TRUE(played.log[1].starts_with("warning Skipped line 2 of the recording: ")) << played.log[1];
    EXPECT_TRUE(played.log[2].starts_with("warning Failed to parse WebSocket message: ")) << played.log[2];
    EXPECT_EQ(played.log[3], "warning Skipped line 5 of the recording: unknown road fax");
}

// Neither "{\"x\":1}" nor "hello" is a usable message, yet the tap gets both: it shows what came
// in, not what could be read.
TEST_F(Replay, EachRoadShowsTheTapWhatItReceivedWithinTheSizeLimit) {
    // A valid JSON array of kMaxMessageBytes + 2 bytes, so its size and not its syntax is what
    // keeps it from the tap.
    const std::string oversized = "[" + std::string(kMaxMessageBytes, ' ') + "]";
    const auto played = play(at(0, Road::broker, "{\"x\":1}") + at(1, Road::websocket, "hello") +
                                 at(2, Road::broker, oversized),
                             0);
    EXPECT_EQ(played.tapped, (std::vector<std::string>{"broker {\"x\":1}", "websocket hello"}));
}

// The line is two bytes over the limit and ends in an "x". The reader has to drop everything up to
// the newline: a leftover tail read as a line of its own would add a second warning and shift the
// numbering.
TEST_F(Replay, ALineTooLongIsSkippedWithoutBeingKept) {
    const std::string recording = std::string(kMaxRecordLineBytes + 1, ' ') + "x\n" + at(0, Road::websocket, kRowFrame);
    const auto played = play(recording, 1);
    EXPECT_EQ(played.events, (std::vector<std::string>{"Row ACME"}));
    ASSERT_EQ(played.log.size(), 1u);
    EXPECT_EQ(played.log[0], "warning Skipped line 1 of the recording: longer than " +
                                 std::to_string(kMaxRecordLineBytes) + " bytes");
}

TEST_F(Replay, TheShutdownSignalEndsAWait) {
    asio::io_context io;
    auto [shutdown_tx, shutdown] = make_shutdown_signal();
    std::size_t sent = 0;
    const sources::SourceOutlet outlet{[&](sources::SourceEvent) -> asio::awaitable<bool> {
        ++sent;
        co_return true;
    }, {}};
    // The second message is due in an hour.
    std::istringstream in(at(0, Road::websocket, kRowFrame) + at(3600 * 1000, Road::websocket, kRowFrame));
    // No options are passed, so this playback waits on the real clock, unlike the ones made by
    // play().
    auto done = asio::co_spawn(io, replay(in, outlet, shutdown), asio::use_future);
    asio::steady_timer soon(io, milliseconds(50));
    // The handler keeps its own copy of the sender. The 50 ms leave time for the first message,
    // due at once, to go out before the signal is sent.
    soon.async_wait([tx = shutdown_tx](auto) { tx.send(true); });
    // Bounds the test: should the signal not end the wait, the loop stops after ten seconds
    // instead of an hour.
    io.run_for(std::chrono::seconds(10));
    // Must come before get(): with the loop no longer running, nothing could complete the future
    // and get() would block.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "still waiting for the hour";
    const auto report = done.get();
    EXPECT_TRUE(report.interrupted);
    // The message due before the signal was delivered, and the one still being waited for was
    // dropped rather than sent early.
    EXPECT_EQ(sent, 1u);
}

}  // namespace
}  // namespace alert_monitor_core
