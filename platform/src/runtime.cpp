#include "platform/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <atomic>

#include "platform/log.hpp"

namespace orvane {
namespace {

std::atomic<Runtime*> installed{nullptr};

void log_escaped(std::exception_ptr error, const char* where) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        log::get("orvane::runtime")->error("{}异常结束: {}", where, e.what());
    } catch (...) {
        log::get("orvane::runtime")->error("{}异常结束", where);
    }
}

}  // namespace

Runtime::Runtime(std::size_t worker_threads, std::size_t blocking_threads)
    : keep_running_(std::in_place, context_.get_executor()),
      blocking_pool_(std::max<std::size_t>(blocking_threads, 1)) {
    if (worker_threads == 0) worker_threads = std::max(2u, std::thread::hardware_concurrency());
    workers_.reserve(worker_threads);
    for (std::size_t i = 0; i < worker_threads; ++i) {
        workers_.emplace_back([this] {
            // A handler that throws must not take the worker down with it.
            for (;;) {
                try {
                    context_.run();
                    return;
                } catch (...) {
                    log_escaped(std::current_exception(), "工作线程任务");
                }
            }
        });
    }
}

Runtime::~Runtime() {
    shutdown();
    Runtime* self = this;
    installed.compare_exchange_strong(self, nullptr);
}

void Runtime::spawn(boost::asio::awaitable<void> task) {
    boost::asio::co_spawn(boost::asio::make_strand(context_), std::move(task),
                          [](std::exception_ptr error) {
                              if (error) log_escaped(error, "协程");
                          });
}

void Runtime::spawn_blocking(std::function<void()> work) {
    boost::asio::post(blocking_pool_, [work = std::move(work)] {
        try {
            work();
        } catch (...) {
            log_escaped(std::current_exception(), "阻塞任务");
        }
    });
}

void Runtime::shutdown() {
    if (stopped_) return;
    stopped_ = true;
    keep_running_.reset();
    context_.stop();
    for (auto& worker : workers_) worker.join();
    workers_.clear();
    blocking_pool_.stop();
    blocking_pool_.join();
}

Runtime& runtime() {
    if (auto* rt = installed.load()) return *rt;
    static Runtime fallback;
    Runtime* expected = nullptr;
    installed.compare_exchange_strong(expected, &fallback);
    return *installed.load();
}

void install_runtime(Runtime& rt) { installed.store(&rt); }

}  // namespace orvane
