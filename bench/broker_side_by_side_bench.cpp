// The broker road against a bare rabbitmq-c consumer, side by side in one run.
//
// For each publish rate (500/s and 5,000/s, 10 s each) a virtual host of its
// own gets two consumers bound to the alerts exchange at once:
//   - alert-monitor, standard table of 20 rows on a 120x50 pseudo-terminal
//     whose output this program reads as fast as it comes;
//   - bare-consumer (bench/bare_consumer.cpp): rabbitmq-c, a queue with the
//     monitor's arguments, prefetch 10, an ack per message, nothing else.
// This program then publishes the alerts at the fixed rate on an absolute
// schedule (rabbitmq-c, one connection). Every alert has its own symbol,
// Q00000, Q00001, ...; the last one marks the end of the run.
//
// Reported for each rate:
//   - CPU µs per alert of each consumer: user + system time of the whole
//     process (all threads) from /proc/PID/stat, read just before the first
//     publish and once both have the last alert, divided by the alerts;
//     and their ratio (monitor / bare);
//   - lag of the last alert: from its publish to the moment its symbol first
//     appears in the monitor's terminal output (the read that brought it), and
//     to the moment the bare consumer received it;
//   - p50 (and p90) publish -> terminal over every alert whose symbol was drawn
//     (at high rates a row can be pushed off before a frame shows it; the count
//     drawn is printed), against p50 publish -> delivery of the bare consumer
//     (its k-th delivery is the k-th alert: one FIFO queue, nothing requeued);
//   - messages in each dead-letter queue after the run (expected 0);
//   - context switches per alert of each (every live thread, /proc/PID/task),
//     which is where a hand-off between threads shows.
// All times are CLOCK_REALTIME of this machine, read by the three processes.
//
//   broker_side_by_side_bench [ALERT_MONITOR BARE_CONSUMER]
//
// Needs the local broker (scripts/start-broker.sh) and rabbitmqctl.

#include <amqp.h>
#include <amqp_tcp_socket.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Ns = long long;
constexpr int kSeconds = 10;
const std::string kExchange = "brenvalta.alerts.evaluated";
const std::string kMonitorQueue = kExchange + ".alert-monitor-terminal";
const std::string kBareQueue = "bench.bare";

Ns now_ns() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<Ns>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void shell(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// User + system time of a whole process (every thread), in µs.
double cpu_us(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) * 1e6 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Context switches of every live thread of a process.
double switches(pid_t pid) {
    double total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream in(task.path() / "status");
        for (std::string line; std::getline(in, line);) {
            if (line.find("ctxt_switches:") != std::string::npos) total += std::stod(line.substr(line.find(':') + 1));
        }
    }
    return total;
}

std::string symbol_of(std::size_t i) {
    char s[8];
    std::snprintf(s, sizeof s, "Q%05zu", i);
    return s;
}

std::string body_of(std::size_t i) {
    return R"({"symbol": ")" + symbol_of(i) + R"(", "timestamp": "2026-01-05T14:30:00.123Z", "alert_type": "hod_break",
"price": 12.34, "volume": 1523400, "volume_ratio": 3.75, "session": "regular",
"details": {"type": "hod_break", "previous_hod": 12.1, "percent_above_hod": 1.98, "break_count": 3,
"bar_timestamp": "2026-01-05T14:30:00Z", "first_break_ts": "2026-01-05T14:21:30-05:00", "acceleration_ratio": 2.4},
"data_source": "polygon", "quality_tier": "B", "company_name": "Abcd Therapeutics Inc.", "industry": "Biotechnology",
"sector": "Healthcare", "avg_volume": 850000, "country": "US", "float_shares": 12345678,
"has_breaking_news": false, "breaking_news_keywords": [], "recommendation": "TAKE", "confidence_score": 0.82,
"total_points": 7, "historical_win_rate": 0.61, "sample_size": 148,
"reasoning": ["Volume ratio 3.75x above average"], "evaluation_latency_us": 1840})";
}

// A virtual host of its own, deleted with everything in it.
struct Vhost {
    std::string name = "alert-monitor-side-by-side-" + std::to_string(::getpid());
    Vhost() {
        std::system(("rabbitmqctl -q delete_vhost '" + name + "' >/dev/null 2>&1").c_str());
        shell("rabbitmqctl -q add_vhost '" + name + "'");
        shell("rabbitmqctl -q set_permissions -p '" + name + "' guest '.*' '.*' '.*'");
    }
    ~Vhost() { std::system(("rabbitmqctl -q delete_vhost '" + name + "' >/dev/null 2>&1").c_str()); }
};

// The publisher's connection; also asks the broker about queues.
class Broker {
public:
    explicit Broker(const std::string& vhost) : conn_(amqp_new_connection()) {
        amqp_socket_t* socket = amqp_tcp_socket_new(conn_);
        if (!socket || amqp_socket_open(socket, "localhost", 5672) != AMQP_STATUS_OK) {
            throw std::runtime_error("cannot connect to the broker");
        }
        if (amqp_login(conn_, vhost.c_str(), 0, 131072, 60, AMQP_SASL_METHOD_PLAIN, "guest", "guest").reply_type !=
            AMQP_RESPONSE_NORMAL) {
            throw std::runtime_error("login refused");
        }
        for (amqp_channel_t channel : {1, 2}) {
            amqp_channel_open(conn_, channel);
            if (amqp_get_rpc_reply(conn_).reply_type != AMQP_RESPONSE_NORMAL) throw std::runtime_error("channel.open");
        }
    }
    ~Broker() {
        amqp_connection_close(conn_, AMQP_REPLY_SUCCESS);
        amqp_destroy_connection(conn_);
    }

    void publish(const std::string& body) {
        if (amqp_basic_publish(conn_, 1, amqp_cstring_bytes(kExchange.c_str()), amqp_empty_bytes, 0, 0, nullptr,
                               amqp_bytes_t{body.size(), const_cast<char*>(body.data())}) != AMQP_STATUS_OK) {
            throw std::runtime_error("publish failed");
        }
    }

    // Messages ready and consumers of a queue; nothing when it does not exist.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> probe(const std::string& queue) {
        auto* ok = amqp_queue_declare(conn_, channel_, amqp_cstring_bytes(queue.c_str()), 1, 0, 0, 0, amqp_empty_table);
        if (ok) return std::pair{ok->message_count, ok->consumer_count};
        // The broker closed the channel; answer it and go on with a new one.
        amqp_channel_close_ok_t close_ok{};
        amqp_send_method(conn_, channel_, AMQP_CHANNEL_CLOSE_OK_METHOD, &close_ok);
        amqp_channel_open(conn_, ++channel_);
        return std::nullopt;
    }

private:
    amqp_connection_state_t conn_;
    amqp_channel_t channel_ = 2;  // for probes: a failed one closes it
};

// alert-monitor on a pseudo-terminal; a thread reads its output and notes
// when each Qnnnnn symbol first showed.
class Monitor {
public:
    Monitor(const std::string& binary, const std::filesystem::path& config) {
        winsize size{50, 120, 0, 0};
        pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ < 0) throw std::runtime_error("forkpty failed");
        if (pid_ == 0) {
            ::setenv("TERM", "xterm-256color", 1);
            ::execl(binary.c_str(), "alert-monitor", "--config", config.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        reader_ = std::thread([this] { read_terminal(); });
    }
    ~Monitor() {
        [[maybe_unused]] auto n = ::write(master_, "q", 1);
        int status = 0;
        for (int i = 0; i < 300 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (::kill(pid_, 0) == 0) {  // did not quit within 3 s
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        ::close(master_);
        reader_.join();
    }
    pid_t pid() const { return pid_; }
    bool showed(const std::string& text) {
        std::lock_guard lock(mutex_);
        return screen_.find(text) != std::string::npos;
    }
    std::optional<Ns> first_seen(std::size_t i) {
        std::lock_guard lock(mutex_);
        auto it = seen_.find(i);
        return it == seen_.end() ? std::nullopt : std::optional<Ns>(it->second);
    }
    std::map<std::size_t, Ns> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    void read_terminal() {
        char buf[65536];
        std::string carry;
        for (;;) {
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) return;
            const Ns at = now_ns();
            std::string text = carry + std::string(buf, static_cast<std::size_t>(n));
            std::lock_guard lock(mutex_);
            if (screen_.size() < 200000) screen_ += std::string(buf, static_cast<std::size_t>(n));
            for (std::size_t p = text.find('Q'); p != std::string::npos && p + 6 <= text.size(); p = text.find('Q', p + 1)) {
                if (!std::all_of(text.begin() + p + 1, text.begin() + p + 6, [](char c) { return c >= '0' && c <= '9'; })) continue;
                seen_.emplace(std::stoul(text.substr(p + 1, 5)), at);
            }
            carry = text.size() > 5 ? text.substr(text.size() - 5) : text;
        }
    }

    pid_t pid_ = -1;
    int master_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::string screen_;  // the start of the output, to see the table come up
    std::map<std::size_t, Ns> seen_;
};

// bare-consumer with its standard input and output on pipes.
class Bare {
public:
    Bare(const std::string& binary, const std::string& vhost, const std::string& marker, std::string times_file)
        : times_file_(std::move(times_file)) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::close(in[1]);
            ::close(out[0]);
            ::execl(binary.c_str(), "bare-consumer", "localhost", "5672", vhost.c_str(), kExchange.c_str(),
                    kBareQueue.c_str(), marker.c_str(), times_file_.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = ::fdopen(out[0], "r");
    }
    ~Bare() {
        ::close(to_);
        std::fclose(from_);
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }
    std::string line() {
        char buf[256];
        if (!std::fgets(buf, sizeof buf, from_)) throw std::runtime_error("bare-consumer ended");
        return buf;
    }
    // Lets it write its arrival times, and reads them.
    std::vector<Ns> arrivals() {
        [[maybe_unused]] auto n = ::write(to_, "go\n", 3);
        ::waitpid(pid_, nullptr, 0);
        std::vector<Ns> times;
        std::ifstream in(times_file_);
        for (Ns t; in >> t;) times.push_back(t);
        return times;
    }

private:
    std::string times_file_;
    pid_t pid_ = -1;
    int to_ = -1;
    FILE* from_ = nullptr;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void wait_until(const char* what, auto done) {
    const Ns give_up = now_ns() + 60'000'000'000LL;
    while (!done()) {
        if (now_ns() > give_up) throw std::runtime_error(std::string("timed out waiting for ") + what);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void run(int rate, const std::string& monitor_binary, const std::string& bare_binary) {
    Vhost vhost;
    const auto dir = std::filesystem::temp_directory_path() / ("alert-monitor-side-by-side-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "alert-monitor.toml") << "[agent]\n[rabbitmq]\nurl = \"amqp://guest:guest@localhost:5672/"
                                              << vhost.name << "\"\n[display]\ndisplay_lines = 20\n"
                                              << "display_mode = \"standard\"\naudio_alerts = false\n";
    const std::size_t alerts = static_cast<std::size_t>(rate) * kSeconds;
    std::vector<std::string> bodies;
    for (std::size_t i = 0; i < alerts; ++i) bodies.push_back(body_of(i));
    const std::string last_symbol = symbol_of(alerts - 1);

    Broker broker(vhost.name);
    Monitor monitor(monitor_binary, dir / "alert-monitor.toml");
    wait_until("the monitor to consume", [&] {
        auto q = broker.probe(kMonitorQueue);
        return q && q->second > 0;
    });
    Bare bare(bare_binary, vhost.name, last_symbol, (dir / "bare.times").string());
    if (bare.line() != "ready\n") throw std::runtime_error("bare-consumer did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    std::vector<Ns> published(alerts);
    const double monitor_cpu_before = cpu_us(monitor.pid()), bare_cpu_before = cpu_us(bare.pid());
    const double monitor_switches_before = switches(monitor.pid()), bare_switches_before = switches(bare.pid());
    const Ns start = now_ns();
    for (std::size_t i = 0; i < alerts; ++i) {
        const Ns due = start + static_cast<Ns>(i) * 1'000'000'000LL / rate;
        const timespec at{static_cast<time_t>(due / 1'000'000'000), static_cast<long>(due % 1'000'000'000)};
        ::clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr);
        published[i] = now_ns();
        broker.publish(bodies[i]);
    }
    std::istringstream last_line(bare.line());
    std::string word;
    Ns bare_last = 0;
    last_line >> word >> bare_last;
    wait_until("the last alert on the terminal", [&] { return monitor.first_seen(alerts - 1).has_value(); });
    const double monitor_cpu = cpu_us(monitor.pid()) - monitor_cpu_before, bare_cpu = cpu_us(bare.pid()) - bare_cpu_before;
    const double monitor_switches = switches(monitor.pid()) - monitor_switches_before;
    const double bare_switches = switches(bare.pid()) - bare_switches_before;
    const Ns monitor_last = *monitor.first_seen(alerts - 1);

    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto monitor_dlq = broker.probe(kMonitorQueue + ".dlq"), bare_dlq = broker.probe(kBareQueue + ".dlq");

    std::vector<double> monitor_ms, bare_ms;
    for (const auto& [i, at] : monitor.seen()) {
        if (i < alerts) monitor_ms.push_back(static_cast<double>(at - published[i]) / 1e6);
    }
    const auto arrivals = bare.arrivals();
    for (std::size_t i = 0; i < std::min(arrivals.size(), alerts); ++i) {
        bare_ms.push_back(static_cast<double>(arrivals[i] - published[i]) / 1e6);
    }
    const double monitor_per = monitor_cpu / static_cast<double>(alerts), bare_per = bare_cpu / static_cast<double>(alerts);
    const double monitor_p50 = percentile(monitor_ms, 0.5), bare_p50 = percentile(bare_ms, 0.5);
    std::printf("%6d/s %6zu | %8.1f %8.1f %6.2f | %9.2f %9.2f | %8.3f %8.3f %6.2f | %8.3f %8.3f | %6zu | %4d %4d | %5.1f %5.1f\n",
                rate, alerts, monitor_per, bare_per, monitor_per / bare_per,
                static_cast<double>(monitor_last - published[alerts - 1]) / 1e6,
                static_cast<double>(bare_last - published[alerts - 1]) / 1e6, monitor_p50, bare_p50,
                monitor_p50 / bare_p50, percentile(monitor_ms, 0.9), percentile(bare_ms, 0.9), monitor_ms.size(),
                monitor_dlq ? static_cast<int>(monitor_dlq->first) : -1,
                bare_dlq ? static_cast<int>(bare_dlq->first) : -1, monitor_switches / static_cast<double>(alerts),
                bare_switches / static_cast<double>(alerts));
    std::fflush(stdout);
    std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    const std::string monitor = argc > 2 ? argv[1] : ALERT_MONITOR_BINARY;
    const std::string bare = argc > 2 ? argv[2] : BARE_CONSUMER_BINARY;
    std::printf("%8s %6s | %-24s | %-19s | %-26s | %-17s | %6s | %-9s | %s\n", "rate", "alerts",
                "CPU us/alert mon bare x", "last lag ms mon bare", "p50 ms mon bare x", "p90 ms mon bare", "drawn",
                "dlq m b", "switches/alert m b");
    try {
        for (int rate : {500, 5000}) run(rate, monitor, bare);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "broker_side_by_side_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
