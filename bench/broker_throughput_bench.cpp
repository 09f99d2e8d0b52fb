// End-to-end broker throughput: 100,000 generated alerts published as fast as
// the broker takes them, consumed (1) by a bare consume-and-ack loop on the
// broker client (the ceiling for this broker and client) and (2) by the real
// alert-monitor running in a pseudo-terminal. Both consume a queue with the
// monitor's arguments (5 s message TTL, dead-lettering) at the same prefetch,
// each in a virtual host of its own. Reported per run: alerts acknowledged per
// second until the queue is drained, the messages that expired into the
// dead-letter queue instead, and the monitor's peak RSS.
//
// Needs the local broker (scripts/start-broker.sh) and rabbitmqctl.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>

#include "alert_generator.hpp"
#include "brenvalta_common/rabbitmq.hpp"

namespace {

namespace asio = boost::asio;
namespace amqp = brenvalta_common::amqp;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kAlerts = 100'000;
constexpr std::uint16_t kPrefetch = 10;  // the configuration's default
const std::string kExchange = "brenvalta.alerts.evaluated";
const std::string kMonitorQueue = kExchange + ".alert-monitor-terminal";

struct RunResult {
    double seconds = 0;
    std::uint64_t acked = 0;
    std::uint64_t dead_lettered = 0;
    long peak_rss_kb = 0;
    double cpu_seconds = 0;  // the monitor's user and system time over its whole life
    double rate() const { return seconds > 0 ? static_cast<double>(acked) / seconds : 0; }
};
std::optional<RunResult> g_baseline, g_monitor_pty, g_monitor_null;

void shell(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// A virtual host of its own for one run, deleted with everything in it.
struct Vhost {
    std::string name = fmt::format("alert-monitor-bench-{}-{}", ::getpid(), counter++);
    Vhost() {
        shell(fmt::format("rabbitmqctl add_vhost '{}'", name));
        shell(fmt::format("rabbitmqctl set_permissions -p '{}' guest '.*' '.*' '.*'", name));
    }
    ~Vhost() { std::system(fmt::format("rabbitmqctl delete_vhost '{}' >/dev/null 2>&1", name).c_str()); }
    std::string url() const { return "amqp://guest:guest@localhost:5672/" + name; }
    static inline int counter = 0;
};

const std::vector<std::string>& bodies() {
    static const std::vector<std::string> all = [] {
        alert_publish::AlertGenerator generator(20260105);
        std::vector<std::string> v;
        v.reserve(kAlerts);
        for (std::size_t i = 0; i < kAlerts; ++i) v.push_back(generator.next(alert_publish::now_utc()));
        return v;
    }();
    return all;
}

template <class T>
T run_on_threads(asio::awaitable<T> task) {
    asio::io_context context;
    auto result = asio::co_spawn(context, std::move(task), asio::use_future);
    std::thread second([&] { context.run(); });
    context.run();
    second.join();
    return result.get();
}

asio::awaitable<void> sleep_for(Clock::duration d) {
    asio::steady_timer t(co_await asio::this_coro::executor, d);
    co_await t.async_wait(asio::as_tuple(asio::use_awaitable));
}

asio::awaitable<amqp::Channel> open_channel(std::string url) {
    auto connection = co_await amqp::Connection::open(std::move(url));
    if (!connection) throw std::runtime_error(connection.error());
    auto channel = co_await connection->open_channel();
    if (!channel) throw std::runtime_error(channel.error());
    co_return std::move(*channel);
}

asio::awaitable<std::optional<amqp::QueueDeclareOk>> probe(amqp::Channel& channel, std::string queue) {
    amqp::QueueDeclareOptions passive;
    passive.passive = true;
    auto ok = co_await channel.queue_declare(std::move(queue), passive);
    if (!ok) co_return std::nullopt;
    co_return *ok;
}

asio::awaitable<void> publish_all(std::string url, std::shared_ptr<std::atomic<bool>> done) {
    auto channel = co_await open_channel(std::move(url));
    for (const auto& body : bodies()) {
        auto sent = co_await channel.basic_publish(kExchange, "", body);
        if (!sent) throw std::runtime_error(sent.error());
    }
    done->store(true);
}

// Returns once the publisher is done and the broker holds no ready message
// for the queue (at most the prefetch count is then still on its way to the
// acknowledgement).
asio::awaitable<Clock::time_point> wait_drained(amqp::Channel& prober, std::string queue,
                                                std::shared_ptr<std::atomic<bool>> published) {
    for (;;) {
        if (published->load()) {
            auto state = co_await probe(prober, queue);
            if (!state) throw std::runtime_error("queue vanished: " + queue);
            if (state->message_count == 0) co_return Clock::now();
        }
        co_await sleep_for(std::chrono::milliseconds(2));
    }
}

// Publishes every alert as fast as the broker takes them and times it until
// the queue is drained.
asio::awaitable<RunResult> publish_and_drain(std::string url, std::string queue) {
    auto prober = co_await open_channel(url);
    auto published = std::make_shared<std::atomic<bool>>(false);
    const auto start = Clock::now();
    const auto drained = co_await (publish_all(url, published) && wait_drained(prober, queue, published));
    RunResult r;
    r.seconds = std::chrono::duration<double>(drained - start).count();
    co_await sleep_for(std::chrono::milliseconds(300));  // the last acks and expiries settle
    auto dlq = co_await probe(prober, queue + ".dlq");
    r.dead_lettered = dlq ? dlq->message_count : 0;
    r.acked = kAlerts - r.dead_lettered;
    co_return r;
}

// ---------------------------------------------------------------- baseline

// The bare loop: takes each delivery and acknowledges it, nothing else.
asio::awaitable<void> ack_all(amqp::DeliveryStream& stream, std::shared_ptr<std::atomic<std::uint64_t>> acked,
                              std::shared_ptr<std::atomic<bool>> stop) {
    while (!stop->load()) {
        auto item = stream.try_next();
        if (!item) {
            asio::steady_timer tick(co_await asio::this_coro::executor, std::chrono::milliseconds(50));
            co_await (stream.wait_ready() || tick.async_wait(asio::as_tuple(asio::use_awaitable)));
            continue;
        }
        auto* delivery = std::get_if<amqp::Delivery>(&*item);
        if (!delivery) throw std::runtime_error("baseline stream ended");
        auto ok = co_await delivery->ack();
        if (ok) acked->fetch_add(1);
    }
}

asio::awaitable<RunResult> drain_then_stop(std::string url, std::string queue, std::shared_ptr<std::atomic<bool>> stop) {
    auto result = co_await publish_and_drain(std::move(url), std::move(queue));
    stop->store(true);
    co_return result;
}

asio::awaitable<RunResult> baseline_run(std::string url) {
    auto pool = co_await brenvalta_common::RabbitMQPool::create(brenvalta_common::PoolConfig{url, 1});
    if (!pool) throw std::runtime_error(pool.error().to_string());
    const std::string queue = kExchange + ".bench-baseline";
    auto set_up = co_await (*pool)->setup_queues_with_message_ttl(queue, queue + ".dlq", 60000, 5000);
    if (!set_up) throw std::runtime_error(set_up.error().to_string());
    auto bound = co_await (*pool)->bind_queue_to_exchange(queue, kExchange);
    if (!bound) throw std::runtime_error(bound.error().to_string());
    auto stream = co_await (*pool)->consume(queue, "bench-baseline", kPrefetch);
    if (!stream) throw std::runtime_error(stream.error().to_string());

    auto acked = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto result = co_await (ack_all(*stream, acked, stop) && drain_then_stop(url, queue, stop));
    if (acked->load() != result.acked) {
        std::cerr << fmt::format("baseline: {} acked by the loop, {} by the queue counts\n", acked->load(), result.acked);
    }
    co_return result;
}

void BM_BareConsumeAndAck(benchmark::State& state) {
    for (auto _ : state) {
        Vhost vhost;
        auto r = run_on_threads(baseline_run(vhost.url()));
        state.SetIterationTime(r.seconds);
        state.counters["alerts_per_s"] = r.rate();
        state.counters["dead_lettered"] = static_cast<double>(r.dead_lettered);
        g_baseline = r;
    }
}

// ---------------------------------------------------------------- monitor

struct MonitorProcess {
    pid_t pid = -1;
    int master = -1;
    std::thread drain;

    // The terminal is a pseudo-terminal; with `table_to_null` the table
    // (standard output) goes to /dev/null instead, so drawing costs no I/O.
    MonitorProcess(const std::string& config_path, bool table_to_null) {
        winsize size{45, 120, 0, 0};
        pid = ::forkpty(&master, nullptr, nullptr, &size);
        if (pid < 0) throw std::runtime_error("forkpty failed");
        if (pid == 0) {
            if (table_to_null) {
                const int null = ::open("/dev/null", O_WRONLY);
                ::dup2(null, STDOUT_FILENO);
            }
            ::execl(ALERT_MONITOR_BINARY, "alert-monitor", "--config", config_path.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The terminal's output is read and dropped, as fast as it comes.
        drain = std::thread([fd = master] {
            char buf[65536];
            while (::read(fd, buf, sizeof buf) > 0) {
            }
        });
    }

    // The peak resident set of the program itself, in KiB. (The rusage of
    // the child also counts the bench's own pages it shared before exec.)
    long peak_rss_kb() const {
        std::ifstream status(fmt::format("/proc/{}/status", pid));
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
        }
        return 0;
    }

    // Quits with the q key; returns the resources the process used.
    rusage quit() {
        [[maybe_unused]] auto n = ::write(master, "q", 1);
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        ::close(master);
        drain.join();
        return usage;
    }
};

asio::awaitable<void> wait_for_consumer(std::string url) {
    auto prober = co_await open_channel(url);
    for (int i = 0; i < 3000; ++i) {
        auto state = co_await probe(prober, kMonitorQueue);
        if (state && state->consumer_count > 0) co_return;
        if (!state) prober = co_await open_channel(url);  // a failed probe closes its channel
        co_await sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("alert-monitor did not start consuming");
}

void BM_AlertMonitor(benchmark::State& state, bool table_to_null) {
    for (auto _ : state) {
        Vhost vhost;
        const auto dir = std::filesystem::temp_directory_path() / fmt::format("alert-monitor-bench-{}", ::getpid());
        std::filesystem::create_directories(dir);
        const auto config = dir / "alert-monitor.toml";
        std::ofstream(config) << fmt::format(R"([agent]
[rabbitmq]
url = "{}"
alerts_exchange = "{}"
prefetch_count = {}
[display]
max_alerts = 1000
audio_alerts = false
display_mode = "standard"
)",
                                             vhost.url(), kExchange, kPrefetch);
        MonitorProcess monitor(config.string(), table_to_null);
        run_on_threads(wait_for_consumer(vhost.url()));
        auto r = run_on_threads(publish_and_drain(vhost.url(), kMonitorQueue));
        r.peak_rss_kb = monitor.peak_rss_kb();
        const rusage usage = monitor.quit();
        r.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        std::filesystem::remove_all(dir);
        state.SetIterationTime(r.seconds);
        state.counters["alerts_per_s"] = r.rate();
        state.counters["dead_lettered"] = static_cast<double>(r.dead_lettered);
        state.counters["peak_rss_kb"] = static_cast<double>(r.peak_rss_kb);
        state.counters["monitor_cpu_s"] = r.cpu_seconds;
        (table_to_null ? g_monitor_null : g_monitor_pty) = r;
    }
}

BENCHMARK(BM_BareConsumeAndAck)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AlertMonitor, table_on_pty, false)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AlertMonitor, table_to_dev_null, true)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    bodies();  // generated before anything is timed
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_baseline) return 0;
    std::cout << fmt::format("\n{} alerts, prefetch {}:\n  bare consume-and-ack:     {:>7.0f} alerts/s acknowledged, {} dead-lettered\n",
                             kAlerts, kPrefetch, g_baseline->rate(), g_baseline->dead_lettered);
    for (const auto& [name, run] : {std::pair{"alert-monitor, table on the pty:", &g_monitor_pty},
                                    std::pair{"alert-monitor, table to null: ", &g_monitor_null}}) {
        if (!*run) continue;
        const RunResult& m = **run;
        std::cout << fmt::format(
            "  {} {:>7.0f} alerts/s acknowledged, {} dead-lettered, ratio {:.2f}, peak RSS {} KiB, CPU {:.1f} s\n",
            name, m.rate(), m.dead_lettered, m.rate() / g_baseline->rate(), m.peak_rss_kb, m.cpu_seconds);
    }
    return 0;
}
