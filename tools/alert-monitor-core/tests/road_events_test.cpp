// What each road hands the loop for what its reader sends: events in, rows,
// news and states out, step by step.

#include "alert_monitor_core/sources/road_events.hpp"

#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "alert_monitor_core/alert_row.hpp"

namespace alert_monitor_core::sources {
namespace {

using namespace std::chrono_literals;

constexpr const char* kAlert = R"({
  "symbol": "SOUN", "timestamp": "2026-01-05T14:30:00Z", "alert_type": "hod_break",
  "price": 11.5, "volume": 1200000, "volume_ratio": 3.2, "session": "regular",
  "details": {"type": "hod_break", "previous_hod": 11.2, "percent_above_hod": 2.68, "break_count": 1},
  "quality_tier": "A", "recommendation": "TAKE", "confidence_score": 0.9,
  "reasoning": [], "evaluation_latency_us": 800})";

AlertEvent evaluated() { return event::Alert{types::EvaluatedAlert::from_json_bytes(kAlert).value()}; }

AlertEvent row(std::string symbol) {
    AlertRow r;
    r.symbol = std::move(symbol);
    return event::Row{std::move(r)};
}

AlertEvent news(std::string symbol) {
    types::NewsContext n;
    n.symbol = std::move(symbol);
    return event::News{std::move(n)};
}

std::string describe(const std::optional<SourceEvent>& out) {
    if (!out) return "-";
    if (const auto* r = std::get_if<event::Row>(&*out)) return "Row " + r->row.symbol;
    if (const auto* n = std::get_if<event::News>(&*out)) return "News " + n->news.symbol;
    return std::visit(
        [](const auto& s) -> std::string {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, state::Connecting>) return "Connecting " + s.target;
            if constexpr (std::is_same_v<S, state::Live>) return "Live " + s.target;
            if constexpr (std::is_same_v<S, state::Lost>) return fmt::format("Lost {} ({} ms)", s.reason, s.retry_in.count());
            if constexpr (std::is_same_v<S, state::ServerFeedDown>) return "ServerFeedDown";
            if constexpr (std::is_same_v<S, state::Playing>) return "Playing";
            if constexpr (std::is_same_v<S, state::Finished>) return "Finished";
        },
        std::get<SourceState>(*out));
}

struct Step {
    AlertEvent in;
    std::string out;
};

void expect_steps(RoadEvents road, const std::vector<Step>& steps, const char* name) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(describe(road.translate(steps[i].in)), steps[i].out) << name << ", step " << i + 1;
    }
}

TEST(RoadEvents, BrokerRoadFollowsItsNodesThroughLossAndFailover) {
    expect_steps(RoadEvents("rabbit-a:5672", 5000ms),
                 {
                     {event::Connected{.target = "rabbit-a:5672"}, "Live rabbit-a:5672"},
                     {evaluated(), "Row SOUN"},  // the loop gets rows, never an evaluated alert
                     {event::Error{"Connection reset by peer"}, "-"},
                     {event::Disconnected{}, "Lost Connection reset by peer (5000 ms)"},
                     {event::Error{"Failed to reconnect to RabbitMQ: refused"}, "-"},
                     {event::Disconnected{}, "Lost Failed to reconnect to RabbitMQ: refused (5000 ms)"},
                     {event::Connected{.target = "rabbit-b:5673"}, "Live rabbit-b:5673"},  // the second node
                     {event::Disconnected{}, "Lost feed ended (5000 ms)"},  // the broker ended the consumer
                     {event::Connected{}, "Live rabbit-b:5673"},
                 },
                 "broker");
}

TEST(RoadEvents, WebSocketRoadTellsItsOwnLossFromTheServersFeed) {
    expect_steps(RoadEvents("alerts.example.com:443", 5000ms),
                 {
                     {event::Connected{}, "Live alerts.example.com:443"},
                     {row("ACME"), "Row ACME"},
                     {news("ACME"), "News ACME"},
                     {event::Disconnected{.reason = {}, .server_status = true, .refusal = {}, .next_target = {}}, "ServerFeedDown"},
                     {row("LATE"), "Row LATE"},
                     {event::Connected{.target = {}, .server_status = true}, "Live alerts.example.com:443"},
                     {event::Disconnected{.reason = "WebSocket stream ended", .server_status = false, .refusal = {}, .next_target = {}}, "Lost WebSocket stream ended (5000 ms)"},
                     {event::Disconnected{.reason = "Connection refused", .server_status = false, .refusal = {}, .next_target = {}}, "Lost Connection refused (5000 ms)"},
                     {event::Connected{}, "Live alerts.example.com:443"},
                 },
                 "websocket");
}

TEST(RoadEvents, ReplayRoadPlaysWhatWasRecordedAndFinishes) {
    expect_steps(RoadEvents({}, 0ms),
                 {
                     {evaluated(), "Row SOUN"},
                     {row("ACME"), "Row ACME"},
                     {event::Disconnected{.reason = {}, .server_status = true, .refusal = {}, .next_target = {}}, "ServerFeedDown"},
                     {event::Connected{.target = {}, .server_status = true}, "Live "},
                     {event::ReplayFinished{}, "Finished"},
                 },
                 "replay");
}

}  // namespace
}  // namespace alert_monitor_core::sources
