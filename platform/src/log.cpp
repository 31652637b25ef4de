#include "platform/log.hpp"

#include "log_sink.hpp"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace orvane::log {

namespace {

std::mutex registry_mutex;

// spdlog's registry hands out its base class; this one keeps what was made here.
std::map<std::string, std::shared_ptr<Logger>, std::less<>>& made_loggers() {
    static std::map<std::string, std::shared_ptr<Logger>, std::less<>> loggers;
    return loggers;
}

std::shared_ptr<Logger> make_logger(std::string name, std::shared_ptr<LogSink> sink) {
    auto logger = std::make_shared<Logger>(std::move(name), std::move(sink));
    logger->set_level(spdlog::level::debug);
    return logger;
}

// Made on first use; plain spdlog calls go through it as well.
const std::shared_ptr<LogSink>& shared_sink() {
    static const std::shared_ptr<LogSink> sink = [] {
        auto made = std::make_shared<LogSink>(stdout);
        auto default_logger = make_logger("", made);
        spdlog::set_default_logger(default_logger);
        made_loggers().emplace("", std::move(default_logger));
        return made;
    }();
    return sink;
}

}  // namespace

std::shared_ptr<Logger> get(std::string_view target) {
    const auto& sink = shared_sink();
    std::lock_guard lock(registry_mutex);
    auto& loggers = made_loggers();
    if (auto existing = loggers.find(target); existing != loggers.end()) return existing->second;
    auto logger = make_logger(std::string(target), sink);
    spdlog::register_logger(logger);
    loggers.emplace(std::string(target), logger);
    return logger;
}

Status init_logger(const std::string& folder) {
    auto started = shared_sink()->open_file(folder);
    if (started) std::atexit(flush);
    return started;
}

void flush() { shared_sink()->flush(); }

}  // namespace orvane::log
