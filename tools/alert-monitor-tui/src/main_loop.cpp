/*
 * Runs the full-screen monitor: a source task feeds events into a channel, and one loop on a
 * strand turns events, keys and clock ticks into calls on the display. The display is touched from
 * that strand alone, while the source, the signal listener and the width tracker run on the wider
 * runtime and reach the loop through the channel, the shutdown signal and an atomic. Stopping goes
 * in order: the loop ends, the source is told and given a limited time, and then the terminal is
 * put back.
 */
#include "alert_monitor_tui/main_loop.hpp"

#include <atomic>
#include <csignal>
#include <random>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <sys/ioctl.h>
#include <unistd.h>

#include "alert_monitor_core/alert_event.hpp"
#include "alert_monitor_core/ws_consumer.hpp"
#include "alert_monitor_tui/display.hpp"
#include "alert_monitor_tui/key_reader.hpp"
#include "alert_monitor_tui/raw_mode.hpp"
#include "brenvalta_common/log.hpp"

namespace alert_monitor_tui {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using alert_monitor_core::AlertEvent;
using alert_monitor_core::Config;
using alert_monitor_core::ErrorChain;
using alert_monitor_core::EventReceiver;
using alert_monitor_core::EventSender;
using alert_monitor_core::ShutdownReceiver;
using alert_monitor_core::ShutdownSender;
using Done = asio::experimental::concurrent_channel<void(boost::system::error_code)>;
using Clock = std::chrono::steady_clock;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

namespace {

auto logger() { return brenvalta_common::log::get("alert_monitor_tui"); }

asio::awaitable<void> run_websocket(std::string url, EventSender events, ShutdownReceiver shutdown) {
    const alert_monitor_core::WebSocketConsumer consumer(std::move(url));
    co_await consumer.run(std::move(events), std::move(shutdown));
}

// SIGINT, and SIGTERM and SIGHUP alike, raise the shutdown signal once. The
// set stays registered afterwards, so later signals are swallowed instead of
// killing the process halfway through its shutdown.
asio::awaitable<void> listen_for_interrupt(ShutdownSender shutdown) {
    asio::signal_set signals(co_await asio::this_coro::executor);
    // A failure ends this listener only; the program runs on without it.
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        boost::system::error_code ec;
        signals.add(number, ec);
        if (ec) {
            logger()->error("Failed to listen for Ctrl+C: {}", ec.message());
            co_return;
        }
    }
    auto [ec, number] = co_await signals.async_wait(use_tuple);
    if (ec) co_return;
    logger()->info("Shutdown signal received");
    {
        const ShutdownSender last = std::move(shutdown);  // released after this one signal
        last.send(true);
    }
    // Waiting again and again is what uses up the later signals; they have no further effect.
    for (;;) {
        auto [later_ec, later] = co_await signals.async_wait(use_tuple);
        if (later_ec) co_return;
    }
}

std::size_t terminal_columns() {
    winsize size{};
    // Fails when standard output is no terminal; 0 then stands for an unknown width.
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

// Keeps `columns` at the terminal's width, read again on every resize.
asio::awaitable<void> track_columns(std::shared_ptr<std::atomic<std::size_t>> columns) {
    asio::signal_set resized(co_await asio::this_coro::executor, SIGWINCH);
    for (;;) {
        auto [ec, number] = co_await resized.async_wait(use_tuple);
        if (ec) co_return;
        // Atomic because this runs on the runtime's threads while the display reads the value on
        // its strand.
        columns->store(terminal_columns());
    }
}

// Turns an event into a change of the display's data and draws nothing itself; main_loop calls
// render on its ticks. Evaluated alerts are converted to rows first, so both kinds of alert enter
// through add_alert.
void handle_event(AlertEvent event, TerminalDisplay& display) {
    namespace ev = alert_monitor_core::event;
    if (auto* alert = std::get_if<ev::Alert>(&event)) {
        display.add_alert(alert_monitor_core::AlertRow::from_evaluated(alert->alert));
    } else if (auto* row = std::get_if<ev::Row>(&event)) {
        display.add_alert(std::move(row->row));
    } else if (auto* news = std::get_if<ev::News>(&event)) {
        const auto& context = news->news;
        // News that is not breaking leaves the earlier context as it was.
        if (!context.has_breaking_news) return;
        std::string headline = "Breaking news available";
        std::optional<std::string> published_at;
        // Only the first article supplies headline and time; with no articles the general headline
        // stands and the time stays empty.
        if (!context.articles.empty()) {
            headline = context.articles.front().headline;
            published_at = types::to_rfc3339_utc(context.articles.front().article_time);
        }
        display.update_news_context(context.symbol, headline, published_at, context.keywords,
                                    context.news_sentiment);
    }
    // Connected, Disconnected and Error change nothing on screen.
}

enum class LoopEnd { quit_key, channel_closed, shutdown_signal };

// Each pass handles exactly one ready input, looking at them from a random
// start so that none starves the others; nothing is taken from an input that
// is not then handled. With nothing ready it waits for readiness only.
asio::awaitable<LoopEnd> main_loop(TerminalDisplay& display, EventReceiver& events, KeyReader& keys,
                                   ShutdownReceiver& shutdown, std::chrono::milliseconds period) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    auto next_tick = Clock::now();  // the first tick is due at once
    std::minstd_rand random(std::random_device{}());

    for (;;) {
        // Checked before the inputs on each pass, so a long queue of events cannot hold up a
        // shutdown.
        if (shutdown.value()) co_return LoopEnd::shutdown_signal;
        bool handled = false;
        // A start of 2, for example, looks at the keys, then the tick, then the events.
        const unsigned first = static_cast<unsigned>(random() % 3);
        for (unsigned i = 0; i < 3 && !handled; ++i) {
            switch ((first + i) % 3) {
                case 0:
                    // With a period of 100 ms and a stall until 350 ms after the last due time,
                    // the ticks for 100, 200 and 300 are all due: three passes render, and
                    // next_tick ends at 400.
                    if (Clock::now() >= next_tick) {
                        // Missed ticks stay due and come one after another.
                        next_tick += period;
                        display.render();
                        handled = true;
                    }
                    break;
                case 1:
                    // Receiving comes before the check for closure, so events still queued are
                    // shown before a closed channel ends the loop.
                    if (auto event = events.try_receive()) {
                        handle_event(std::move(*event), display);
                        handled = true;
                    } else if (events.is_closed()) {
                        co_return LoopEnd::channel_closed;
                    }
                    break;
                default:
                    if (auto key = keys.try_next()) {
                        // Other keys count as handled but do nothing here.
                        if (is_quit_key(*key)) co_return LoopEnd::quit_key;
                        handled = true;
                    }
                    break;
            }
        }
        if (handled) continue;

        timer.expires_at(next_tick);
        // A reader that has finished has no more keys to wait for, so it is left out. Losing the
        // input does not end the monitor; ticks, events and the shutdown signal still drive it.
        if (keys.finished()) {
            co_await (timer.async_wait(use_tuple) || events.wait_ready() || shutdown.changed());
        } else {
            co_await (timer.async_wait(use_tuple) || events.wait_ready() || keys.wait_ready() ||
                      shutdown.changed());
        }
    }
}

// Runs on a strand of its own; `runtime` is the multi-threaded executor that
// the source and the signal listeners run on.
asio::awaitable<types::Result<void, ErrorChain>> run_on_strand(const Config& config, AlertSource source,
                                                               asio::any_io_executor runtime) {
    const auto executor = co_await asio::this_coro::executor;
    // A closed terminal or pipe must not kill the program through a write.
    std::signal(SIGPIPE, SIG_IGN);

    // Shared with the detached tracker, which may outlive this coroutine.
    auto columns = std::make_shared<std::atomic<std::size_t>>(terminal_columns());
    asio::co_spawn(runtime, track_columns(columns), asio::detached);
    DisplayIo io = DisplayIo::standard_streams();
    io.columns = [columns] { return columns->load(); };
    TerminalDisplay display(DisplaySettings::from_config(config), std::move(io));
    display.print_header();

    auto [event_sender, events] = alert_monitor_core::make_event_channel(executor);
    auto [shutdown_sender, shutdown] = alert_monitor_core::make_shutdown_signal();
    // The listener gets a copy of the sender; the one kept here serves the quit key below.
    asio::co_spawn(runtime, listen_for_interrupt(shutdown_sender), asio::detached);

    // Awaited before raw mode is entered, so a source that fails leaves the terminal's settings
    // untouched.
    auto task = co_await source();
    if (!task) co_return types::unexpected(std::move(task).error());
    // Room for one message lets the source report its end before anybody waits for it, as when it
    // finishes while the loop is still running.
    auto source_done = std::make_shared<Done>(executor, 1);
    asio::co_spawn(runtime, (*task)(std::move(event_sender), shutdown),
                   [source_done](std::exception_ptr) { source_done->try_send(boost::system::error_code{}); });

    auto raw_mode = RawMode::enable(STDIN_FILENO);
    if (!raw_mode) co_return types::unexpected(std::move(raw_mode).error());

    auto keys = std::make_unique<KeyReader>(executor, STDIN_FILENO);
    // At least 1 ms: with a period of 0 next_tick would never move ahead, a tick would be due on
    // each pass, and the loop would spin without waiting.
    const auto period = std::chrono::milliseconds(std::max<std::uint64_t>(1, config.display.update_interval_ms));
    const LoopEnd end = co_await main_loop(display, events, *keys, shutdown, period);
    keys.reset();

    // After a quit key the source does not know yet that it should stop; without this the wait
    // below would run to its limit. A shutdown signal has already told it.
    if (end == LoopEnd::quit_key) shutdown_sender.send(true);
    asio::steady_timer limit(executor, kSourceStopLimit);
    auto waited = co_await (source_done->async_receive(use_tuple) || limit.async_wait(use_tuple));
    // Index 1 is the timer, the second operand of the race above.
    if (waited.index() == 1) {
        logger()->warn("Alert source did not stop within {} s; stopping without it", kSourceStopLimit.count());
    }

    // Comes before the closing message, since raw mode turns off output processing and a newline
    // would not return to the first column.
    raw_mode->restore();
    display.clear();
    write_all(STDERR_FILENO, "\nAlert Monitor stopped\n");
    co_return types::Result<void, ErrorChain>{};
}

}  // namespace

// Works in two steps: awaiting the source only makes the task and has no error to report, and the
// consumer is created once run_on_strand spawns that task.
AlertSource websocket_source(std::string url) {
    return [url = std::move(url)]() -> asio::awaitable<types::Result<SourceTask, ErrorChain>> {
        logger()->info("Using WebSocket consumer");
        // The task copies the URL: this lambda may be gone before it runs.
        co_return SourceTask([url](EventSender events, ShutdownReceiver shutdown) {
            return run_websocket(url, std::move(events), std::move(shutdown));
        });
    };
}

asio::awaitable<types::Result<void, ErrorChain>> run_main_loop(const Config& config, AlertSource source) {
    // One strand for the loop and the waits it races, on a multi-threaded runtime.
    const auto runtime = co_await asio::this_coro::executor;
    // Suspends until the strand's coroutine has ended; config is passed on by reference and has to
    // live that long.
    co_return co_await asio::co_spawn(asio::make_strand(runtime), run_on_strand(config, std::move(source), runtime),
                                      asio::use_awaitable);
}

}  // namespace alert_monitor_tui
