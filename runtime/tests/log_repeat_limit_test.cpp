/*
 * Feeds the limiting sink records stamped by a hand-moved clock and checks which lines reach a
 * collecting sink behind it. The fixture's one time value serves both the records and the sink's
 * own clock, so windows end exactly when a test advances it and no test has to sleep.
 */
#include "runtime/log_repeat_limit.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

namespace runtime::log {
namespace {

using namespace std::chrono_literals;
using Clock = RepeatLimitingSink::Clock;

// Keeps the messages that reach it.
class Lines final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::string> lines;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        lines.emplace_back(msg.payload.data(), msg.payload.size());
    }
    void flush_() override {}
};

class RepeatLimit : public ::testing::Test {
protected:
    std::shared_ptr<Lines> sink_lines_ = std::make_shared<Lines>();
    const std::vector<std::string>& lines() const { return sink_lines_->lines; }
    // Declared before the limiting sink, whose clock reads it through `this` at call time, so
    // later changes take effect at once.
    Clock::time_point now_ = Clock::time_point{} + 1000h;
    // Four texts are enough to reach the shared window quickly; the ten lines and the one minute
    // stay at their defaults.
    std::shared_ptr<RepeatLimitingSink> sink_ =
        std::make_shared<RepeatLimitingSink>(sink_lines_, RepeatLimitingSink::Limits{.texts = 4}, [this] { return now_; });

    void log(const std::string& text, std::size_t times = 1) {
        for (std::size_t i = 0; i < times; ++i) {
            sink_->log(spdlog::details::log_msg(now_, {}, "test", spdlog::level::info, text));
        }
    }
    std::size_t count(const std::string& line) const {
        return static_cast<std::size_t>(std::count(lines().begin(), lines().end(), line));
    }
};

TEST_F(RepeatLimit, AFloodOfOneTextIsTenLinesAndOneCountAMinute) {
    log("Received WS ping, sending WS pong", 100'000);
    log("Connecting to WebSocket: ws://h/ws");
    // Ten of the pings plus the connecting line, which has a window of its own.
    EXPECT_EQ(lines().size(), 11u);
    EXPECT_EQ(count("Received WS ping, sending WS pong"), 10u);

    now_ += 30s;
    sink_->write_counts();  // the minute is not over: no count yet
    EXPECT_EQ(lines().size(), 11u);
    // Exactly 60 seconds after the first ping already counts as over. Of 100000 pings 10 were
    // written, which leaves 99990.
    now_ += 30s;
    sink_->write_counts();
    EXPECT_EQ(lines().back(), "Received WS ping, sending WS pong … (99990 more in the last minute)");

    // A new minute writes ten again; its count comes with the next record after it.
    log("Received WS ping, sending WS pong", 15);
    EXPECT_EQ(count("Received WS ping, sending WS pong"), 20u);
    now_ += 61s;
    // This record triggers the sweep, so the count of 15 - 10 = 5 is written ahead of it.
    log("Reconnecting to WebSocket...");
    EXPECT_EQ(count("Received WS ping, sending WS pong … (5 more in the last minute)"), 1u);
    EXPECT_EQ(lines().back(), "Reconnecting to WebSocket...");
}

TEST_F(RepeatLimit, TheEndOfTheRunWritesTheCountsOfOpenWindows) {
    log("WebSocket error: cannot connect", 12);
    log("once");
    sink_->write_counts(true);
    EXPECT_EQ(lines().back(), "WebSocket error: cannot connect … (2 more in the last minute)");
    // Ten errors, the single line and one count; a text that lost nothing gets no count.
    EXPECT_EQ(lines().size(), 12u);
}

TEST_F(RepeatLimit, EverChangingTextsShareOneLimitBeyondTheTextsCounted) {
    for (int i = 0; i < 1000; ++i) log("unreadable " + std::to_string(i));
    // Four texts have their own windows; the rest are limited together.
    EXPECT_EQ(lines().size(), 4u + 10u);
    sink_->write_counts(true);
    // 1000 texts less the 4 with their own windows leave 996, of which 10 were written and 986
    // dropped.
    EXPECT_EQ(lines().back(), "… (986 more log lines in the last minute)");
}

}  // namespace
}  // namespace runtime::log
