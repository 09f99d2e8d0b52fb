/*
 * Keeps one process-wide table of named loggers, with the sinks and level they share, behind a
 * mutex. A logger is made on the first request for its target and starts with the current sinks
 * and level. Installing or removing sinks updates both the table and the loggers already handed
 * out, so a caller may fetch its logger before or after set-up.
 */
#include "runtime/log.hpp"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace runtime::log {
namespace {

struct Registry {
    std::mutex mutex;
    std::vector<spdlog::sink_ptr> sinks;
    spdlog::level::level_enum level = spdlog::level::off;
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

Registry& registry() {
    // Built on the first call, so a logger can be fetched even while other static objects are
    // still being initialized.
    static Registry r;
    return r;
}

}  // namespace

std::shared_ptr<spdlog::logger> get(std::string_view target) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto it = r.loggers.find(target); it != r.loggers.end()) return it->second;
    auto logger = std::make_shared<spdlog::logger>(std::string(target), r.sinks.begin(), r.sinks.end());
    logger->set_level(r.level);
    r.loggers.emplace(std::string(target), logger);
    return logger;
}

void install_sink(spdlog::sink_ptr sink, spdlog::level::level_enum level) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.sinks.push_back(sink);
    r.level = level;
    for (auto& [name, logger] : r.loggers) {
        logger->sinks().push_back(sink);
        logger->set_level(level);
    }
}

void remove_sinks() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.sinks.clear();
    r.level = spdlog::level::off;
    for (auto& [name, logger] : r.loggers) {
        logger->sinks().clear();
        logger->set_level(r.level);
    }
}

}  // namespace runtime::log
