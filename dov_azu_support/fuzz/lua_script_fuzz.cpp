// Any small chunk a player may write, run as a tab's script: the process survives it, the
// script ends (a watchdog terminates one that would not), and the machine then quits.
#include <utility>

#include "dov_azu_support/script_runner/lua_machine.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

// What would leave the fuzzer's own process or files; the rest of the libraries stays.
constexpr const char* prelude =
    "os.exit = nil os.execute = nil os.remove = nil os.rename = nil os.tmpname = nil "
    "io = nil dofile = nil loadfile = nil require = nil package = nil";

constexpr auto run_limit = std::chrono::milliseconds(200);

// Terminates the run under `key` once `run_limit` passes, unless told the run ended.
class Watchdog {
public:
    Watchdog(std::shared_ptr<dov::RunControls> controls, std::string key)
        : thread_([this, controls = std::move(controls), key = std::move(key)] {
              std::unique_lock lock(mutex_);
              if (!ended_.wait_for(lock, run_limit, [this] { return done_; })) {
                  controls->set(key, dov::RunControl::Terminate);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread thread_;
};

void run(dov::LuaMachine& machine, const std::string& key, const std::string& script) {
    auto chunk = machine.compile(key, script);
    if (!chunk) return;
    boost::asio::io_context loop;
    boost::asio::co_spawn(
        loop, [&]() -> boost::asio::awaitable<void> { (void)co_await machine.run(*chunk, key, nullptr); },
        boost::asio::detached);
    loop.run();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    auto controls = std::make_shared<dov::RunControls>();
    auto quit = dov::make_flag(false);
    dov::HookBinding binding{quit, dov::make_flag(true), controls, dov::make_flag(false),
                             std::make_shared<dov::MemoryCounters>()};
    {
        dov::LuaMachine machine(std::move(binding), dov::LuaApiContext{});
        controls->set("prelude", dov::RunControl::Continue);
        run(machine, "prelude", prelude);
        controls->set("fuzz", dov::RunControl::Continue);
        {
            Watchdog watchdog(controls, "fuzz");
            run(machine, "fuzz", std::string(reinterpret_cast<const char*>(data), size));
        }
        // Quitting: finalizers the chunk left run at the close, under the quit flag.
        quit->store(true);
    }
    return 0;  // a hang in the run or the close is the fuzzer's time-out
}
