#include "alert_monitor_core/notify/notifier.hpp"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "alert_monitor_core/rows/alert_row_json.hpp"
#include "runtime/log.hpp"

namespace alert_monitor_core::notify {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using types::QualityTier;

AlertRow row(std::string symbol, QualityTier tier = QualityTier::A) {
    AlertRow r;
    r.symbol = std::move(symbol);
    r.tier = tier;
    r.alert_type_code = "H";
    r.alert_type_display = "HOD Break";
    return r;
}

TEST(NotifyTierRule, TierOrWatchedSymbol) {
    const WatchedSymbol watched = [](std::string_view symbol) { return symbol == "WATCH"; };
    struct Case {
        const char* name;
        QualityTier min_tier;
        bool watchlist;
        WatchedSymbol watched;
        AlertRow row;
        bool chosen;
    };
    const std::vector<Case> cases{
        {"tier A at min A", QualityTier::A, true, watched, row("ACME", QualityTier::A), true},
        {"tier B at min A", QualityTier::A, true, watched, row("ACME", QualityTier::B), false},
        {"tier B at min B", QualityTier::B, true, watched, row("ACME", QualityTier::B), true},
        {"watched tier C", QualityTier::A, true, watched, row("WATCH", QualityTier::C), true},
        {"watched, watchlist off", QualityTier::A, false, watched, row("WATCH", QualityTier::C), false},
        {"no watchlist yet", QualityTier::A, true, WatchedSymbol{}, row("WATCH", QualityTier::C), false},
    };
    for (const auto& c : cases) {
        NotifyConfig config;
        config.min_tier = c.min_tier;
        config.watchlist = c.watchlist;
        EXPECT_EQ(chosen(config, c.watched, c.row), c.chosen) << c.name;
    }
}

// A notifier whose command appends a line per run to a file, on a
// one-thread io_context that the test turns by hand.
class NotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::signal(SIGPIPE, SIG_IGN);
        std::filesystem::create_directories(dir_);
        runtime::log::install_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(log_));
    }
    void TearDown() override {
        runtime::log::remove_sinks();
        std::filesystem::remove_all(dir_);
    }

    NotifyConfig config_for(std::vector<std::string> command, std::uint32_t per_minute = 100) {
        NotifyConfig config;
        config.command = *CommandTemplate::parse(command);
        config.max_per_minute = per_minute;
        return config;
    }

    // Each run appends "ARG" and then its input to the file.
    std::vector<std::string> appending(const std::string& arg, const std::string& then = "") {
        return {"/bin/sh", "-c", "{{ echo \"$1\"; cat; }} >> \"$0\"" + then, file_.string(), arg};
    }

    std::vector<std::string> lines() {
        std::ifstream in(file_);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    // Turns the io_context until `done` or 10 s.
    void run_until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < deadline) io_.run_for(10ms);
    }

    asio::io_context io_{1};
    std::filesystem::path dir_ = std::filesystem::temp_directory_path() / ("notifier-test-" + std::to_string(::getpid()));
    std::filesystem::path file_ = dir_ / "runs";
    std::ostringstream log_;
};

TEST_F(NotifierTest, ChosenRowsRunTheCommandWithTheRowOnStandardInput) {
    Notifier notifier(io_.get_executor(), config_for(appending("{symbol} {tier}")));
    notifier.admitted(row("ACME"));
    notifier.admitted(row("BETA", QualityTier::B));  // below notify.min_tier
    run_until([&] { return lines().size() >= 2 && notifier.running() == 0; });
    io_.run_for(50ms);
    const auto got = lines();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "ACME A");
    auto input = alert_row_from_json(got[1]);
    ASSERT_TRUE(input) << got[1];
    EXPECT_EQ(input->symbol, "ACME");
}

TEST_F(NotifierTest, AtMostFourRunAtOnceAndTheRestWaitTheirTurn) {
    Notifier notifier(io_.get_executor(), config_for(appending("{symbol}", "; sleep 0.3")));
    for (int i = 0; i < 7; ++i) notifier.admitted(row("S" + std::to_string(i)));
    EXPECT_EQ(notifier.running(), kMaxRunning);
    std::size_t most = 0;
    run_until([&] {
        most = std::max(most, notifier.running());
        return lines().size() >= 14 && notifier.running() == 0;
    });
    EXPECT_EQ(most, kMaxRunning);
    EXPECT_EQ(lines().size(), 14u);
}

TEST_F(NotifierTest, BeyondTheLimitOneSummaryRunsWhenTheMinuteEnds) {
    Notifier notifier(io_.get_executor(), config_for(appending("{symbol}"), 3), {}, 300ms);
    for (int i = 0; i < 20; ++i) notifier.admitted(row("S" + std::to_string(i)));
    run_until([&] { return lines().size() >= 8; });
    io_.run_for(100ms);
    // Runs going at once may interleave their lines.
    auto got = lines();
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[0], "17 more alerts");
    EXPECT_EQ(got[1], "S0");
    EXPECT_EQ(got[3], "S2");
    EXPECT_EQ(got[4], R"({"more_alerts":17})");
    EXPECT_EQ(got[7].find(R"({"timestamp")"), 0u) << got[7];
}

TEST_F(NotifierTest, ACommandThatCannotStartIsLoggedOnceAMinute) {
    Notifier notifier(io_.get_executor(), config_for({"no-such-notify-command", "{symbol}"}));
    for (int i = 0; i < 5; ++i) notifier.admitted(row("S" + std::to_string(i)));
    EXPECT_EQ(notifier.running(), 0u);
    const std::string log = log_.str();
    EXPECT_NE(log.find("Failed to start the notify command no-such-notify-command: No such file or directory"),
              std::string::npos)
        << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST_F(NotifierTest, OutputGoesToTheLogMadeSafe) {
    Notifier notifier(io_.get_executor(), config_for({"/bin/sh", "-c", "printf 'said \\033[2J it\\n'; exit 4"}));
    notifier.admitted(row("ACME"));
    run_until([&] { return log_.str().find("exited with status 4") != std::string::npos; });
    const std::string log = log_.str();
    EXPECT_NE(log.find(R"(wrote: said \x1b[2J it\x0a)"), std::string::npos) << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
}

TEST_F(NotifierTest, ShutdownGivesSigtermThenKills) {
    Notifier notifier(io_.get_executor(), config_for({"/bin/sh", "-c",
                                                      "if [ \"$1\" = STUBBORN ]; then trap '' TERM; fi; sleep 30",
                                                      "sh", "{symbol}"}));
    notifier.admitted(row("POLITE"));
    notifier.admitted(row("STUBBORN"));
    ASSERT_EQ(notifier.running(), 2u);
    io_.run_for(100ms);  // both shells have set their trap
    notifier.terminate();
    notifier.admitted(row("LATE"));
    EXPECT_EQ(notifier.running(), 2u) << "nothing starts once stopping";
    const auto started = std::chrono::steady_clock::now();
    auto stopped = asio::co_spawn(io_, notifier.wait_stopped(started + kStopGrace), asio::use_future);
    run_until([&] { return stopped.wait_for(0s) == std::future_status::ready; });
    EXPECT_EQ(notifier.running(), 0u);
    EXPECT_NE(log_.str().find("1 notify commands still running at shutdown; killed"), std::string::npos)
        << log_.str();
}

}  // namespace
}  // namespace alert_monitor_core::notify
