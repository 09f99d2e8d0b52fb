/*
 * Sends the program's log to a file, one line per record. start_logging opens the file and chains
 * two sinks: a RepeatLimitingSink in front, and behind it an AppendFileSink that formats each
 * record with LineFormatter and writes it. The front sink is kept in a function-local static so
 * that write_log_counts can reach it later, and keep_writing_log_counts calls that once a second.
 */
#include "alert_monitor_tui/run/logging.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string_view>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <spdlog/sinks/base_sink.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/log.hpp"
#include "runtime/log_repeat_limit.hpp"
#include "types/safe_text.hpp"

namespace alert_monitor_tui {
namespace {

constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kReset = "\x1b[0m";

struct LevelStyle {
    std::string_view text;
    std::string_view colour;
};

// The texts are padded to five characters so that the messages line up. The default case also
// takes critical, which is shown as ERROR.
LevelStyle level_style(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace: return {"TRACE", "\x1b[35m"};
        case spdlog::level::debug: return {"DEBUG", "\x1b[34m"};
        case spdlog::level::info: return {" INFO", "\x1b[32m"};
        case spdlog::level::warn: return {" WARN", "\x1b[33m"};
        default: return {"ERROR", "\x1b[31m"};
    }
}

class LineFormatter final : public spdlog::formatter {
public:
    explicit LineFormatter(bool colour) : colour_(colour) {}

    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
        using namespace std::chrono;
        const auto since_epoch = msg.time.time_since_epoch();
        const auto seconds = duration_cast<std::chrono::seconds>(since_epoch);
        // What is left after the whole seconds: a time of 12.000345 s gives 12 and 345, and the
        // {:06} below prints the latter as .000345.
        const auto micros = duration_cast<microseconds>(since_epoch - seconds).count();
        const std::time_t t = seconds.count();
        std::tm utc{};
        ::gmtime_r(&t, &utc);
        const LevelStyle style = level_style(msg.level);
        // Callers quote outside text already; this keeps any that slipped
        // through from reaching a terminal that shows the log.
        const std::string payload = types::safe_for_log(std::string_view(msg.payload.data(), msg.payload.size()));
        auto out = std::back_inserter(dest);
        if (colour_) {
            fmt::format_to(out, "{}{:%Y-%m-%dT%H:%M:%S}.{:06}Z{} {}{}{} {}\n", kDim, utc, micros, kReset, style.colour,
                           style.text, kReset, payload);
        } else {
            fmt::format_to(out, "{:%Y-%m-%dT%H:%M:%S}.{:06}Z {} {}\n", utc, micros, style.text, payload);
        }
    }

    // spdlog clones a formatter when it needs one for another sink; the colour choice is the only
    // state to carry over.
    std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<LineFormatter>(colour_); }

private:
    bool colour_;
};

// Appends each record with one write(2) on a descriptor opened with
// O_APPEND; the base class serialises the writes.
class AppendFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Takes ownership of the descriptor, which the destructor closes.
    explicit AppendFileSink(int fd) : fd_(fd) {}
    ~AppendFileSink() override { ::close(fd_); }
    AppendFileSink(const AppendFileSink&) = delete;
    AppendFileSink& operator=(const AppendFileSink&) = delete;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        const char* data = line.data();
        std::size_t left = line.size();
        // write may take only part of the line, so the loop goes on from where it stopped; an
        // interrupted call is simply repeated. On any other failure the rest of the record is
        // dropped.
        while (left > 0) {
            const ssize_t n = ::write(fd_, data, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;  // a full disk must not stop the program
            data += n;
            left -= static_cast<std::size_t>(n);
        }
    }

    // Nothing is buffered in this class, so there is nothing to flush.
    void flush_() override {}

private:
    int fd_;
};

// Holds null until start_logging has succeeded, and callers must allow for that.
std::shared_ptr<runtime::log::RepeatLimitingSink>& repeat_limit() {
    static std::shared_ptr<runtime::log::RepeatLimitingSink> sink;
    return sink;
}

}  // namespace

std::unique_ptr<spdlog::formatter> make_log_formatter(bool colour) { return std::make_unique<LineFormatter>(colour); }

// An empty NO_COLOR counts as not set; any other value, even "0", turns the colours off.
bool log_colour_from_environment() {
    const char* no_colour = std::getenv("NO_COLOR");
    return no_colour == nullptr || *no_colour == '\0';
}

bool start_logging(const std::filesystem::path& path) {
    // O_NONBLOCK and the type check keep a FIFO or device put in our place
    // from blocking or receiving the log.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    // From here the sink owns fd, so no later step may close it.
    auto sink = std::make_shared<AppendFileSink>(fd);
    sink->set_formatter(make_log_formatter(log_colour_from_environment()));
    repeat_limit() = std::make_shared<runtime::log::RepeatLimitingSink>(std::move(sink));
    runtime::log::install_sink(repeat_limit(), spdlog::level::info);
    return true;
}

// Does nothing before logging has started, so it can be called on any path, also when the log file
// could not be opened.
void write_log_counts(bool all) {
    if (const auto& sink = repeat_limit()) sink->write_counts(all);
}

// Has no end of its own: it runs until it is cancelled, when the wait throws and the exception
// leaves the coroutine.
boost::asio::awaitable<void> keep_writing_log_counts() {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    for (;;) {
        timer.expires_after(std::chrono::seconds(1));
        co_await timer.async_wait(boost::asio::use_awaitable);
        write_log_counts(false);
    }
}

}  // namespace alert_monitor_tui
