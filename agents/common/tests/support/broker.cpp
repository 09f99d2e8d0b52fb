#include "support/broker.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "runtime/log.hpp"

namespace brenvalta_common::testing {

std::string broker_url() {
    if (const char* url = std::getenv("AMQP_TEST_URL")) return url;
    return "amqp://guest:guest@localhost:5672/%2f";
}

std::string unique_name(const std::string& prefix) {
    static std::atomic<int> counter{0};
    return fmt::format("{}.{}.{}", prefix, ::getpid(), counter++);
}

int shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::string shell_output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

TestVhost::TestVhost() : name_(unique_name("brenvalta-test")) {
    shell(fmt::format("rabbitmqctl add_vhost '{}'", name_));
    admit_guest();
}

TestVhost::~TestVhost() { shell(fmt::format("rabbitmqctl delete_vhost '{}'", name_)); }

std::string TestVhost::url() const { return fmt::format("amqp://guest:guest@localhost:5672/{}", name_); }

void TestVhost::close_all_connections() const {
    shell(fmt::format("rabbitmqctl close_all_connections --vhost '{}' 'test fault'", name_));
}

void TestVhost::refuse_guest() const { shell(fmt::format("rabbitmqctl clear_permissions -p '{}' guest", name_)); }

void TestVhost::admit_guest() const {
    shell(fmt::format("rabbitmqctl set_permissions -p '{}' guest '.*' '.*' '.*'", name_));
}

void run_context(boost::asio::io_context& context, int threads) {
    std::vector<std::thread> extra;
    for (int i = 1; i < threads; ++i) extra.emplace_back([&] { context.run(); });
    context.run();
    for (auto& t : extra) t.join();
}

LogCapture::LogCapture() : out_(std::make_shared<std::ostringstream>()) {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*out_);
    sink->set_pattern("%l|%v");
    runtime::log::install_sink(sink, spdlog::level::debug);
}

LogCapture::~LogCapture() { runtime::log::remove_sinks(); }

std::vector<std::string> LogCapture::lines() const {
    std::vector<std::string> lines;
    std::istringstream in(out_->str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> LogCapture::messages(const std::string& level) const {
    std::vector<std::string> result;
    for (const auto& line : lines()) {
        if (line.rfind(level + "|", 0) == 0) result.push_back(line.substr(level.size() + 1));
    }
    return result;
}

}  // namespace brenvalta_common::testing
