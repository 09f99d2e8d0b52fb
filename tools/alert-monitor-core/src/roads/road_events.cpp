/*
 * Turns the AlertEvents a road reports into the SourceEvents its sink takes. road_sender wraps the
 * sink so that each event passes through translate first, and an event without a translation is
 * not sent on. One shared RoadEvents lives as long as the sender, because an Error, the target and
 * a later Disconnected are joined across calls: the order of events decides what a loss is said to
 * be.
 */
#include "alert_monitor_core/roads/road_events.hpp"

#include <type_traits>
#include <utility>

#include "alert_monitor_core/rows/alert_row.hpp"

namespace alert_monitor_core::sources {

namespace asio = boost::asio;

RoadEvents::RoadEvents(std::string target, std::chrono::milliseconds retry_delay)
    : target_(std::move(target)), retry_delay_(retry_delay) {}

std::optional<SourceEvent> RoadEvents::translate(AlertEvent event) {
    return std::visit(
        [this](auto&& e) -> std::optional<SourceEvent> {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, event::Alert>) {
                return event::Row{AlertRow::from_evaluated(e.alert)};
            } else if constexpr (std::is_same_v<E, event::Row> || std::is_same_v<E, event::News>) {
                return std::move(e);
            } else if constexpr (std::is_same_v<E, event::Connected>) {
                last_error_.clear();
                if (!e.server_status && !e.target.empty()) target_ = std::move(e.target);  // after a failover
                return SourceState{state::Live{target_}};
            } else if constexpr (std::is_same_v<E, event::Disconnected>) {
                if (e.server_status) return SourceState{state::ServerFeedDown{}};
                // The event's own reason wins, then the last Error, then a fixed text. An Error
                // "timed out" followed by a Disconnected without a reason gives Lost with "timed
                // out"; clearing afterwards keeps that text out of the next loss.
                std::string reason = !e.reason.empty()      ? std::move(e.reason)
                                     : !last_error_.empty() ? std::move(last_error_)
                                                            : std::string("feed ended");
                last_error_.clear();
                // A failover tries the next node at once.
                const auto retry_in = e.next_target.empty() ? retry_delay_ : std::chrono::milliseconds(0);
                // Copied, not moved: the state built below still needs the name, and the next
                // Connected may come without a target.
                if (!e.next_target.empty()) target_ = e.next_target;
                return SourceState{
                    state::Lost{std::move(reason), retry_in, std::move(e.refusal), std::move(e.next_target)}};
            } else if constexpr (std::is_same_v<E, event::Error>) {
                // Nothing is sent yet; the text waits for the Disconnected that follows.
                last_error_ = std::move(e.message);
                return std::nullopt;
            } else if constexpr (std::is_same_v<E, event::Silent>) {
                return SourceState{state::Silent{}};
            } else if constexpr (std::is_same_v<E, event::Unreadable>) {
                return std::move(e);
            } else {
                // A new alternative in AlertEvent stops the build here until it gets a branch of
                // its own.
                static_assert(std::is_same_v<E, event::ReplayFinished>);
                return SourceState{state::Finished{}};
            }
        },
        std::move(event));
}

namespace {

// Takes its arguments by value so the coroutine frame owns them while it is suspended. An event
// that translates to nothing answers true without calling the sink.
asio::awaitable<bool> hand_on(SourceSink sink, std::shared_ptr<RoadEvents> road, AlertEvent event) {
    auto translated = road->translate(std::move(event));
    if (!translated) co_return true;
    co_return co_await sink(std::move(*translated));
}

}  // namespace

EventSender road_sender(SourceOutlet outlet, RoadEvents road) {
    // One reader per road, on one task: the translation needs no lock.
    auto shared = std::make_shared<RoadEvents>(std::move(road));
    return EventSender([sink = std::move(outlet.sink), shared](AlertEvent event) { return hand_on(sink, shared, std::move(event)); },
                       {}, std::move(outlet.tap));
}

}  // namespace alert_monitor_core::sources
