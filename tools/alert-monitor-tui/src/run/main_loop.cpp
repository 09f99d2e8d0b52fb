#include "alert_monitor_tui/run/main_loop.hpp"

#include <atomic>
#include <csignal>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <sys/ioctl.h>
#include <unistd.h>

#include "alert_monitor_core/notify/notifier.hpp"
#include "alert_monitor_tui/screen/display.hpp"
#include "alert_monitor_tui/run/event_loop.hpp"
#include "run/running_source.hpp"
#include "alert_monitor_tui/input/key_reader.hpp"
#include "alert_monitor_tui/input/raw_mode.hpp"
#include "alert_monitor_tui/run/suspend.hpp"
#include "alert_monitor_tui/screen/terminal_look.hpp"
#include "alert_monitor_tui/screen/terminal_query.hpp"
#include "alert_monitor_tui/screen/terminal_writer.hpp"
#include "runtime/log.hpp"

namespace alert_monitor_tui {

namespace asio = boost::asio;
using alert_monitor_core::Config;
using alert_monitor_core::ErrorChain;
using alert_monitor_core::ShutdownSender;
using alert_monitor_core::sources::Source;
using alert_monitor_core::sources::SourceEvent;
using Clock = std::chrono::steady_clock;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

namespace {

auto logger() { return runtime::log::get("alert_monitor_tui"); }


struct TerminalSize {
    std::atomic<std::size_t> columns{0};
    std::atomic<std::size_t> rows{0};

    void read() {
        winsize size{};
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) size = winsize{};
        columns.store(size.ws_col);
        rows.store(size.ws_row);
    }
};

// Reads the terminal's size again on every resize and tells the loop.
asio::awaitable<void> track_size(std::shared_ptr<TerminalSize> size, std::shared_ptr<LoopInbox> inbox) {
    asio::signal_set resized(co_await asio::this_coro::executor, SIGWINCH);
    for (;;) {
        auto [ec, number] = co_await resized.async_wait(use_tuple);
        if (ec) co_return;
        size->read();
        if (!co_await inbox->send(input::Resize{})) co_return;
    }
}

// SIGUSR1 asks for the settings to be read again, as the key r does.
asio::awaitable<void> listen_for_reload(std::shared_ptr<LoopInbox> inbox) {
    asio::signal_set reload(co_await asio::this_coro::executor, SIGUSR1);
    for (;;) {
        auto [ec, number] = co_await reload.async_wait(use_tuple);
        if (ec) co_return;
        if (!co_await inbox->send(input::ReloadRequested{})) co_return;
    }
}

// What the display shows with `config` on this terminal: at start-up and
// after every reload alike.
DisplaySettings settings_for(const Config& config, const TerminalAnswers& answers) {
    auto settings = DisplaySettings::from_config(config, answers);
    settings.look = detect_look(settings.look.colour);
    return settings;
}

// Asked only when a setting depends on the answer.
bool asks_terminal(const Config& config) {
    return config.display.theme == alert_monitor_core::Theme::detect ||
           config.display.sync_output == alert_monitor_core::SyncOutput::detect;
}

// Due ticks are sent one after another, so missed ticks come in a burst.
asio::awaitable<void> tick(std::chrono::milliseconds period, std::shared_ptr<LoopInbox> inbox) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    auto next_tick = Clock::now();  // the first tick is due at once
    for (;;) {
        timer.expires_at(next_tick);
        auto [ec] = co_await timer.async_wait(use_tuple);
        if (ec) co_return;
        if (!co_await inbox->send(input::Tick{})) co_return;
        next_tick += period;
    }
}

}  // namespace

// Runs on the runtime's one thread with the alert source, the timer and the
// signal listeners.
asio::awaitable<types::Result<void, ErrorChain>> run_main_loop(const Config& config, Source source,
                                                               ConfigLoader reload) {
    ignore_broken_pipes();
    const auto executor = co_await asio::this_coro::executor;
    RunningSource running(executor);
    const auto& inbox = running.inbox();
    auto size = std::make_shared<TerminalSize>();
    size->read();
    asio::co_spawn(executor, track_size(size, inbox), asio::detached);
    asio::co_spawn(executor, listen_for_reload(inbox), asio::detached);
    // What a reload changes; the notifier asks it for the watchlist.
    Config live = config;

    TerminalWriter writer(STDOUT_FILENO, STDERR_FILENO);
    // On an early way out (an error), what the display wrote comes before
    // the error the caller prints, as far as the terminal takes it.
    struct FlushAtExit {
        TerminalWriter& writer;
        bool armed = true;
        ~FlushAtExit() {
            if (armed) writer.flush(kScreenFlushLimit);
        }
    } flush_at_exit{writer};
    alert_monitor_core::notify::Notifier notifier(
        executor, config.notify,
        [&watchlist = live.display.watchlist](std::string_view symbol) { return watchlist.is_watched(symbol); });
    // Nothing reaches the terminal while another job holds it (set once
    // raw mode is on; until then the program is in the shell's foreground).
    ForegroundJob* job = nullptr;
    auto may_draw = [&job] { return job == nullptr || job->may_draw(); };
    DisplayIo io{
        .out = [&writer, may_draw](std::string_view bytes) {
            if (may_draw()) writer.write(STDOUT_FILENO, bytes);
        },
        .err = [&writer, may_draw](std::string_view bytes) {
            if (may_draw()) writer.write(STDERR_FILENO, bytes);
        },
        .frame = [&writer, may_draw](std::string_view bytes) {
            if (may_draw()) writer.frame(bytes);
        },
        .bell = [&writer, may_draw] {
            if (may_draw()) writer.bell();
        },
        .now = local_now,
        .columns = [size] { return size->columns.load(); },
        .rows = [size] { return size->rows.load(); },
        .admitted = [&notifier](const alert_monitor_core::AlertRow& row) { notifier.admitted(row); },
    };
    // Before the legend, whose colours may follow the answer.
    std::string typed_meanwhile;
    const TerminalAnswers answers =
        asks_terminal(config) ? query_terminal(STDIN_FILENO, STDOUT_FILENO, kQueryBudget, &typed_meanwhile)
                              : TerminalAnswers{};
    TerminalDisplay display(settings_for(config, answers), std::move(io));
    display.print_header();

    // Shown while the source is prepared: connecting to the broker takes a while.
    display.show_source(source.road, source.initial);
    display.render();
    if (auto started = co_await running.start(source); !started) {
        display.clear();  // it connects no more: the error follows the legend
        co_return started;
    }

    // The legend's lines end in "\n" alone: the terminal must have it before
    // raw mode, or it draws a staircase.
    if (!writer.flush(kScreenFlushLimit)) logger()->warn("Terminal did not take the legend before raw mode");
    auto raw_mode = RawMode::enable(STDIN_FILENO);
    if (!raw_mode) co_return types::unexpected(std::move(raw_mode).error());

    const auto period = std::chrono::milliseconds(std::max<std::uint64_t>(1, config.display.update_interval_ms));
    asio::co_spawn(executor, tick(period, inbox), asio::detached);
    auto keys = KeyReader::open(executor, STDIN_FILENO);
    if (keys) {
        asio::co_spawn(executor,
                       keys->run(runtime::sink_into<KeyEvent>(inbox), std::move(typed_meanwhile)),
                       asio::detached);
    } else {
        logger()->warn("Keys cannot be read: {}", keys.error());
    }

    ForegroundJob foreground(STDOUT_FILENO, *raw_mode, display, writer);
    job = &foreground;
    asio::co_spawn(executor, listen_for_suspend(inbox), asio::detached);
    auto apply_reload = [&] {
        if (!reload) return;
        auto loaded = reload();
        if (!loaded) {
            logger()->info("Settings not reloaded: {}", loaded.error().text());
            display.show_notice(reload_failed_notice(loaded.error()));
            return;
        }
        const std::string notice = reloaded_notice(live, *loaded);
        live = std::move(loaded).value();
        display.apply_settings(settings_for(live, answers));
        notifier.reconfigure(live.notify);
        logger()->info("Settings reloaded: {}", notice);
        display.show_notice(notice);
    };
    // However the loop ended (a quit key, a signal, the source), the source is asked to stop.
    co_await run_loop(*inbox, display, [&] { foreground.suspend(); }, apply_reload,
                      [&] { foreground.return_if_foreground(); });
    // Notify commands still running end alongside the source.
    notifier.terminate();
    const auto notify_deadline = Clock::now() + alert_monitor_core::notify::kStopGrace;
    if (keys) keys->stop();
    co_await running.stop();

    co_await notifier.wait_stopped(notify_deadline);

    foreground.may_draw();  // from the background, raw mode is the shell's business
    raw_mode->restore();
    display.clear();
    // A source that gave up ends the program with its error, printed by the caller.
    if (const auto& failure = display.source_failure()) co_return types::unexpected(*failure);
    writer.write(STDERR_FILENO, "\nAlert Monitor stopped\n");
    flush_at_exit.armed = false;
    if (!writer.flush(kScreenFlushLimit)) {
        logger()->warn("Terminal did not take the last frame within {} ms; stopping without it",
                       kScreenFlushLimit.count());
    }
    co_return types::Result<void, ErrorChain>{};
}

}  // namespace alert_monitor_tui
