/*
 * Runs a configured command for chosen alerts and reports the ones held back in a summary run. An
 * alert passes from admitted() through the rate limiter and a waiting queue to a child process,
 * and the end of a child starts the next in the queue. The coroutines share ownership of the
 * State, so it outlives the Notifier while they run. State has no lock, so calls and coroutines
 * must not run at the same time. For an orderly shutdown, call terminate() and then await
 * wait_stopped().
 */
#include "alert_monitor_core/notify/notifier.hpp"

#include <signal.h>

#include <deque>
#include <optional>
#include <set>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "alert_monitor_core/rows/alert_row_json.hpp"
#include "alert_monitor_core/notify/rate_limiter.hpp"
#include "runtime/log.hpp"
#include "types/safe_text.hpp"

namespace alert_monitor_core::notify {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
// Hands a cancelled or failed wait back as a value, so the coroutine goes on to its own clean-up
// instead of leaving by an exception.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

namespace {

auto logger() {
    static const auto log = runtime::log::get("alert_monitor_core::notify");
    return log;
}

// Start failures are logged once a minute, with how many there were since.
constexpr auto kStartFailureLogPeriod = std::chrono::minutes(1);

void log_outcome(pid_t pid, std::string_view what, const ChildOutcome& outcome, std::chrono::milliseconds timeout) {
    // The kept output is capped, so the full byte count is passed beside it.
    if (outcome.output_bytes > 0) {
        logger()->info("Notify command (pid {}) wrote: {}", pid,
                       types::quote_for_log(outcome.output, outcome.output_bytes));
    }
    switch (outcome.kind) {
        case ChildOutcome::Kind::exited:
            if (outcome.status == 0) {
                logger()->info("Notify command (pid {}) for {} done", pid, what);
            } else {
                logger()->warn("Notify command (pid {}) for {} exited with status {}", pid, what, outcome.status);
            }
            break;
        case ChildOutcome::Kind::signalled:
            logger()->warn("Notify command (pid {}) for {} ended by signal {}", pid, what, outcome.status);
            break;
        case ChildOutcome::Kind::timed_out:
            logger()->warn("Notify command (pid {}) for {} still running after {} ms; killed", pid, what,
                           timeout.count());
            break;
    }
}

struct Run {
    std::vector<std::string> argv;
    std::string input;
    std::string what;  // for the log: the symbol, or the summary
};

// Everything is expanded at admission, so a waiting run needs neither the row nor the command any
// more, and a later reconfigure() does not alter it.
Run run_for(const CommandTemplate& command, const AlertRow& row) {
    return Run{command.expand(values_of(row)), input_line(row), types::quote_for_log(row.symbol)};
}

}  // namespace

// One JSON object on a line of its own, which the command gets on its standard input.
std::string input_line(const AlertRow& row) {
    std::string line = "{";
    append_alert_row_members(line, row);
    line += "}\n";
    return line;
}

struct Notifier::State : std::enable_shared_from_this<State> {
    // The config parameter is already moved from when the limiter is built, so the limiter reads
    // the member; config must stay declared before limiter.
    State(asio::any_io_executor executor, NotifyConfig config, WatchedSymbol watched, Clock::duration minute)
        : executor(executor),
          config(std::move(config)),
          watched(std::move(watched)),
          minute(minute),
          limiter(this->config.max_per_minute, minute),
          summary_timer(executor) {}

    asio::any_io_executor executor;
    NotifyConfig config;
    WatchedSymbol watched;
    Clock::duration minute;
    RateLimiter limiter;
    asio::steady_timer summary_timer;
    // True from arm_summary() until run_summary() ends, which keeps a second summary coroutine
    // from starting.
    bool summary_armed = false;
    bool stopping = false;
    std::deque<Run> waiting;
    // Its size is the count held to kMaxRunning; an entry leaves once its child has been reaped.
    std::set<std::shared_ptr<ChildProcess>> running;
    std::optional<Clock::time_point> last_failure_log;
    std::size_t unlogged_failures = 0;

    void admit(const AlertRow& row) {
        const auto now = Clock::now();
        if (!limiter.admit(now)) {
            arm_summary();
            return;
        }
        // The limiter let this alert through but the queue is full, so it is handed back to the
        // limiter for the summary. This bounds how much a burst can pile up.
        if (waiting.size() >= kMaxWaiting) {
            limiter.hold_back(now);
            arm_summary();
            return;
        }
        waiting.push_back(run_for(*config.command, row));
        start_waiting();
    }

    void start_waiting() {
        // A run that fails to start takes no slot and is not tried again; the loop goes straight
        // on to the next one.
        while (!stopping && running.size() < kMaxRunning && !waiting.empty()) {
            Run run = std::move(waiting.front());
            waiting.pop_front();
            auto child = ChildProcess::start(executor, run.argv);
            if (!child) {
                report_start_failure(run.argv.front(), child.error());
                continue;
            }
            running.insert(*child);
            asio::co_spawn(executor, finish(shared_from_this(), *child, std::move(run)), asio::detached);
        }
    }

    // Static, with self passed by value, so the coroutine frame itself keeps the State alive.
    static asio::awaitable<void> finish(std::shared_ptr<State> self, std::shared_ptr<ChildProcess> child, Run run) {
        const std::chrono::milliseconds timeout(self->config.timeout_ms);
        const auto outcome = co_await child->finish(std::move(run.input), timeout);
        log_outcome(child->pid(), run.what, outcome, timeout);
        // The slot has to be freed first, or start_waiting() could still see a full set and leave
        // the queue standing.
        self->running.erase(child);
        self->start_waiting();
    }

    void report_start_failure(const std::string& program, std::error_code error) {
        const auto now = Clock::now();
        // With failures at 0, 10, 30 and 70 seconds, the first is logged at once, the next two are
        // counted, and the last is logged with "2 more failures".
        if (last_failure_log && now - *last_failure_log < kStartFailureLogPeriod) {
            ++unlogged_failures;
            return;
        }
        std::string since;
        if (unlogged_failures > 0) since = fmt::format(" ({} more failures in the last minute)", unlogged_failures);
        logger()->error("Failed to start the notify command {}: {}{}", types::quote_for_log(program),
                        error.message(), since);
        last_failure_log = now;
        unlogged_failures = 0;
    }

    void arm_summary() {
        if (summary_armed || stopping) return;
        summary_armed = true;
        asio::co_spawn(executor, run_summary(shared_from_this()), asio::detached);
    }

    // Each run's own coroutine reaps its child; this only watches them go.
    asio::awaitable<void> gone_by(Clock::time_point until) {
        asio::steady_timer pause(executor);
        // Looks every 10 ms. It may return at the time limit with children still running, so
        // callers check the set afterwards.
        while (!running.empty() && Clock::now() < until) {
            pause.expires_after(std::chrono::milliseconds(10));
            co_await pause.async_wait(use_tuple);
        }
    }

    static asio::awaitable<void> run_summary(std::shared_ptr<State> self) {
        // Goes round again because more alerts may have been held back during the wait. Nothing
        // suspends between the last look here and the clearing of summary_armed, so an alert held
        // back later arms a new summary.
        while (auto due = self->limiter.summary_due()) {
            self->summary_timer.expires_at(*due);
            auto [ec] = co_await self->summary_timer.async_wait(use_tuple);
            if (ec || self->stopping) break;
            // A reload may have taken the command away.
            if (const std::size_t held = self->limiter.take_summary(Clock::now()); held > 0 && self->config.command) {
                // Skips the kMaxWaiting check, since the count has already been taken from the
                // limiter and would be lost. For 7 alerts the input is {"more_alerts":7}.
                self->waiting.push_back(Run{self->config.command->expand(summary_values(held)),
                                            fmt::format("{{\"more_alerts\":{}}}\n", held),
                                            fmt::format("{} more alerts", held)});
                self->start_waiting();
            }
        }
        self->summary_armed = false;
    }
};

Notifier::Notifier(asio::any_io_executor executor, NotifyConfig config, WatchedSymbol watched,
                   Clock::duration minute)
    : state_(std::make_shared<State>(std::move(executor), std::move(config), std::move(watched), minute)) {}

Notifier::~Notifier() {
    // Running children are left to their coroutines, which still reap them; the flag keeps those
    // from starting anything that waits.
    state_->stopping = true;
    state_->summary_timer.cancel();
}

void Notifier::reconfigure(NotifyConfig config) {
    // A new limiter starts without the history of the old one, so a reload that leaves the limit
    // unchanged keeps the present one.
    if (config.max_per_minute != state_->config.max_per_minute) {
        state_->limiter = RateLimiter(config.max_per_minute, state_->minute);
    }
    state_->config = std::move(config);
}

void Notifier::admitted(const AlertRow& row) {
    // State::admit() dereferences the command without a check of its own, so alerts must be
    // stopped here when none is configured.
    if (!state_->config.command || state_->stopping) return;
    if (!chosen(state_->config, state_->watched, row)) return;
    state_->admit(row);
}

void Notifier::terminate() {
    // Set before the signals go out, so that a child's end does not start another run.
    state_->stopping = true;
    state_->waiting.clear();
    state_->summary_timer.cancel();
    for (const auto& child : state_->running) child->signal_group(SIGTERM);
}

asio::awaitable<void> Notifier::wait_stopped(Clock::time_point deadline) {
    // A copy of the pointer, so the State stays valid if the Notifier goes away during the wait.
    const auto state = state_;
    co_await state->gone_by(deadline);
    if (state->running.empty()) co_return;
    logger()->warn("{} notify commands still running at shutdown; killed", state->running.size());
    for (const auto& child : state->running) child->signal_group(SIGKILL);
    // The kill only ends the processes; this short wait lets their coroutines resume, reap them
    // and empty the set.
    co_await state->gone_by(Clock::now() + std::chrono::milliseconds(50));
}

std::size_t Notifier::running() const { return state_->running.size(); }

// Runs the command for one row directly, past the limiter and the queue. The command must be set,
// and config and row must live until the coroutine ends. A failed start comes back as an error,
// while a non-zero exit or a timeout is an ordinary outcome.
asio::awaitable<types::Result<ChildOutcome, std::error_code>> run_once(const NotifyConfig& config,
                                                                      const AlertRow& row) {
    Run run = run_for(*config.command, row);
    auto child = ChildProcess::start(co_await asio::this_coro::executor, run.argv);
    if (!child) co_return types::unexpected(child.error());
    const std::chrono::milliseconds timeout(config.timeout_ms);
    auto outcome = co_await (*child)->finish(std::move(run.input), timeout);
    log_outcome((*child)->pid(), run.what, outcome, timeout);
    co_return outcome;
}

}  // namespace alert_monitor_core::notify
