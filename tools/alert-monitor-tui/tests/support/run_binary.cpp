#include "support/run_binary.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <fstream>
#include <sstream>

namespace alert_monitor_tui::testing {
namespace {

constexpr int kPollsBeforeKill = 600;  // 30 s

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "alert-monitor-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path ScratchDir::write(const std::string& name, const std::string& text) const {
    const auto file = path_ / name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

ProcessResult run_alert_monitor(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                                const std::vector<std::pair<std::string, std::string>>& env,
                                std::string_view stop_once_err_has) {
    const ScratchDir capture;
    const auto out_path = capture.path() / "stdout";
    const auto err_path = capture.path() / "stderr";
    const std::string binary = TEST_BINARY_DIR "/alert-monitor";

    std::vector<std::string> argv_text{binary};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
            ::chdir(cwd.c_str()) != 0) {
            ::_exit(127);
        }
        for (const char* name : {"BRENVALTA_CONFIG", "RABBITMQ_URL", "WEBSOCKET_URL", "API_KEY", "XDG_CONFIG_HOME"}) {
            ::unsetenv(name);
        }
        // The configuration search must not find the files of whoever runs the tests.
        ::setenv("HOME", cwd.c_str(), 1);
        // Its log beside its files, apart from every other run.
        ::setenv("ALERT_MONITOR_LOG", (cwd / "alert-monitor.log").c_str(), 1);
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
    // A run that never ends (the program waiting on a terminal or a server)
    // is killed so the test fails instead of hanging.
    ProcessResult result;
    int wait_status = 0;
    pid_t waited = 0;
    bool stopped = false;
    for (int polls = 0; pid > 0 && waited == 0; ++polls) {
        if (polls == kPollsBeforeKill) ::kill(pid, SIGKILL);
        if (!stopped && !stop_once_err_has.empty() && slurp(err_path).find(stop_once_err_has) != std::string::npos) {
            stopped = ::kill(pid, SIGTERM) == 0;
        }
        waited = ::waitpid(pid, &wait_status, polls < kPollsBeforeKill ? WNOHANG : 0);
        if (waited == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (waited == pid && WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
    result.out = slurp(out_path);
    result.err = slurp(err_path);
    return result;
}

}  // namespace alert_monitor_tui::testing
