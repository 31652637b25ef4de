#include "platform/log.hpp"

#include "log_sink.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace orvane::log {

namespace {

std::mutex registry_mutex;

std::shared_ptr<spdlog::logger> make_logger(std::string name, std::shared_ptr<LogSink> sink) {
    auto logger = std::make_shared<spdlog::logger>(std::move(name), std::move(sink));
    logger->set_level(spdlog::level::debug);
    return logger;
}

// Made on first use; plain spdlog calls go through it as well.
const std::shared_ptr<LogSink>& shared_sink() {
    static const std::shared_ptr<LogSink> sink = [] {
        auto made = std::make_shared<LogSink>(stdout);
        spdlog::set_default_logger(make_logger("", made));
        return made;
    }();
    return sink;
}

}  // namespace

std::shared_ptr<spdlog::logger> get(std::string_view target) {
    const auto& sink = shared_sink();
    std::lock_guard lock(registry_mutex);
    std::string name(target);
    if (auto existing = spdlog::get(name)) return existing;
    auto logger = make_logger(std::move(name), sink);
    spdlog::register_logger(logger);
    return logger;
}

Status init_logger(const std::string& folder) {
    auto started = shared_sink()->open_file(folder);
    if (started) std::atexit(flush);
    return started;
}

void flush() { shared_sink()->flush(); }

}  // namespace orvane::log
