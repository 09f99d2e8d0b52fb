#pragma once
// One connection to the alert server over plain TCP or TLS: open it, run the
// WebSocket session on it, report how it ended.

#include <boost/asio/awaitable.hpp>

#include "alert_monitor_core/roads/feed_state.hpp"
#include "alert_monitor_core/roads/source.hpp"
#include "alert_monitor_core/roads/websocket/error.hpp"
#include "alert_monitor_core/roads/websocket/options.hpp"
#include "alert_monitor_core/shutdown_signal.hpp"
#include "types/result.hpp"
#include "roads/websocket/url.hpp"

namespace alert_monitor_core {

boost::asio::awaitable<types::Result<void, ErrorChain>> consume_plain(const WsUrl& url,
                                                                      const WebSocketConsumerOptions& options,
                                                                      const sources::SourceOutlet& outlet,
                                                                      sources::FeedState& feed,
                                                                      ShutdownReceiver& shutdown);

// `options.extra_ca_file`, when not empty, is trusted besides the system store.
boost::asio::awaitable<types::Result<void, ErrorChain>> consume_tls(const WsUrl& url,
                                                                    const WebSocketConsumerOptions& options,
                                                                    const sources::SourceOutlet& outlet,
                                                                    sources::FeedState& feed,
                                                                    ShutdownReceiver& shutdown);

}  // namespace alert_monitor_core
