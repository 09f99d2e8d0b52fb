/*
 * Turns the consumer's log records and events into plain strings. ConsumerLog installs a
 * RecordingSink in the runtime log and reads the lines back from it, while describe names an event
 * taken from the source channel. The log is shared by the whole process, so the sink is swapped at
 * each restart and removed when the ConsumerLog goes.
 */
#pragma once
// What the WebSocket consumer tells the world, as texts a test compares: its
// log records ("LEVEL message") and its events ("Row ACME", "Live").

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include "alert_monitor_core/roads/source.hpp"
#include "runtime/log.hpp"

namespace alert_monitor_core::testing {

// Keeps every record of the consumer's target as "LEVEL message".
class RecordingSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    // base_sink holds this same mutex while it calls sink_it_, so a test may read while other
    // threads log. It gets a copy.
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        if (msg.logger_name != "alert_monitor_core::ws_consumer") return;
        // Indexed by spdlog's level number, so the order must follow its enum: warn is 3 and gives
        // "WARN".
        static const char* names[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "CRITICAL", "OFF"};
        // The payload is a view without a terminating null, hence the explicit size.
        lines_.push_back(std::string(names[msg.level]) + " " + std::string(msg.payload.data(), msg.payload.size()));
    }
    void flush_() override {}

private:
    std::vector<std::string> lines_;
};

inline std::string describe(const sources::SourceEvent& e) {
    namespace state = sources::state;
    if (const auto* row = std::get_if<event::Row>(&e)) return "Row " + row->row->symbol;
    if (const auto* news = std::get_if<event::News>(&e)) return "News " + news->news.symbol;
    if (std::holds_alternative<event::Unreadable>(e)) return "Unreadable";
    // Row, News and Unreadable are ruled out by now; an alternative other than SourceState would
    // make std::get throw.
    const auto& s = std::get<sources::SourceState>(e);
    if (std::holds_alternative<state::Live>(s)) return "Live";
    if (std::holds_alternative<state::Lost>(s)) return "Lost";
    if (std::holds_alternative<state::ServerFeedDown>(s)) return "ServerFeedDown";
    if (std::holds_alternative<state::Silent>(s)) return "Silent";
    return "other state";
}

// A test fixture part: the consumer's log, from a fresh sink per test.
class ConsumerLog {
public:
    ConsumerLog() { restart(); }
    ~ConsumerLog() { runtime::log::remove_sinks(); }

    // Forgets what was logged so far (one case of a table).
    void restart() {
        runtime::log::remove_sinks();
        sink_ = std::make_shared<RecordingSink>();
        // Tests look for DEBUG records, so a higher level would make them fail.
        runtime::log::install_sink(sink_, spdlog::level::debug);
    }
    std::vector<std::string> lines() { return sink_->lines(); }
    bool has(const std::string& line) {
        // Each call of lines() makes a new vector; begin and end must come from the same one.
        auto l = lines();
        return std::find(l.begin(), l.end(), line) != l.end();
    }
    bool has_prefix(const std::string& prefix) {
        return std::ranges::any_of(lines(), [&](const std::string& l) { return l.starts_with(prefix); });
    }
    std::string text() {
        std::string all;
        for (auto& l : lines()) all += l + "\n";
        return all;
    }

private:
    std::shared_ptr<RecordingSink> sink_;
};

// Alert data the tests send.
inline const std::string kAlertRow =
    R"({"timestamp":"2026-03-02T14:30:00Z","symbol":"ACME","alert_type":"hod_break",)"
    R"("alert_type_code":"H","alert_type_display":"HOD Break","price":12.5,"move_amount":0.25,)"
    R"("move_percent":2.04,"volume":150000,"volume_display":"150K","volume_ratio":3.2,"tier":"A",)"
    R"("tier_display":"A","details":"Lvl: $12.25","recommendation":"TAKE","confidence_score":81.5,)"
    R"("reasoning":["strong volume"]})";
// Must stay below kAlertRow, which has to be initialised before it is joined in here.
inline const std::string kAlertMessage = R"({"type":"Alert","data":)" + kAlertRow + "}";
inline const std::string kNews =
    R"({"symbol":"ACME","timestamp":"2026-03-02T14:29:00Z","has_breaking_news":true,"articles":[],)"
    R"("lookback_minutes":30,"keywords":["fda"]})";

}  // namespace alert_monitor_core::testing
