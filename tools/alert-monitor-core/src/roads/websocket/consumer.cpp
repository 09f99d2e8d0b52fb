/*
 * Keeps a WebSocket feed running: connect, consume until the connection ends, report the loss to
 * the sink, wait, connect again. run starts run_consumer, which loops over connect_and_consume;
 * that parses the URL and lets consume pick the TLS or the plain path. One FeedState is shared by
 * all attempts, so what it holds outlasts a single connection. The loop ends on shutdown or when
 * an attempt returns without an error.
 */
#include "alert_monitor_core/roads/websocket/consumer.hpp"

#include <utility>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "types/safe_text.hpp"
#include "roads/websocket/connection.hpp"
#include "roads/websocket/log.hpp"
#include "roads/websocket/url.hpp"

namespace alert_monitor_core {

namespace asio = boost::asio;
using Outcome = types::Result<void, ErrorChain>;
using sources::FeedState;
using sources::SourceOutlet;

namespace {

// Parameters are copied into the coroutine frame when it is created, so the
// task owns its consumer from the start.
asio::awaitable<void> run_consumer(WebSocketConsumer self, WebSocketConsumerOptions options,
                                   SourceOutlet outlet, ShutdownReceiver shutdown) {
    using namespace asio::experimental::awaitable_operators;
    const auto executor = co_await asio::this_coro::executor;
    // Parsed here only for the address shown in the feed's state. A URL that does not parse leaves
    // it empty, and connect_and_consume then returns the error.
    auto url = parse_ws_url(self.url());
    FeedState feed(url ? url->address() : std::string(), options.reconnect_delay);
    for (;;) {
        if (shutdown.value()) {
            ws_log()->info("Shutdown requested, stopping WebSocket consumer");
            co_return;
        }
        auto outcome = co_await self.connect_and_consume(outlet, feed, shutdown);
        // Only a failure leads to a reconnect; an attempt that ends without one ends the task.
        if (outcome) co_return;
        ws_log()->error("WebSocket error: {}", outcome.error().text());
        co_await outlet.sink(feed.lost(ws_short_text(outcome.error()), ws_refusal(outcome.error())));

        // Neither the delay nor the signal has priority here.
        asio::steady_timer delay(executor, options.reconnect_delay);
        boost::system::error_code ignored;
        // Whichever finishes first cancels the other; index 0 is the delay, 1 the signal. The
        // redirected error keeps a cancelled timer from throwing.
        auto woke = co_await (delay.async_wait(asio::redirect_error(asio::use_awaitable, ignored)) ||
                              shutdown.changed());
        if (woke.index() == 1) {
            if (shutdown.value()) co_return;
            // The signal changed but does not ask for shutdown, so the next attempt starts without
            // the rest of the delay.
            continue;
        }
        ws_log()->info("Reconnecting to WebSocket...");
    }
}

asio::awaitable<Outcome> consume(const WsUrl& url, const WebSocketConsumerOptions& options,
                                 const SourceOutlet& outlet, FeedState& feed, ShutdownReceiver& shutdown) {
    // The co_await inside the try matters: returning the inner awaitable unawaited would let its
    // exceptions pass this handler by.
    try {
        if (url.secure) co_return co_await consume_tls(url, options, outlet, feed, shutdown);
        co_return co_await consume_plain(url, options, outlet, feed, shutdown);
    } catch (const boost::system::system_error& e) {  // the TLS context could not be made
        co_return types::unexpected(ws_failure(Step::tls_setup, e.code(), 0, "Setting up TLS"));
    }
}

}  // namespace

WebSocketConsumer::WebSocketConsumer(std::string url, WebSocketConsumerOptions options)
    : url_(std::move(url)), options_(std::move(options)) {}

types::Result<void, ErrorChain> WebSocketConsumer::check_url(std::string_view url) {
    auto parsed = parse_ws_url(url);
    if (!parsed) return types::unexpected(ErrorChain(std::move(parsed).error()).context("Invalid WebSocket URL"));
    return {};
}

// Not a coroutine itself: it copies the consumer into run_consumer's frame, so the task may
// outlive this object.
asio::awaitable<void> WebSocketConsumer::run(SourceOutlet outlet, ShutdownReceiver shutdown) const {
    return run_consumer(*this, options_, std::move(outlet), std::move(shutdown));
}

asio::awaitable<Outcome> WebSocketConsumer::connect_and_consume(const SourceOutlet& outlet, FeedState& feed,
                                                                ShutdownReceiver& shutdown) const {
    ws_log()->info("Connecting to WebSocket: {}", types::quote_for_log(url_without_query(url_)));
    // Lives in this frame until consume is done, which holds it by reference.
    auto url = parse_ws_url(url_);
    if (!url) co_return types::unexpected(ws_failure(Step::url, WsError::bad_url, 0, url.error()));
    co_return co_await consume(*url, options_, outlet, feed, shutdown);
}

}  // namespace alert_monitor_core
