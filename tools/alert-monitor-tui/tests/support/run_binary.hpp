#pragma once
// Runs the built alert-monitor executable the way a person would, and a
// private scratch directory for the files it reads.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace alert_monitor_tui::testing {

struct ProcessResult {
    int status = -1;  // exit status; -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// Runs TEST_BINARY_DIR/alert-monitor with `args` in `cwd`, stdin from
// /dev/null, and kills it after 30 s (status -1).
// BRENVALTA_CONFIG, RABBITMQ_URL, WEBSOCKET_URL, API_KEY and
// XDG_CONFIG_HOME are cleared first, HOME is `cwd` and the log is
// `cwd`/alert-monitor.log; `env` then sets variables for the child. Once its
// standard error holds `stop_once_err_has` (when not empty) it gets SIGTERM.
ProcessResult run_alert_monitor(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                                const std::vector<std::pair<std::string, std::string>>& env = {},
                                std::string_view stop_once_err_has = {});

// A fresh directory under the system's temporary directory, removed again
// on destruction.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes `text` to the file `name` inside the directory; returns its path.
    std::filesystem::path write(const std::string& name, const std::string& text) const;

private:
    std::filesystem::path path_;
};

}  // namespace alert_monitor_tui::testing
