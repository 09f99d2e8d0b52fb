#include "alert_monitor_core/roads/replay/source.hpp"

#include <cerrno>
#include <fstream>
#include <memory>
#include <system_error>

#include <sys/stat.h>

#include "alert_monitor_core/roads/replay/replay.hpp"
#include "roads/program_log.hpp"
#include "types/safe_text.hpp"

namespace alert_monitor_core::sources {

namespace asio = boost::asio;

namespace {

asio::awaitable<void> play(std::shared_ptr<std::ifstream> file, double speed, SourceOutlet outlet,
                           ShutdownReceiver shutdown) {
    // Rows carry the time their message was recorded at, so that what the
    // screen reads off the time (ages, rates) runs on the recording's clock.
    auto recorded_at = std::make_shared<types::Timestamp>();
    outlet.sink = [sink = std::move(outlet.sink), recorded_at](SourceEvent event) {
        if (auto* row = std::get_if<event::Row>(&event)) row->recorded_at = *recorded_at;
        return sink(std::move(event));
    };
    const auto report =
        co_await replay(*file, outlet, shutdown,
                        {.speed = speed, .wait_until = {}, .playing = [recorded_at](types::Timestamp at) { *recorded_at = at; }});
    if (report.interrupted) co_return;
    co_await outlet.sink(SourceState{state::Finished{}});
    while (!shutdown.value()) co_await shutdown.changed();
}

}  // namespace

types::Result<Source, ErrorChain> open_road(const ReplayPlan& plan) {
    const std::string& path = plan.path;
    const double speed = plan.speed;
    const auto failure = [&path](std::string cause) {
        return types::unexpected(ErrorChain(std::move(cause)).context("Failed to open the replay " + path));
    };
    // A directory would play as an empty recording and a FIFO or a device
    // would hold start-up: only a regular file is played.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return failure(std::error_code(errno, std::generic_category()).message());
    if (!S_ISREG(status.st_mode)) return failure("not a regular file");
    auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
    if (!file->is_open()) return failure(std::error_code(errno, std::generic_category()).message());
    return Source{
        .road = "replay",
        .initial = state::Playing{speed},
        .prepare = [file, path, speed]() -> asio::awaitable<types::Result<SourceTask, ErrorChain>> {
            program_log()->info("Replaying {} at speed {}", types::quote_for_log(path), speed);
            co_return SourceTask([file, speed](SourceOutlet outlet, ShutdownReceiver shutdown) {
                return play(file, speed, std::move(outlet), std::move(shutdown));
            });
        },
    };
}

}  // namespace alert_monitor_core::sources
