#pragma once
// A Lua machine: one Lua 5.4 state with the program API, used by one thread that drives it with
// its own event loop. Each script runs as a Lua thread under its runner's run control.
#include <utility>

#include "dov_azu_support/lua_functions/lua_api.hpp"
#include "dov_azu_support/script_runner/run_state.hpp"
#include "dov_azu_support/script_runner/script_error.hpp"
#include "platform/channels.hpp"

#include <boost/asio/awaitable.hpp>

#include <lua.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace dov {

// One script for the main machine: a trigger's action with what its expressions captured. A
// job without a script is the release of a prompt: it shows nothing, it only tells the tab that
// output may follow the prompt.
struct ScriptJob {
    std::string name;  // the script's run-control key and chunk name
    std::string script;
    std::optional<std::vector<std::vector<std::string>>> captures;
    // The tab's display batch that showed the matched text; the script's output follows it.
    std::uint64_t follows_batch = 0;
    // The matched text was an unended line the server left standing (a prompt): the output
    // may follow it on its row.
    bool follows_prompt = false;
    // Held until the job has run: the tab shows its next batch once its last one's jobs have.
    std::shared_ptr<void> batch_token = {};
};
using ScriptJobQueue = orvane::BoundedQueue<ScriptJob>;

class LuaMemoryShare;

// The states of one tab share one of these: growth past the cap fails, which Lua reports as
// "not enough memory", the running script's error. Used by the tab's machine threads at once.
class LuaMemoryCap {
public:
    explicit LuaMemoryCap(std::size_t cap) : cap_(cap) {}
    std::size_t used() const { return used_.load(std::memory_order_relaxed); }
    std::size_t cap() const { return cap_; }
    // What a script that met the cap is told: a request no cap of this size holds is that
    // script's own; otherwise the tab's memory is full, and the scripts holding most are named.
    std::string full_note(const std::string& key, std::size_t refused) const;

private:
    friend class LuaMemoryShare;
    bool reserve(std::size_t bytes, bool past_cap);
    void release(std::size_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }

    const std::size_t cap_;
    std::atomic<std::size_t> used_{0};
    mutable std::mutex mutex_;  // guards shares_ and what they hold by script
    std::vector<const LuaMemoryShare*> shares_;
};
inline constexpr std::size_t script_memory_cap = 256u << 20;

// The files a tab's scripts hold open, all its machines together. Past the limit a script's
// open fails as with no descriptor left, and the client keeps its own.
class ScriptFileCount {
public:
    explicit ScriptFileCount(std::size_t limit) : limit_(limit) {}
    bool take();
    void give_back() { held_.fetch_sub(1, std::memory_order_relaxed); }
    std::size_t held() const { return held_.load(std::memory_order_relaxed); }

private:
    const std::size_t limit_;
    std::atomic<std::size_t> held_{0};
};
inline constexpr std::size_t script_open_file_limit = 64;

// One state's part of its tab's cap, the userdata of the state's allocator. Only the state's
// thread allocates through it; what it holds by script is read by its tab's other threads.
class LuaMemoryShare {
public:
    explicit LuaMemoryShare(std::shared_ptr<LuaMemoryCap> cap);
    ~LuaMemoryShare();
    LuaMemoryShare(const LuaMemoryShare&) = delete;
    LuaMemoryShare& operator=(const LuaMemoryShare&) = delete;

    static void* allocate(void* self, void* block, std::size_t old_size, std::size_t new_size);
    // The share of the state's allocator, or null when it allocates otherwise.
    static LuaMemoryShare* of(lua_State* L);

    const LuaMemoryCap& cap() const { return *cap_; }
    // The growth refused last.
    std::size_t refused() const { return refused_; }
    // Counts what the state grew by since the last count to `key`, the script that ran; to
    // no script when empty.
    void count_to(const std::string& key);
    // Closes the state that allocates through this share.
    void close(lua_State* L);

    // While a grace lives, the state may grow past the cap: the program's own code between
    // protected calls, which no memory error may leave. It pushes bounded values only.
    class Grace {
    public:
        explicit Grace(lua_State* L, bool past_cap = true);
        ~Grace();
        Grace(const Grace&) = delete;
        Grace& operator=(const Grace&) = delete;

    private:
        LuaMemoryShare* share_;
        bool before_ = false;
    };

private:
    friend class LuaMemoryCap;
    std::shared_ptr<LuaMemoryCap> cap_;
    std::atomic<std::size_t> held_{0};
    std::size_t counted_ = 0;
    std::size_t refused_ = 0;
    bool past_cap_ = false;
    // While the state closes, what it holds of the cap, given back at once when it has closed.
    bool closing_ = false;
    std::size_t kept_ = 0;
    std::vector<std::pair<std::string, std::int64_t>> by_script_;  // under the cap's mutex
};

// What a machine's hook obeys. A script ends when `quit` (if any) is set or `service_on` is
// cleared, and when its run-control entry says so or is missing.
struct HookBinding {
    SharedFlag quit;
    SharedFlag service_on;
    std::shared_ptr<RunControls> run_controls;
    SharedFlag memory_stats_on;
    std::shared_ptr<MemoryCounters> memory_counters;
    // An editor's test run: its script ends once this holds 2 (stop asked) or is gone with its
    // editor.
    bool test_run = false;
    std::weak_ptr<const std::atomic<std::uint8_t>> test_run_control = {};
    // The cap the machine's state shares with the other machines of its tab; none: a cap of
    // its own.
    std::shared_ptr<LuaMemoryCap> memory_cap = nullptr;
    // The count of open files the machine shares with its tab's others; none: its own.
    std::shared_ptr<ScriptFileCount> open_files = nullptr;
};

// Protected (lua_pcall it): opens the libraries every machine's state gets, without the debug
// library, loading of C modules or of bytecode. Given a ScriptFileCount as a light userdata,
// which outlives the state, the files its scripts open count against it.
int open_machine_libraries(lua_State* L);

// The hook looks at the run control at every function call and after this many instructions,
// so that a loop without calls can be paused and stopped too.
inline constexpr int hook_instruction_count = 1000;
// How long the finalizers that a state's close runs may take in all.
inline constexpr std::chrono::seconds machine_close_limit{1};
// How often a sleeping script looks at its run control.
inline constexpr std::chrono::milliseconds sleep_check_period{50};


// A new state that allocates through `share`, with the panic and warning handlers of
// luaL_newstate (warnings off). Null when not even the state fits.
lua_State* new_capped_state(LuaMemoryShare& share);

class LuaMachine {
public:
    // A machine whose state or libraries do not fit is broken: each run fails with that.
    // `owner`: the one script the machine runs, if so.
    LuaMachine(HookBinding binding, const LuaApiContext& api, std::string owner = {});
    ~LuaMachine();
    LuaMachine(const LuaMachine&) = delete;
    LuaMachine& operator=(const LuaMachine&) = delete;

    // Null when broken.
    lua_State* state() const { return state_; }
    const std::optional<ScriptError>& broken() const { return broken_; }
    std::uint64_t id() const { return context_.id; }

    using Captures = std::vector<std::vector<std::string>>;

    // A text chunk compiled once, kept in the state's registry, run any number of times.
    class Chunk {
    public:
        Chunk(lua_State* L, int ref) : state_(L), ref_(ref) {}
        ~Chunk();
        Chunk(Chunk&& other) noexcept
            : state_(other.state_), ref_(std::exchange(other.ref_, LUA_NOREF)) {}
        Chunk& operator=(Chunk&&) = delete;
        int ref() const { return ref_; }

    private:
        lua_State* state_;
        int ref_;
    };
    // `name` is the chunk name Lua's own messages show.
    orvane::Result<Chunk, ScriptError> compile(const std::string& name, const std::string& script);

    // Runs the chunk as a new Lua thread under the run control of `key`. With `captures` the
    // chunk gets one argument, a table of tables; without, none.
    boost::asio::awaitable<orvane::Result<void, ScriptError>> run(
        const Chunk& chunk, const std::string& key, const Captures* captures);

    // Loads `script` as a text chunk named `name` and runs it under the run control of `name`.
    // The load failure comes first, the run failure second.
    struct Failure {
        bool loading;
        ScriptError error;
    };
    boost::asio::awaitable<orvane::Result<void, Failure>> run(
        const std::string& name, const std::string& script, const Captures& captures);

    struct Context {
        HookBinding binding;
        std::uint64_t id = 0;
        std::string key;  // of the running script
        std::shared_ptr<const RunCell> cell;  // its run state, which the hook reads
        bool running = false;  // a script runs; otherwise only the machine's end stops code
        // Set as the state closes: its finalizers are stopped from then on.
        std::optional<std::chrono::steady_clock::time_point> close_deadline;
    };

private:
    std::unique_ptr<LuaMemoryShare> memory_;  // outlives the state
    Context context_;
    lua_State* state_ = nullptr;
    std::optional<ScriptError> broken_;
};

// Shows a failed load or run in the tab and logs it; a script stopped by the runner shows
// nothing.
void show_load_failure(std::uint64_t tab_id, const ScriptError& error);
void show_run_failure(std::uint64_t tab_id, const ScriptError& error);
// Shows in the tab, as a failed run, and logs that timer `key` could not start, and why.
void show_timer_start_failure(std::uint64_t tab_id, const std::string& key, const std::string& reason);
// Shows in the tab and logs that its runner ended and runs no more scripts, and why.
void show_runner_stopped(std::uint64_t tab_id, const std::string& reason);

// Holds a new machine thread back until whoever started it has everything in place; an open
// that comes before the wait is kept.
class StartGate {
public:
    void open() {
        open_.store(true);
        open_.notify_all();
    }
    void wait() const { open_.wait(false); }

private:
    std::atomic<bool> open_{false};
};

// How long a quit waits for its machines' threads, all of them together; one still running
// then (a script stuck in a long call of a library, say) is left behind, so quitting never
// waits forever.
inline constexpr std::chrono::seconds machine_join_limit{3};
// Machine threads left behind so far; the process ends without its exit clean-up once any is.
std::size_t abandoned_machine_threads();

// The end of a machine's thread, which its handle can wait for with a time limit.
class ThreadEnd {
public:
    void mark() {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        changed_.notify_all();
    }
    bool ended() const {
        std::lock_guard lock(mutex_);
        return ended_;
    }
    bool wait_until(std::chrono::steady_clock::time_point deadline) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_until(lock, deadline, [this] { return ended_; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool ended_ = false;
};

// A machine's thread. When the handle goes it waits (within machine_join_limit) until the
// thread's main has ended, so a runner never leaves a machine behind; drop a handle only once
// its machine was told to stop. A thread given a gate starts its main at the first wake().
class MachineThread {
public:
    template <class Main>
    MachineThread(Main main, std::shared_ptr<RunControls> wakes,
                  std::shared_ptr<StartGate> gate = nullptr)
        : finished_(std::make_shared<ThreadEnd>()),
          wakes_(std::move(wakes)),
          gate_(std::move(gate)) {
        thread_ = std::thread([main = std::move(main), finished = finished_, gate = gate_]() mutable {
            if (gate) gate->wait();
            {
                auto body = std::move(main);  // what it holds goes before the end is marked
                body();
            }
            finished->mark();
        });
    }
    MachineThread(MachineThread&&) noexcept = default;
    MachineThread& operator=(MachineThread&&) = delete;
    ~MachineThread();

    bool finished() const { return finished_->ended(); }
    // Waits until the thread's main ends, by `deadline` at the latest, else leaves it behind;
    // the handle is then done with it.
    void end_by(std::chrono::steady_clock::time_point deadline);
    // Lets a gated thread start, and wakes a script paused in its hook.
    void wake() const {
        if (gate_) gate_->open();
        wakes_->wake();
    }

private:
    std::shared_ptr<ThreadEnd> finished_;
    std::shared_ptr<RunControls> wakes_;
    std::shared_ptr<StartGate> gate_;
    std::thread thread_;
};

// A new machine thread, or why the system made none (too many threads, say).
template <class Main>
orvane::Result<MachineThread> start_machine_thread(Main main, std::shared_ptr<RunControls> wakes,
                                                   std::shared_ptr<StartGate> gate = nullptr) {
    try {
        return MachineThread(std::move(main), std::move(wakes), std::move(gate));
    } catch (const std::system_error& e) {
        return orvane::fail(e.code().message());
    }
}

// What the main machine owns for its life.
struct MainMachine {
    ScriptJobQueue::Receiver jobs;
    HookBinding hook;  // quit: the runner's quit flag; service_on: its trigger service
    LuaApiContext api;
};

// Runs jobs one after another until the quit flag is set or no job can come any more.
boost::asio::awaitable<void> run_main_lua_machine(MainMachine machine);
// The main machine on a thread of its own. A machine that fails says so in its tab.
orvane::Result<MachineThread> start_main_lua_machine(MainMachine machine);

}  // namespace dov
