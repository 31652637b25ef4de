#include "platform/log.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>

#include <mutex>
#include <string>

namespace orvane::log {

std::shared_ptr<spdlog::logger> get(std::string_view target) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::string name(target);
    if (auto existing = spdlog::get(name)) return existing;
    auto logger = std::make_shared<spdlog::logger>(name, spdlog::default_logger()->sinks().begin(),
                                                   spdlog::default_logger()->sinks().end());
    logger->set_level(spdlog::default_logger()->level());
    spdlog::register_logger(logger);
    return logger;
}

}  // namespace orvane::log
