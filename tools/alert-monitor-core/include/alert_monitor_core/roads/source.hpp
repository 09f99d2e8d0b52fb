#pragma once
// What an alert source is to the main loop, whatever its road: it hands over
// display-ready rows, news and its own state, through one sink straight into
// the loop's inbox. The loop knows no wire type and no road.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "alert_monitor_core/error_chain.hpp"
#include "alert_monitor_core/roads/road.hpp"
#include "alert_monitor_core/rows/alert_row.hpp"
#include "alert_monitor_core/shutdown_signal.hpp"
#include "types/news.hpp"
#include "types/result.hpp"
#include "types/timestamp.hpp"

namespace alert_monitor_core {

// What a source hands the loop besides its state.
namespace event {
struct Row {
    explicit Row(AlertRow value) : row(std::make_unique<AlertRow>(std::move(value))) {}
    Row(const Row& other) : row(std::make_unique<AlertRow>(*other.row)), recorded_at(other.recorded_at) {}
    Row& operator=(const Row& other) { return *this = Row(other); }
    Row(Row&&) noexcept = default;
    Row& operator=(Row&&) noexcept = default;
    ~Row() = default;

    // Boxed: a row is large, and it passes several hands on its way into
    // the loop's buffer; each moves a pointer.
    std::unique_ptr<AlertRow> row;
    // When a recording is played: the time the row's message was recorded at.
    std::optional<types::Timestamp> recorded_at = std::nullopt;
};
struct News {
    types::NewsContext news;
};
// A message the road could not read (the broker road dead-letters it).
struct Unreadable {
    std::string reason;  // short, already made safe
};
}  // namespace event

}  // namespace alert_monitor_core

namespace alert_monitor_core::sources {

// Where a source stands. A target is "host:port" (the broker node, the
// WebSocket server), never a user, a password or a key.
namespace state {
struct Connecting {  // the first connection is under way
    std::string target;
};
struct Live {  // receiving alerts
    std::string target;
    std::string warning = {};  // what the screen should know of the feed: "GarageMQ 1.0 is not RabbitMQ: ..."
};
struct Lost {  // the feed is gone; the next try is due `retry_in` after the loss
    std::string reason;
    std::chrono::milliseconds retry_in{0};
    std::string refusal;      // why retrying will not cure it ("HTTP 401"); empty for a blip
    std::string next_target;  // tried at once (a failover); empty: after `retry_in`
};
struct ServerFeedDown {};  // connected, but the server reports its own feed down
struct Playing {           // a recording is being played
    double speed = 1.0;    // times faster than recorded; 0 without waits
};
struct Finished {};        // the recording has been played to its end
struct Silent {};          // connected, but nothing arrives and the liveness probe goes unanswered
struct Failed {            // the source gave up for good: the program ends with this error
    ErrorChain error;
};
}  // namespace state

using SourceState = std::variant<state::Connecting, state::Live, state::Lost, state::ServerFeedDown,
                                 state::Playing, state::Finished, state::Silent, state::Failed>;

// Rows, news, the source's state, and messages it could not read.
using SourceEvent = std::variant<event::Row, event::News, SourceState, event::Unreadable>;

// Takes one event, waiting while the loop's inbox is full; false once the
// loop has gone (the event is dropped).
using SourceSink = std::function<boost::asio::awaitable<bool>(SourceEvent)>;

// Sees every message a source takes in, as it came, before it is read.
using SourceTap = std::function<void(Road, std::string_view)>;

// Where a running source puts what it has: `sink` for the loop, `tap` (may be
// empty) sees every message as it was received, before it is read.
struct SourceOutlet {
    SourceSink sink;
    SourceTap tap;

    // A message as it was received, shown to the tap (to record it).
    void received(Road road, std::string_view message) const {
        if (tap) tap(road, message);
    }
};

// A prepared source: runs until it sees the shutdown signal (or gives up on
// its own, which closes the feed for good). It runs on the executor it is
// started on, which must run one handler at a time (an io_context that one
// thread runs, as the program's, or a strand): a connection's read kept in
// flight and the replies written between reads share its stream, and a hop
// to a strand of its own would cost a post for every completion.
using SourceTask = std::function<boost::asio::awaitable<void>(SourceOutlet, ShutdownReceiver)>;

struct Source {
    std::string road;      // "broker", "websocket" or "replay"
    SourceState initial;   // shown while the source is prepared
    // Prepares the source before it starts (the broker road connects here);
    // a failure ends the program.
    std::function<boost::asio::awaitable<types::Result<SourceTask, ErrorChain>>()> prepare;
};

}  // namespace alert_monitor_core::sources
