/*
 * Builds alert sources in two stages: awaiting a source yields a task or an error, and calling the
 * task with an event sender and a shutdown receiver runs the feed. The replay source checks and
 * opens its file before it returns, so a bad path fails there and not in the running task. The
 * recording wrapper takes another source and puts a tap into the sender its task receives.
 */
#include "alert_monitor_tui/session_sources.hpp"

#include <cerrno>
#include <fstream>
#include <memory>
#include <system_error>

#include <sys/stat.h>

#include "alert_monitor_core/replay.hpp"
#include "alert_monitor_tui/logging.hpp"
#include "brenvalta_common/log.hpp"
#include "types/safe_text.hpp"

namespace alert_monitor_tui {

namespace asio = boost::asio;
using alert_monitor_core::AlertEvent;
using alert_monitor_core::ErrorChain;
using alert_monitor_core::EventSender;
using alert_monitor_core::ShutdownReceiver;

namespace {

auto logger() { return brenvalta_common::log::get(kLogTarget); }

// Takes the stream as a shared pointer by value, so the coroutine itself keeps it open while it is
// suspended.
asio::awaitable<void> play(std::shared_ptr<std::ifstream> file, double speed, EventSender events,
                           ShutdownReceiver shutdown) {
    const auto report = co_await alert_monitor_core::replay(*file, events, shutdown, {.speed = speed, .wait_until = {}});
    if (report.interrupted) co_return;
    // Sent only after a replay that was not interrupted; the task then stays alive until shutdown
    // instead of returning.
    co_await events.send(alert_monitor_core::event::ReplayFinished{});
    while (!shutdown.value()) co_await shutdown.changed();
}

}  // namespace

types::Result<AlertSource, ErrorChain> replay_source(const std::string& path, double speed) {
    const auto failure = [&path](std::string cause) {
        return types::unexpected(ErrorChain(std::move(cause)).context("Failed to open the replay " + path));
    };
    // A directory would play as an empty recording and a FIFO or a device
    // would hold start-up: only a regular file is played.
    struct stat status {};
    // stat follows symbolic links, so a link to a regular file is accepted.
    if (::stat(path.c_str(), &status) != 0) return failure(std::error_code(errno, std::generic_category()).message());
    if (!S_ISREG(status.st_mode)) return failure("not a regular file");
    auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
    if (!file->is_open()) return failure(std::error_code(errno, std::generic_category()).message());
    return AlertSource([file, path, speed]() -> asio::awaitable<types::Result<SourceTask, ErrorChain>> {
        logger()->info("Replaying {} at speed {}", types::quote_for_log(path), speed);
        co_return SourceTask([file, speed](EventSender events, ShutdownReceiver shutdown) {
            return play(file, speed, std::move(events), std::move(shutdown));
        });
    });
}

AlertSource recorded(AlertSource source, alert_monitor_core::RecordFile file) {
    // The coroutine reads its captures from the closure, so the returned source must outlive the
    // awaiting of its result.
    return [source = std::move(source), file]() -> asio::awaitable<types::Result<SourceTask, ErrorChain>> {
        auto task = co_await source();
        if (!task) co_return task;
        co_return SourceTask([task = std::move(*task), file](EventSender events, ShutdownReceiver shutdown) {
            // Events go on to the original sender unchanged; the file is given the message text
            // and its road through the separate callback.
            const EventSender tapped([events](AlertEvent event) { return events.send(std::move(event)); }, {},
                                     [file](alert_monitor_core::Road road, std::string_view message) {
                                         file.record(road, message);
                                     });
            return task(tapped, std::move(shutdown));
        });
    };
}

}  // namespace alert_monitor_tui
