// What each road hands the loop for what its reader sends: events in, rows,
// news and states out, step by step.

#include "alert_monitor_core/roads/road_events.hpp"

#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "alert_monitor_core/rows/alert_row.hpp"

namespace alert_monitor_core::sources {
namespace {

using namespace std::chrono_literals;

// Goes through the real parser in evaluated(), so it must stay a complete alert. Its symbol is
// what the steps expect to find in the row.
constexpr const char* kAlert = R"({
  "symbol": "SOUN", "timestamp": "2026-01-05T14:30:00Z", "alert_type": "hod_break",
  "price": 11.5, "volume": 1200000, "volume_ratio": 3.2, "session": "regular",
  "details": {"type": "hod_break", "previous_hod": 11.2, "percent_above_hod": 2.68, "break_count": 1},
  "quality_tier": "A", "recommendation": "TAKE", "confidence_score": 0.9,
  "reasoning": [], "evaluation_latency_us": 800})";

AlertEvent evaluated() { return event::Alert{types::EvaluatedAlert::from_json_bytes(kAlert).value()}; }

// Sets the symbol alone, because describe() prints nothing else of a row; the other fields keep
// their defaults.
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

// A loss as a road reports it.
AlertEvent disconnected(std::string reason = {}, std::string refusal = {}, std::string next_target = {}) {
    // `server_status` false marks a loss of the road's own connection. An empty reason leaves the
    // road to find one itself, and an empty refusal or next target is left out of the described
    // text.
    return event::Disconnected{.reason = std::move(reason),
                               .server_status = false,
                               .refusal = std::move(refusal),
                               .next_target = std::move(next_target)};
}

// The same two event types as for a connection, but with `server_status` true: they speak of the
// feed behind the server while the road's own connection stands. That flag alone decides between
// "Lost" and "ServerFeedDown".
AlertEvent server_feed(bool up) {
    if (up) return event::Connected{.target = {}, .server_status = true};
    return event::Disconnected{.reason = {}, .server_status = true, .refusal = {}, .next_target = {}};
}

// Turns an output into one line of text, so that a step can be written as a pair and a failure
// shows both sides readably. "-" stands for an event the road took in without handing anything on.
// Whatever is not a row, news or unreadable message has to be a state, or std::get throws.
std::string describe(const std::optional<SourceEvent>& out) {
    if (!out) return "-";
    if (const auto* r = std::get_if<event::Row>(&*out)) return "Row " + r->row.symbol;
    if (const auto* n = std::get_if<event::News>(&*out)) return "News " + n->news.symbol;
    if (const auto* u = std::get_if<event::Unreadable>(&*out)) return "Unreadable " + u->reason;
    return std::visit(
        [](const auto& s) -> std::string {
            using S = std::decay_t<decltype(s)>;
            // The test on the type is made at compile time, so each branch may use members that
            // other states do not have, such as `retry_in` of a loss.
            if constexpr (std::is_same_v<S, state::Connecting>) return "Connecting " + s.target;
            if constexpr (std::is_same_v<S, state::Live>) return "Live " + s.target;
            if constexpr (std::is_same_v<S, state::Lost>) {
                // The retry delay is part of the text, so the steps also check how soon the road
                // tries again: "(5000 ms)" is the delay given to the constructor, "(0 ms)" an
                // attempt at once.
                std::string text = fmt::format("Lost {} ({} ms)", s.reason, s.retry_in.count());
                if (!s.refusal.empty()) text += ", refused: " + s.refusal;
                if (!s.next_target.empty()) text += ", next " + s.next_target;
                return text;
            }
            if constexpr (std::is_same_v<S, state::ServerFeedDown>) return "ServerFeedDown";
            if constexpr (std::is_same_v<S, state::Playing>) return "Playing";
            if constexpr (std::is_same_v<S, state::Finished>) return "Finished";
            if constexpr (std::is_same_v<S, state::Silent>) return "Silent";
            if constexpr (std::is_same_v<S, state::Failed>) return "Failed " + s.error.outermost();
        },
        std::get<SourceState>(*out));
}

struct Step {
    AlertEvent in;
    std::string out;
};

// The road is a copy that lives through the whole list, so what it remembers carries over from
// step to step, and moving a step can change the results after it. A mismatch does not stop the
// loop; later failures may just follow from the first one.
void expect_steps(RoadEvents road, const std::vector<Step>& steps, const char* name) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(describe(road.translate(steps[i].in)), steps[i].out) << name << ", step " << i + 1;
    }
}

// An Error yields nothing by itself, but its text becomes the reason of the next loss that brings
// none. After the reconnection to rabbit-b that text is forgotten, so a bare loss reads "feed
// ended". A Connected without a target shows the last one known: first rabbit-b, then rabbit-c,
// which the failover had announced as its next target.
TEST(RoadEvents, BrokerRoadFollowsItsNodesThroughLossAndFailover) {
    // The first node and the retry delay that a plain loss reports. The failover step shows 0 ms
    // instead, because it names a next target.
    expect_steps(RoadEvents("rabbit-a:5672", 5000ms),
                 {
                     {event::Connected{.target = "rabbit-a:5672"}, "Live rabbit-a:5672"},
                     {evaluated(), "Row SOUN"},  // the loop gets rows, never an evaluated alert
                     {event::Error{"Connection reset by peer"}, "-"},
                     {disconnected(), "Lost Connection reset by peer (5000 ms)"},
                     {event::Error{"Failed to reconnect to RabbitMQ: refused"}, "-"},
                     {disconnected(), "Lost Failed to reconnect to RabbitMQ: refused (5000 ms)"},
                     {event::Connected{.target = "rabbit-b:5673"}, "Live rabbit-b:5673"},  // the second node
                     {disconnected(), "Lost feed ended (5000 ms)"},  // the broker ended the consumer
                     {event::Connected{}, "Live rabbit-b:5673"},
                     // A failover tries the next node at once; where the road goes is shown.
                     {disconnected("probe unanswered", {}, "rabbit-c:5674"),
                      "Lost probe unanswered (0 ms), next rabbit-c:5674"},
                     {event::Connected{}, "Live rabbit-c:5674"},
                     {disconnected("login refused", "login refused"), "Lost login refused (5000 ms), refused: login refused"},
                 },
                 "broker");
}

// While the server's feed is down the connection still delivers, so the row LATE passes through,
// and the feed's return shows Live with the target unchanged. Losses that follow each other
// directly are each reported with their own reason. After Silent, a plain Connected brings the
// road back to Live.
TEST(RoadEvents, WebSocketRoadTellsItsOwnLossFromTheServersFeed) {
    // The Connected events here carry no target, so the address in each "Live" text comes from
    // this constructor argument.
    expect_steps(RoadEvents("alerts.example.com:443", 5000ms),
                 {
                     {event::Connected{}, "Live alerts.example.com:443"},
                     {row("ACME"), "Row ACME"},
                     {news("ACME"), "News ACME"},
                     {server_feed(false), "ServerFeedDown"},
                     {row("LATE"), "Row LATE"},
                     {server_feed(true), "Live alerts.example.com:443"},
                     {disconnected("WebSocket stream ended"), "Lost WebSocket stream ended (5000 ms)"},
                     {disconnected("Connection refused"), "Lost Connection refused (5000 ms)"},
                     {disconnected("HTTP 401", "HTTP 401"), "Lost HTTP 401 (5000 ms), refused: HTTP 401"},
                     {event::Connected{}, "Live alerts.example.com:443"},
                     {event::Unreadable{"missing field `type`"}, "Unreadable missing field `type`"},
                     {event::Silent{}, "Silent"},
                     {event::Connected{}, "Live alerts.example.com:443"},
                 },
                 "websocket");
}

// A recording can hold messages of both roads, so evaluated alerts and ready rows arrive on this
// one road and both leave as rows. Changes of the server's feed pass through as well.
TEST(RoadEvents, ReplayRoadPlaysWhatWasRecordedAndFinishes) {
    // Playback has no address and no retry delay. The empty target is why the expected text is
    // "Live " with a trailing space.
    expect_steps(RoadEvents({}, 0ms),
                 {
                     {evaluated(), "Row SOUN"},
                     {row("ACME"), "Row ACME"},
                     {server_feed(false), "ServerFeedDown"},
                     {server_feed(true), "Live "},
                     {event::ReplayFinished{}, "Finished"},
                 },
                 "replay");
}

}  // namespace
}  // namespace alert_monitor_core::sources
