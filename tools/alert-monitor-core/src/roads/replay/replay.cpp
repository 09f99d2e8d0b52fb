#include "alert_monitor_core/roads/replay/replay.hpp"

#include <algorithm>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "alert_monitor_core/roads/feed_state.hpp"
#include "alert_monitor_core/roads/replay/recording.hpp"
#include "alert_monitor_core/roads/websocket/server_message.hpp"
#include "runtime/log.hpp"
#include "roads/broker/log.hpp"
#include "roads/broker/delivery_handling.hpp"
#include "types/safe_text.hpp"
#include "roads/websocket/log.hpp"

namespace alert_monitor_core {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

auto logger() {
    static const auto log = runtime::log::get("alert_monitor_core::replay");
    return log;
}

// A recorded broker body, handled as a delivery that nobody acknowledges.
struct ReplayedDelivery {
    std::string body;
    std::uint64_t body_size = body.size();
    bool redelivered = false;  // a recording shows what was shown, duplicates included
    template <class OnFailure>
    void ack(OnFailure&&) {}
    void nack(bool) {}
};

enum class LineRead { line, too_long, end };

// The next line without its newline, at most `limit` bytes kept; the rest of
// a longer line is read past.
LineRead read_line(std::istream& in, std::string& line, std::size_t limit) {
    line.clear();
    std::streambuf* buffer = in.rdbuf();
    bool too_long = false;
    for (;;) {
        const auto c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            if (line.empty() && !too_long) return LineRead::end;
            break;
        }
        if (c == '\n') break;
        if (line.size() < limit) {
            line += static_cast<char>(c);
        } else {
            too_long = true;
        }
    }
    return too_long ? LineRead::too_long : LineRead::line;
}

// When a message recorded at `at` is due, counted from the first one.
std::chrono::nanoseconds due_after(types::Timestamp first, types::Timestamp at, double speed) {
    constexpr double kLongest = 365.0 * 24 * 3600;  // a recording spanning more is not waited out
    const double seconds = static_cast<double>(at.seconds - first.seconds) +
                           (static_cast<double>(at.nanos) - static_cast<double>(first.nanos)) / 1e9;
    const double wait = std::clamp(seconds / speed, 0.0, kLongest);
    return std::chrono::nanoseconds(static_cast<std::int64_t>(wait * 1e9));
}

}  // namespace

asio::awaitable<ReplayReport> replay(std::istream& recording, const sources::SourceOutlet& outlet,
                                     ShutdownReceiver& shutdown, ReplayOptions options) {
    const auto executor = co_await asio::this_coro::executor;
    if (!options.wait_until) {
        options.wait_until = [start = std::chrono::steady_clock::now()](std::chrono::nanoseconds offset)
            -> asio::awaitable<void> {
            asio::steady_timer timer(co_await asio::this_coro::executor, start + offset);
            co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        };
    }
    ReplayReport report;
    RecentAlerts recent;  // never consulted: nothing is redelivered in a recording
    std::optional<types::Timestamp> first;
    std::chrono::nanoseconds due{0};
    std::string line;
    UnreadableLog unreadable(ws_log());
    // A recording has no connection of its own; what it holds of the
    // server's status is played back like the rest.
    sources::FeedState feed({}, {});
    for (std::size_t number = 1;; ++number) {
        if (shutdown.value()) {
            report.interrupted = true;
            co_return report;
        }
        const LineRead read = read_line(recording, line, kMaxRecordLineBytes);
        if (read == LineRead::end) break;
        if (read == LineRead::too_long) {
            logger()->warn("Skipped line {} of the recording: longer than {} bytes", number, kMaxRecordLineBytes);
            ++report.skipped;
            continue;
        }
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        auto message = parse_record_line(line);
        if (!message) {
            logger()->warn("Skipped line {} of the recording: {}", number, types::quote_for_log(message.error()));
            ++report.skipped;
            continue;
        }

        if (options.speed > 0) {
            if (!first) first = message->received_at;
            // Never earlier than the message before: recordings may be joined.
            due = std::max(due, due_after(*first, message->received_at, options.speed));
            co_await (options.wait_until(due) || shutdown.changed());
            if (shutdown.value()) {
                report.interrupted = true;
                co_return report;
            }
        } else if (report.played % 64 == 63) {
            // Without waits, give the other work on this thread its turn now and then.
            co_await asio::post(executor, asio::use_awaitable);
        }

        if (options.playing) options.playing(message->received_at);
        if (message->road == Road::broker) {
            ReplayedDelivery delivery{std::move(message->document)};
            co_await handle_delivery(delivery, outlet, consumer_log(), recent);
        } else if (auto frame = read_text_frame(message->document, outlet, feed, unreadable); frame.event) {
            co_await outlet.sink(std::move(*frame.event));  // a pong is owed to nobody
        }
        ++report.played;
    }
    logger()->info("Replay finished: {} {} played, {} {} skipped", report.played,
                   report.played == 1 ? "message" : "messages", report.skipped, report.skipped == 1 ? "line" : "lines");
    co_return report;
}

}  // namespace alert_monitor_core
