#pragma once
// Helpers for tests against the local RabbitMQ broker.

#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <spdlog/sinks/ostream_sink.h>

// gtest's ASSERT_* return from the function, which a coroutine cannot do: this
// one throws, and `run` lets the exception fail the test.
#define CO_ASSERT(cond)                                                                                  \
    do {                                                                                                 \
        if (!(cond)) throw std::runtime_error(std::string(__FILE__ ":") + std::to_string(__LINE__) +     \
                                              ": assertion failed: " #cond);                            \
    } while (0)

namespace brenvalta_common::testing {

// The broker's URL: $AMQP_TEST_URL, or the local broker's guest account.
std::string broker_url();

// A name no other test run uses: "<prefix>.<pid>.<counter>".
std::string unique_name(const std::string& prefix);

// Runs a shell command (rabbitmqctl), returns its exit status.
int shell(const std::string& command);

// Runs a shell command, returns what it wrote to standard output.
std::string shell_output(const std::string& command);

// A virtual host of the test process's own on the local broker, so faults such
// as closing all connections touch nobody else. Deleted (with everything in it)
// on destruction.
class TestVhost {
public:
    TestVhost();
    ~TestVhost();
    const std::string& name() const { return name_; }
    std::string url() const;
    // rabbitmqctl on this vhost: close_all_connections, permission changes.
    void close_all_connections() const;
    void refuse_guest() const;
    void admit_guest() const;

private:
    std::string name_;
};

// Runs `task` to completion on a fresh io_context with `threads` threads.
template <class T>
T run(boost::asio::awaitable<T> task, int threads = 1);

// Captures the log lines of every target at DEBUG and above while alive.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    // The messages logged so far, without timestamps: "level|message".
    std::vector<std::string> lines() const;
    // The messages of one level ("debug", "info", "warning", "error").
    std::vector<std::string> messages(const std::string& level) const;

private:
    std::shared_ptr<std::ostringstream> out_;
};

// ---- implementation of run

void run_context(boost::asio::io_context& context, int threads);

template <class T>
T run(boost::asio::awaitable<T> task, int threads) {
    boost::asio::io_context context;
    std::optional<T> result;
    boost::asio::co_spawn(
        context,
        [&]() -> boost::asio::awaitable<void> { result.emplace(co_await std::move(task)); },
        [](std::exception_ptr e) {
            if (e) std::rethrow_exception(e);
        });
    run_context(context, threads);
    return std::move(*result);
}

template <>
inline void run<void>(boost::asio::awaitable<void> task, int threads) {
    boost::asio::io_context context;
    boost::asio::co_spawn(context, std::move(task), [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
    });
    run_context(context, threads);
}

}  // namespace brenvalta_common::testing
