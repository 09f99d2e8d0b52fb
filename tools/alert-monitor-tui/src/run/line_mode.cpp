#include "alert_monitor_tui/run/line_mode.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <poll.h>
#include <unistd.h>

#include "alert_monitor_core/roads/replay/recording.hpp"
#include "alert_monitor_tui/run/event_loop.hpp"
#include "run/running_source.hpp"
#include "alert_monitor_tui/screen/terminal_output.hpp"
#include "runtime/log.hpp"

namespace alert_monitor_tui {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using alert_monitor_core::Config;
using alert_monitor_core::ErrorChain;
using alert_monitor_core::ShutdownReceiver;
using alert_monitor_core::sources::Source;
using alert_monitor_core::sources::SourceEvent;
using alert_monitor_core::sources::SourceState;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

namespace {

// Standard output, written a line at a time without ever blocking the loop:
// a pipe or terminal through a non-blocking twin that the loop waits on, so
// a reader that stops reading holds up only the lines, never a way out. A
// regular file takes its lines at once.
class LineSink {
public:
    LineSink(asio::any_io_executor executor, int fd) : fd_(fd) {
        if (const int twin = open_nonblocking_twin(fd); twin >= 0) twin_.emplace(executor, twin);
    }

    // False once the reader has gone (or the write failed otherwise).
    asio::awaitable<bool> write(std::string_view line) {
        if (twin_) {
            auto [ec, n] = co_await asio::async_write(*twin_, asio::buffer(line), use_tuple);
            co_return !ec;
        }
        while (!line.empty()) {
            const ssize_t n = ::write(fd_, line.data(), line.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) co_return false;
            line.remove_prefix(static_cast<std::size_t>(n));
        }
        co_return true;
    }

private:
    int fd_;
    std::optional<asio::posix::stream_descriptor> twin_;
};


// How often an idle run looks whether the reader of standard output is still there.
constexpr auto kReaderCheck = std::chrono::milliseconds(200);

// A pipe whose reader has gone shows as POLLERR, a terminal that hung up as
// POLLHUP, even while nothing is written: looked at now and then, so that
// `| head -3` ends the run without waiting for a fourth line. The loop is
// woken (a Tick, which it otherwise ignores) to see `gone`.
asio::awaitable<void> watch_reader(int fd, std::shared_ptr<bool> gone, std::shared_ptr<LoopInbox> inbox) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        timer.expires_after(kReaderCheck);
        auto [ec] = co_await timer.async_wait(use_tuple);
        if (ec) co_return;
        pollfd status{fd, 0, 0};
        if (::poll(&status, 1, 0) == 1 && (status.revents & (POLLERR | POLLHUP)) != 0) {
            *gone = true;
            co_await inbox->send(input::Tick{});
            co_return;
        }
    }
}

enum class LinesEnd { stopped, reader_gone };

asio::awaitable<LinesEnd> write_lines(LoopInbox& inbox, const LineFormatter& formatter, LineSink& sink,
                                      ShutdownReceiver shutdown, const bool& reader_gone,
                                      std::optional<ErrorChain>& failure) {
    for (;;) {
        auto next = co_await inbox.receive();
        if (reader_gone) co_return LinesEnd::reader_gone;
        if (!next) co_return LinesEnd::stopped;
        auto* event = std::get_if<SourceEvent>(&*next);
        if (!event) {
            if (std::holds_alternative<input::ShutdownRequested>(*next) ||
                std::holds_alternative<input::SourceEnded>(*next)) {
                co_return LinesEnd::stopped;
            }
            continue;
        }
        // A replay that has played everything is the end of the source here:
        // there is no table to look at afterwards.
        const auto* state = std::get_if<SourceState>(event);
        if (state && std::holds_alternative<alert_monitor_core::sources::state::Finished>(*state)) {
            co_return LinesEnd::stopped;
        }
        if (const auto* failed = state ? std::get_if<alert_monitor_core::sources::state::Failed>(state) : nullptr) {
            failure = failed->error;
            co_return LinesEnd::stopped;
        }
        const auto line = formatter.line(*event, alert_monitor_core::system_now());
        if (!line) continue;
        // A stop signal ends a write that waits for the reader.
        auto written = co_await (sink.write(*line) || shutdown.changed());
        if (written.index() == 1) co_return LinesEnd::stopped;
        if (!std::get<0>(written)) co_return LinesEnd::reader_gone;
    }
}

}  // namespace

asio::awaitable<types::Result<void, ErrorChain>> run_line_mode(const Config& config, Source source,
                                                               LineFormat format, bool unicode) {
    ignore_broken_pipes();
    const auto executor = co_await asio::this_coro::executor;
    // Lines have no settings to read again; a reload asked for by signal must not kill.
    std::signal(SIGUSR1, SIG_IGN);
    RunningSource running(executor);
    const auto& inbox = running.inbox();
    if (auto started = co_await running.start(source); !started) co_return started;

    LineSink sink(executor, STDOUT_FILENO);
    auto reader_gone = std::make_shared<bool>(false);
    asio::co_spawn(executor, watch_reader(STDOUT_FILENO, reader_gone, inbox), asio::detached);
    const LineFormatter formatter(format, config.min_quality_tier(), unicode);
    std::optional<ErrorChain> failure;
    const LinesEnd end = co_await write_lines(*inbox, formatter, sink, running.shutdown(), *reader_gone, failure);
    co_await running.stop();
    // A source that gave up ends the run with its error.
    if (failure) co_return types::unexpected(std::move(*failure));
    // A reader that went away ends the run quietly.
    if (end == LinesEnd::stopped) write_all(STDERR_FILENO, "\nAlert Monitor stopped\n");
    co_return types::Result<void, ErrorChain>{};
}

}  // namespace alert_monitor_tui
