#pragma once
// The async runtime: an Asio io_context run by a pool of worker threads (TCP, timers,
// coroutines) plus a separate pool for blocking work (files, database, archives).
//
//   orvane::Runtime rt;                      // main: one for the program ...
//   orvane::install_runtime(rt);             // ... reachable everywhere as orvane::runtime()
//   orvane::runtime().spawn(read_loop(...)); // a coroutine; an escaping exception is logged
//   orvane::runtime().spawn_blocking([] { ... });
//   auto rows = co_await orvane::runtime().blocking([] { return load_rows(); });
//
// Tests make their own Runtime. Destroying (or shutdown()) stops the workers and joins every
// thread; coroutines still suspended are destroyed unfinished.
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

namespace orvane {

class Runtime {
public:
    // 0 worker threads: one per hardware thread (at least 2).
    explicit Runtime(std::size_t worker_threads = 0, std::size_t blocking_threads = 4);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    using Executor = boost::asio::io_context::executor_type;
    Executor executor() noexcept { return context_.get_executor(); }
    boost::asio::io_context& context() noexcept { return context_; }

    // Starts a coroutine on its own strand of the workers and forgets it; an exception that
    // escapes it is logged.
    void spawn(boost::asio::awaitable<void> task);

    // Runs `work` on the blocking pool and forgets it; an exception is logged.
    void spawn_blocking(std::function<void()> work);

    // From a coroutine: runs `work` on the blocking pool and resumes with its result on the
    // coroutine's executor. Return a Result from `work`; an exception is rethrown in the caller.
    template <class F>
    auto blocking(F work) -> boost::asio::awaitable<std::invoke_result_t<F&>>;

    // Stops the workers, drops queued work and joins all threads. Idempotent.
    void shutdown();

private:
    boost::asio::io_context context_;
    std::optional<boost::asio::executor_work_guard<Executor>> keep_running_;
    std::vector<std::thread> workers_;
    boost::asio::thread_pool blocking_pool_;
    bool stopped_ = false;
};

// The program's runtime, installed by main; made on first use when none was installed (tests).
Runtime& runtime();
// Makes `rt` the program's runtime until it is destroyed.
void install_runtime(Runtime& rt);

// g++ 12 says the coroutine frame of an instance for a lambda has a field of a type without
// linkage when the instance is made outside the main file (test files compiled in batches):
// a false report, as such a frame has no linkage either.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsubobject-linkage"
#endif
template <class F>
auto Runtime::blocking(F work) -> boost::asio::awaitable<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    using Box = std::conditional_t<std::is_void_v<R>, std::monostate, std::optional<R>>;
    auto& pool = blocking_pool_;
    auto box = co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>,
                                                    void(std::exception_ptr, Box)>(
        [&pool, work = std::move(work)](auto handler) mutable {
            boost::asio::post(pool, [handler = std::move(handler), work = std::move(work)]() mutable {
                std::exception_ptr error;
                Box box{};
                try {
                    if constexpr (std::is_void_v<R>) {
                        work();
                    } else {
                        box.emplace(work());
                    }
                } catch (...) {
                    error = std::current_exception();
                }
                auto executor = boost::asio::get_associated_executor(handler);
                boost::asio::post(executor, [handler = std::move(handler), error,
                                             box = std::move(box)]() mutable {
                    std::move(handler)(error, std::move(box));
                });
            });
        },
        boost::asio::use_awaitable);
    if constexpr (!std::is_void_v<R>) co_return std::move(*box);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace orvane
