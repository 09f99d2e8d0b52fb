#pragma once
// The WebSocket alert source: connects to the alert server (ws or wss), turns
// its messages into rows, news and the feed's state for the loop, answers its
// pings and reconnects after any failure until the shutdown signal is raised.

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "alert_monitor_core/error_chain.hpp"
#include "alert_monitor_core/roads/feed_state.hpp"
#include "alert_monitor_core/roads/source.hpp"
#include "alert_monitor_core/roads/websocket/error.hpp"
#include "alert_monitor_core/roads/websocket/options.hpp"
#include "alert_monitor_core/shutdown_signal.hpp"
#include "types/result.hpp"

namespace alert_monitor_core {

class WebSocketConsumer {
public:
    explicit WebSocketConsumer(std::string url, WebSocketConsumerOptions options = {});

    const std::string& url() const { return url_; }

    // Whether `url` can be connected to as written: a ws or wss URL with a
    // host, a port from 1 to 65535 and IPv6 addresses in brackets. The error
    // reads ["Invalid WebSocket URL", what is wrong], without repeating the
    // query (where the key is).
    static types::Result<void, ErrorChain> check_url(std::string_view url);

    // Connects, consumes and reconnects until the shutdown signal is raised.
    // Works on its own copy of the consumer, so the caller's object may go
    // before the task ends. Like every source task it runs on the caller's
    // executor, which must run one handler at a time (see SourceTask).
    boost::asio::awaitable<void> run(sources::SourceOutlet outlet, ShutdownReceiver shutdown) const;

    // One connection: connect, receive until something ends it. Success means
    // the connection was closed because of the shutdown signal; otherwise the
    // failure says what ended it (and the caller reports the loss).
    boost::asio::awaitable<types::Result<void, ErrorChain>> connect_and_consume(
        const sources::SourceOutlet& outlet, sources::FeedState& feed, ShutdownReceiver& shutdown) const;

private:
    std::string url_;
    WebSocketConsumerOptions options_;
};

}  // namespace alert_monitor_core
