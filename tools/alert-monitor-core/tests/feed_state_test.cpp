// What each road tells the loop of its feed, step by step: the node it is
// live on, and each loss with its reason, its retry and where it goes next.

#include "alert_monitor_core/roads/feed_state.hpp"

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace alert_monitor_core::sources {
namespace {

using namespace std::chrono_literals;

std::string describe(const SourceState& out) {
    return std::visit(
        [&out](const auto& s) -> std::string {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, state::Live>) {
                return "Live " + s.target + (s.warning.empty() ? "" : " (" + s.warning + ")");
            }
            if constexpr (std::is_same_v<S, state::Lost>) {
                std::string text = fmt::format("Lost {} ({} ms)", s.reason, s.retry_in.count());
                if (!s.refusal.empty()) text += ", refused: " + s.refusal;
                if (!s.next_target.empty()) text += ", next " + s.next_target;
                return text;
            }
            return fmt::format("state {}", out.index());
        },
        out);
}

// A step: what the road does (nullopt: it only noted an error), and what the loop is handed.
struct Step {
    std::function<std::optional<SourceState>(FeedState&)> in;
    std::string out;
};

auto live(std::string target = {}) {
    return [target](FeedState& f) -> std::optional<SourceState> { return f.live(target); };
}
auto error(std::string reason) {
    return [reason](FeedState& f) -> std::optional<SourceState> {
        f.error(reason);
        return std::nullopt;
    };
}
auto warn(std::string warning) {
    return [warning](FeedState& f) -> std::optional<SourceState> {
        f.warn(warning);
        return std::nullopt;
    };
}
auto lost(std::string reason = {}, std::string refusal = {}, std::string next_target = {}) {
    return [=](FeedState& f) -> std::optional<SourceState> { return f.lost(reason, refusal, next_target); };
}

void expect_steps(FeedState feed, const std::vector<Step>& steps, const char* name) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto out = steps[i].in(feed);
        EXPECT_EQ(out ? describe(*out) : "-", steps[i].out) << name << ", step " << i + 1;
    }
}

TEST(FeedState, BrokerRoadFollowsItsNodesThroughLossAndFailover) {
    expect_steps(FeedState("rabbit-a:5672", 5000ms),
                 {
                     {live("rabbit-a:5672"), "Live rabbit-a:5672"},
                     {error("Connection reset by peer"), "-"},
                     {lost(), "Lost Connection reset by peer (5000 ms)"},
                     {error("Failed to reconnect to RabbitMQ: refused"), "-"},
                     {lost(), "Lost Failed to reconnect to RabbitMQ: refused (5000 ms)"},
                     {live("rabbit-b:5673"), "Live rabbit-b:5673"},  // the second node
                     {lost(), "Lost feed ended (5000 ms)"},          // the broker ended the consumer
                     {live(), "Live rabbit-b:5673"},
                     // A failover tries the next node at once; where the road goes is shown.
                     {lost("probe unanswered", {}, "rabbit-c:5674"), "Lost probe unanswered (0 ms), next rabbit-c:5674"},
                     {live(), "Live rabbit-c:5674"},
                     {lost("login refused", "login refused"), "Lost login refused (5000 ms), refused: login refused"},
                     // An error is the reason of the next loss only; a reconnection forgets it.
                     {error("stale"), "-"},
                     {live(), "Live rabbit-c:5674"},
                     {lost(), "Lost feed ended (5000 ms)"},
                     // A node that is not RabbitMQ is named on every Live until a node that is.
                     {warn("GarageMQ 0.9 is not RabbitMQ"), "-"},
                     {live("other:5672"), "Live other:5672 (GarageMQ 0.9 is not RabbitMQ)"},
                     {live(), "Live other:5672 (GarageMQ 0.9 is not RabbitMQ)"},
                     {warn(""), "-"},
                     {live("rabbit-a:5672"), "Live rabbit-a:5672"},
                 },
                 "broker");
}

TEST(FeedState, WebSocketRoadTellsItsOwnLossFromTheServersFeed) {
    expect_steps(FeedState("alerts.example.com:443", 5000ms),
                 {
                     {live(), "Live alerts.example.com:443"},
                     // The server's feed back up: live again, on the same server.
                     {live(), "Live alerts.example.com:443"},
                     {lost("WebSocket stream ended"), "Lost WebSocket stream ended (5000 ms)"},
                     {lost("Connection refused"), "Lost Connection refused (5000 ms)"},
                     {lost("HTTP 401", "HTTP 401"), "Lost HTTP 401 (5000 ms), refused: HTTP 401"},
                     {live(), "Live alerts.example.com:443"},
                 },
                 "websocket");
}

TEST(FeedState, ReplayRoadPlaysTheServersWordOnItsFeed) {
    expect_steps(FeedState({}, 0ms), {{live(), "Live "}, {lost(), "Lost feed ended (0 ms)"}}, "replay");
}

}  // namespace
}  // namespace alert_monitor_core::sources
