// alert-publish: sends evaluated-alert documents to a fanout exchange, either
// generated or read line by line from a JSON-lines file.

#include <charconv>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "alert_generator.hpp"
#include "alert_monitor_core/roads/replay/recording.hpp"
#include "brenvalta_common/rabbitmq.hpp"

namespace asio = boost::asio;
using brenvalta_common::RabbitMQPool;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    std::string url = "amqp://guest:guest@localhost:5672/%2f";
    std::string exchange = "brenvalta.alerts.evaluated";
    double rate = 2.0;            // messages per second; 0: as fast as the broker takes them
    std::uint64_t count = 0;      // 0: no limit
    double duration = 0;          // seconds; 0: no limit
    std::string file;             // JSON lines to send instead of generated alerts
    std::uint64_t invalid_every = 0;
    std::uint64_t seed = 0;       // 0: a different stream every run
    std::string record;           // also append every published body to this recording
};

// Where message bodies come from: the generator, or the lines of a file.
class BodySource {
public:
    explicit BodySource(const Options& o)
        : generator_(o.seed ? o.seed : static_cast<std::uint64_t>(Clock::now().time_since_epoch().count())) {
        if (!o.file.empty()) file_.emplace(o.file);
    }
    bool file_failed() const { return file_ && !file_->is_open(); }

    std::optional<std::string> next() {
        if (!file_) return generator_.next(alert_publish::now_utc());
        std::string line;
        while (std::getline(*file_, line)) {
            if (line.find_first_not_of(" \t\r") != std::string::npos) return line;
        }
        return std::nullopt;
    }

private:
    alert_publish::AlertGenerator generator_;
    std::optional<std::ifstream> file_;
};

// A plain non-negative decimal number, with a short message otherwise (the
// library's own range check quotes the largest double in full).
CLI::Validator non_negative_number() {
    return CLI::Validator(
        [](std::string& text) {
            double value = 0;
            const char* end = text.data() + text.size();
            const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
            if (text.empty() || ec != std::errc() || ptr != end || !(value >= 0)) {
                return "invalid value '" + text + "': expected a number >= 0";
            }
            return std::string();
        },
        "N >= 0");
}

asio::awaitable<void> sleep_until(Clock::time_point when) {
    asio::steady_timer timer(co_await asio::this_coro::executor, when);
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

asio::awaitable<int> publish(Options o) {
    BodySource source(o);
    if (source.file_failed()) {
        std::cerr << fmt::format("Error: cannot open {}\n", o.file);
        co_return 1;
    }
    std::optional<alert_monitor_core::RecordFile> recording;
    if (!o.record.empty()) {
        auto opened = alert_monitor_core::RecordFile::open(o.record);
        if (!opened) {
            std::cerr << "Error: " << opened.error().render();
            co_return 1;
        }
        recording = std::move(opened).value();
    }
    auto pool = co_await RabbitMQPool::create(brenvalta_common::PoolConfig{o.url, 1});
    if (!pool) {
        std::cerr << fmt::format("Error: {}\n", pool.error().to_string());
        co_return 1;
    }
    auto declared = co_await (*pool)->setup_fanout_exchange(o.exchange);
    if (!declared) {
        std::cerr << fmt::format("Error: {}\n", declared.error().to_string());
        co_return 1;
    }
    auto channel = co_await (*pool)->get_healthy_channel();

    const auto start = Clock::now();
    const auto interval = o.rate > 0 ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / o.rate))
                                     : Clock::duration::zero();
    const std::optional<Clock::time_point> deadline =
        o.duration > 0 ? std::optional(start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.duration)))
                       : std::nullopt;
    auto due = start;
    std::uint64_t sent = 0, invalid = 0;

    while (o.count == 0 || sent < o.count) {
        if (interval != Clock::duration::zero()) {
            co_await sleep_until(due);
            due += interval;
        }
        if (deadline && Clock::now() >= *deadline) break;

        const bool make_invalid = o.invalid_every != 0 && (sent + 1) % o.invalid_every == 0;
        auto body = make_invalid ? std::optional(alert_publish::AlertGenerator::invalid_body(sent + 1)) : source.next();
        if (!body) break;  // end of file

        // A lost connection (a broker restart) is waited out; the message goes
        // out once a channel is back.
        for (;;) {
            if (channel) {
                auto published = co_await channel->basic_publish(o.exchange, "", *body);
                if (published) break;
                std::cerr << fmt::format("Publish failed: {}\n", published.error());
            } else {
                std::cerr << fmt::format("No channel: {}\n", channel.error().to_string());
            }
            co_await sleep_until(Clock::now() + std::chrono::seconds(1));
            channel = co_await (*pool)->get_healthy_channel();
        }
        // Recorded as a monitor on the exchange would receive it.
        if (recording) recording->record(alert_monitor_core::Road::broker, *body);
        ++sent;
        invalid += make_invalid ? 1 : 0;
    }

    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::cerr << fmt::format("Published {} messages ({} unreadable) to {} in {:.2f} s\n", sent, invalid, o.exchange,
                             seconds);
    co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    CLI::App app{"alert-publish - publishes evaluated alerts to a fanout exchange"};
    app.add_option("--url", o.url, "AMQP URL of the broker")->envname("RABBITMQ_URL")->capture_default_str();
    app.add_option("--exchange", o.exchange, "Fanout exchange to publish to (declared if missing)")
        ->capture_default_str();
    app.set_version_flag("-V,--version", "alert-publish " ALERT_PUBLISH_VERSION, "Print version");
    app.add_option("--rate", o.rate, "Messages per second (0: as fast as possible)")
        ->check(non_negative_number())
        ->capture_default_str();
    app.add_option("--count", o.count, "Stop after this many messages (0: no limit)");
    app.add_option("--duration", o.duration, "Stop after this many seconds (0: no limit)")
        ->check(non_negative_number());
    // A missing file is the program's own failure (exit 1), not a usage error.
    app.add_option("--file", o.file, "Publish the lines of this JSON-lines file instead of generated alerts");
    app.add_option("--invalid-every", o.invalid_every, "Make every Nth message an unreadable body (0: never)");
    app.add_option("--seed", o.seed, "Seed of the generated stream (0: a new stream each run)");
    app.add_option("--record", o.record, "Also append every published body to this recording (as alert-monitor --record)");
    CLI11_PARSE(app, argc, argv);

    asio::io_context io;
    int status = 1;
    asio::co_spawn(io, publish(o), [&](std::exception_ptr failure, int result) {
        status = failure ? 1 : result;
        io.stop();  // the pool may leave work behind
    });
    io.run();
    return status;
}
