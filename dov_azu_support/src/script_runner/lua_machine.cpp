#include "dov_azu_support/script_runner/lua_machine.hpp"
#include "dov_azu_support/lua_functions/global_vars_table.hpp"

#include "dov_azu_support/script_output.hpp"
#include "dov_azu_support/script_runner/lua_support.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "script_runner/bounded_library.hpp"
#include "script_runner/hooked_code.hpp"
#include "script_runner/lua_patterns.hpp"
#include "platform/log.hpp"
#include "platform/record_id.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace dov {
namespace {

constexpr std::string_view log_target = "dov_azu_support::script_runner";

LuaMachine::Context& machine_context(lua_State* L) {
    return **static_cast<LuaMachine::Context**>(lua_getextraspace(L));
}

// ---- the state's libraries ------------------------------------------------------------------

int refuse_loadlib(lua_State* L) {
    return luaL_error(L, "package.loadlib is disabled in safe mode");
}

// The client is not the script's to end: os.exit is that script's error.
int refuse_exit(lua_State* L) {
    return luaL_error(L, "os.exit is disabled: a script cannot end the client");
}

int refuse_c_modules(lua_State* L) {
    lua_pushliteral(L, "\n\tcan't load C modules in safe mode");
    return 1;
}

// The wrapped loader (upvalue 1) with its mode argument, number `mode_at`, held to text:
// load(chunk [, chunkname [, mode [, env]]]) and loadfile([filename [, mode [, env]]]).
template <int mode_at>
int text_only_loader(lua_State* L) {
    if (lua_gettop(L) < mode_at) lua_settop(L, mode_at);
    lua_pushliteral(L, "t");
    lua_replace(L, mode_at);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

int text_only_dofile(lua_State* L) {
    const char* name = luaL_optstring(L, 1, nullptr);
    lua_settop(L, 1);
    if (luaL_loadfilex(L, name, "t") != LUA_OK) return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - 1;
}

// The Lua-file searcher of `require`, loading text only. Upvalue 1: the package table.
int text_only_searcher(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    lua_getfield(L, lua_upvalueindex(1), "searchpath");
    lua_pushvalue(L, 1);
    lua_getfield(L, lua_upvalueindex(1), "path");
    lua_call(L, 2, 2);
    if (lua_isnil(L, -2)) return 1;  // the list of places tried
    lua_pop(L, 1);
    const char* file = lua_tostring(L, -1);
    if (luaL_loadfilex(L, file, "t") != LUA_OK) {
        return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, file,
                          lua_tostring(L, -1));
    }
    lua_insert(L, -2);  // the chunk, then the file name
    return 2;
}

void wrap_global(lua_State* L, const char* name, lua_CFunction wrapper) {
    lua_getglobal(L, name);
    lua_pushcclosure(L, wrapper, 1);
    lua_setglobal(L, name);
}

}  // namespace

int open_machine_libraries(lua_State* L) {
    auto* files = static_cast<ScriptFileCount*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    static constexpr luaL_Reg libraries[] = {
        {LUA_GNAME, luaopen_base},        {LUA_COLIBNAME, luaopen_coroutine},
        {LUA_TABLIBNAME, luaopen_table},  {LUA_IOLIBNAME, luaopen_io},
        {LUA_OSLIBNAME, luaopen_os},      {LUA_STRLIBNAME, luaopen_string},
        {LUA_UTF8LIBNAME, luaopen_utf8}, {LUA_MATHLIBNAME, luaopen_math},
        {LUA_LOADLIBNAME, luaopen_package},
    };
    for (const auto& library : libraries) {
        luaL_requiref(L, library.name, library.func, 1);
        lua_pop(L, 1);
    }
    wrap_global(L, "load", text_only_loader<3>);
    wrap_global(L, "loadfile", text_only_loader<2>);
    lua_register(L, "dofile", text_only_dofile);
    keep_code_under_hook(L);
    replace_unbounded_functions(L);
    replace_process_functions(L);
    if (files) count_script_files(L, files);
    lua_getglobal(L, LUA_OSLIBNAME);
    lua_pushcfunction(L, refuse_exit);
    lua_setfield(L, -2, "exit");
    lua_pop(L, 1);
    lua_getglobal(L, LUA_STRLIBNAME);
    replace_pattern_functions(L);
    lua_pop(L, 1);

    lua_getglobal(L, LUA_LOADLIBNAME);
    lua_pushcfunction(L, refuse_loadlib);
    lua_setfield(L, -2, "loadlib");
    lua_getfield(L, -1, "searchers");
    lua_pushvalue(L, -2);
    lua_pushcclosure(L, text_only_searcher, 1);
    lua_rawseti(L, -2, 2);
    lua_pushcfunction(L, refuse_c_modules);
    lua_rawseti(L, -2, 3);
    lua_pushnil(L);
    lua_rawseti(L, -2, 4);
    lua_pop(L, 2);

    register_script_error_type(L);
    return 0;
}

namespace {

[[noreturn]] void fatal(std::string_view what) {
    orvane::log::get(log_target)->critical("{}", what);
    orvane::log::flush();
    std::abort();
}

// ---- the state's memory --------------------------------------------------------------------

int panic_handler(lua_State* L) {
    const char* text = lua_tostring(L, -1);
    fatal(std::string("Lua虚拟机出现不可恢复的错误：") + (text ? text : "?"));
}

void warnings_off(void*, const char*, int) {}

}  // namespace

bool LuaMemoryCap::reserve(std::size_t bytes, bool past_cap) {
    if (past_cap) {
        used_.fetch_add(bytes, std::memory_order_relaxed);
        return true;
    }
    std::size_t used = used_.load(std::memory_order_relaxed);
    do {
        if (bytes > cap_ - std::min(cap_, used)) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
}

namespace {

std::string mebibytes(std::size_t bytes) {
    char text[32];
    if (bytes < (1u << 20)) {
        std::snprintf(text, sizeof text, "%zu KiB", (bytes + 1023) >> 10);
    } else {
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1u << 20));
    }
    return text;
}

constexpr std::size_t holders_named = 3;

}  // namespace

std::string LuaMemoryCap::full_note(const std::string& key, std::size_t refused) const {
    const std::string cap_text = std::to_string(cap_ >> 20) + " MiB";
    if (refused > cap_) return "（脚本 " + key + " 超出了Lua内存上限 " + cap_text + "）";
    std::vector<std::pair<std::string, std::int64_t>> held;
    {
        std::lock_guard lock(mutex_);
        for (const auto* share : shares_) {
            for (const auto& entry : share->by_script_) {
                auto same = std::find_if(held.begin(), held.end(), [&](const auto& h) { return h.first == entry.first; });
                if (same == held.end()) held.push_back(entry);
                else same->second += entry.second;
            }
        }
    }
    std::sort(held.begin(), held.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string note = "（本标签页的Lua内存已满，上限 " + cap_text;
    for (std::size_t i = 0; i < std::min(held.size(), holders_named) && held[i].second > 0; ++i) {
        note += (i == 0 ? "；占用最多的脚本：" : "、") + held[i].first + " " +
                mebibytes(static_cast<std::size_t>(held[i].second));
    }
    return note + "）";
}

LuaMemoryShare::LuaMemoryShare(std::shared_ptr<LuaMemoryCap> cap) : cap_(std::move(cap)) {
    std::lock_guard lock(cap_->mutex_);
    cap_->shares_.push_back(this);
}

LuaMemoryShare::~LuaMemoryShare() {
    std::lock_guard lock(cap_->mutex_);
    std::erase(cap_->shares_, this);
}

void LuaMemoryShare::count_to(const std::string& key) {
    const std::size_t held = held_.load(std::memory_order_relaxed);
    const auto grown = static_cast<std::int64_t>(held) - static_cast<std::int64_t>(counted_);
    counted_ = held;
    if (key.empty()) return;
    std::lock_guard lock(cap_->mutex_);
    auto entry = std::find_if(by_script_.begin(), by_script_.end(), [&](const auto& e) { return e.first == key; });
    if (entry == by_script_.end()) by_script_.emplace_back(key, grown);
    else entry->second += grown;
}

LuaMemoryShare* LuaMemoryShare::of(lua_State* L) {
    void* self = nullptr;
    if (lua_getallocf(L, &self) != allocate) return nullptr;
    return static_cast<LuaMemoryShare*>(self);
}

LuaMemoryShare::Grace::Grace(lua_State* L, bool past_cap) : share_(of(L)) {
    if (!share_) return;
    before_ = std::exchange(share_->past_cap_, past_cap);
}

LuaMemoryShare::Grace::~Grace() {
    if (share_) share_->past_cap_ = before_;
}

void* LuaMemoryShare::allocate(void* self, void* block, std::size_t old_size, std::size_t new_size) {
    auto& share = *static_cast<LuaMemoryShare*>(self);
    auto& cap = *share.cap_;
    const std::size_t before = block ? old_size : 0;
    const std::size_t held = share.held_.load(std::memory_order_relaxed);
    if (new_size == 0) {
        std::free(block);
        if (!share.closing_) cap.release(before);
        share.held_.store(held - before, std::memory_order_relaxed);
        return nullptr;
    }
    if (new_size > before && !cap.reserve(new_size - before, share.past_cap_)) {
        share.refused_ = new_size - before;
        return nullptr;
    }
    void* moved = std::realloc(block, new_size);
    if (!moved) {
        if (new_size > before) cap.release(new_size - before);
        return nullptr;
    }
    if (share.closing_) {
        if (new_size > before) share.kept_ += new_size - before;
    } else if (new_size < before) {
        cap.release(before - new_size);
    }
    share.held_.store(held - before + new_size, std::memory_order_relaxed);
    return moved;
}

void LuaMemoryShare::close(lua_State* L) {
    // Thousands of states closing at once, each freeing thousands of blocks, would meet on the
    // cap's one counter for every block.
    closing_ = true;
    kept_ = held_.load(std::memory_order_relaxed);
    lua_close(L);
    cap_->release(kept_);
}

lua_State* new_capped_state(LuaMemoryShare& share) {
    lua_State* L = lua_newstate(LuaMemoryShare::allocate, &share);
    if (!L) return nullptr;
    lua_atpanic(L, panic_handler);
    lua_setwarnf(L, warnings_off, nullptr);
    return L;
}

namespace {

// ---- the hook -------------------------------------------------------------------------------

std::size_t lua_memory(lua_State* L) {
    return static_cast<std::size_t>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 +
           static_cast<std::size_t>(lua_gc(L, LUA_GCCOUNTB, 0));
}

// Whether an editor's test run is told to end: it was stopped, or its editor closed.
bool test_run_interrupt(const HookBinding& binding) {
    const auto control = binding.test_run_control.lock();
    return !control || control->load() == 2;
}

// Whether the whole machine is told to end: its runner quits, its editor's test run is
// interrupted, or (a timer or a test run, which have no quit flag) its session ended.
bool machine_ending(const HookBinding& binding) {
    if (binding.quit ? binding.quit->load() : !binding.service_on->load()) return true;
    return binding.test_run && test_run_interrupt(binding);
}

// False when the script must end. A paused script waits here, holding no lock, until woken.
// Code that runs outside any script (a global's metamethod, a finalizer while the state is
// set up) ends only with the machine; the finalizers of a closing state also at its deadline.
bool may_go_on(lua_State* L) noexcept {
    auto& context = machine_context(L);
    const auto& binding = context.binding;
    if (machine_ending(binding)) return false;
    if (!context.running) {
        return !context.close_deadline || std::chrono::steady_clock::now() < *context.close_deadline;
    }
    if (!binding.service_on->load()) return false;

    // The common path reads atomics only: a call-heavy script meets this at every call.
    for (;;) {
        const auto entry = context.cell->load();
        if (!entry) {
            orvane::log::get(log_target)->error("当前任务没有对应的控制信息，立即终止！");
            return false;
        }
        if (*entry == RunControl::Terminate) return false;
        if (*entry == RunControl::Continue) {
            if (binding.memory_stats_on->load()) binding.memory_counters->store(context.id, lua_memory(L));
            return true;
        }
        const auto seen = binding.run_controls->wake_count();
        if (context.cell->load() == RunControl::Pause) binding.run_controls->wait_for_wake(seen);
        // Woken or changed: the run control and the machine's end are looked at again.
        if (machine_ending(binding) || !binding.service_on->load()) return false;
    }
}

ScriptError* make_terminate_error(lua_State* L) noexcept {
    std::size_t length = 0;
    const char* traceback = lua_tolstring(L, -1, &length);
    return new ScriptError(terminate_error(std::string(traceback, length)));
}

// Pushes the error that stops the script; a full cap does not turn it into a memory error.
void push_terminate_error(lua_State* L) {
    LuaMemoryShare::Grace grace(L);
    if (!machine_context(L).running) {
        // No script waits for this error, and a closing state may never collect a userdata.
        lua_pushlstring(L, TerminateError::text.data(), TerminateError::text.size());
        return;
    }
    luaL_traceback(L, L, nullptr, 0);
    ScriptError* error = make_terminate_error(L);
    lua_pop(L, 1);
    push_script_error(L, error);
}

}  // namespace

bool script_may_go_on(lua_State* L) { return may_go_on(L); }

void obey_run_control(lua_State* L) {
    if (may_go_on(L)) return;
    push_terminate_error(L);
    lua_error(L);
}

namespace {

void lua_call_hook(lua_State* L, lua_Debug*) { obey_run_control(L); }

// ---- a run ----------------------------------------------------------------------------------

std::string lua_string_at_top(lua_State* L) {
    std::size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    return std::string(text ? text : "", text ? length : 0);
}

// What a script body ended with: LUA_OK, or its failure's status with the error on top.
int body_status(lua_State* L, int status, int results) {
    if (status != LUA_OK || results == 0) return status;
    const auto failed = static_cast<int>(lua_tointeger(L, -2));
    lua_remove(L, -2);
    return failed;
}

// A memory error says whether the script asked for more than the cap holds, or the tab's
// memory is full and who holds the most: the tab's other scripts share the cap.
ScriptError with_memory_note(ScriptError error, const std::string& key, const LuaMemoryShare& memory) {
    if (auto* failed = std::get_if<script_error::MemoryError>(&error.kind)) {
        failed->text += memory.cap().full_note(key, memory.refused());
    }
    return error;
}

ScriptError memory_error(const std::string& key, const LuaMemoryShare& memory) {
    return with_memory_note(ScriptError{script_error::MemoryError{"not enough memory"}}, key, memory);
}

// The display batch the main machine's running job holds open; a job that sleeps gives it up,
// for the display waits for a batch's scripts only while that buys their output its place.
thread_local std::shared_ptr<void>* running_job_batch = nullptr;

class HeldBatch {
public:
    explicit HeldBatch(std::shared_ptr<void>& token) : previous_(std::exchange(running_job_batch, &token)) {}
    ~HeldBatch() { running_job_batch = previous_; }
    HeldBatch(const HeldBatch&) = delete;
    HeldBatch& operator=(const HeldBatch&) = delete;

private:
    std::shared_ptr<void>* previous_;
};

void release_running_job_batch() {
    if (running_job_batch) running_job_batch->reset();
}

// A sleeping script still obeys its run control: it is looked at every check period, so a
// terminated or stopped script ends without sleeping out its time, and a paused one waits.
boost::asio::awaitable<bool> sleep_under_run_control(lua_State* L, std::uint64_t milliseconds) {
    using Clock = std::chrono::steady_clock;
    constexpr auto longest = std::chrono::hours(24 * 365 * 100);
    const auto asked = std::chrono::milliseconds(
        std::min<std::uint64_t>(milliseconds, std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()));
    const auto deadline = Clock::now() + asked;
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
        timer.expires_at(std::min(deadline, now + sleep_check_period));
        co_await timer.async_wait(boost::asio::use_awaitable);
        if (!may_go_on(L)) co_return false;
    }
    co_return true;
}

// Lua's own collector settings, which every run starts with: what a script asks of the
// collector ends with its run, and a later script of the tab never runs under it.
constexpr int collector_pause = 200;
constexpr int collector_step_multiplier = 100;
constexpr int collector_step_size = 13;

void set_up_collector(lua_State* L) {
    // Only a stopped collector is restarted: a restart makes its next step due at once, which
    // would run what finalizers are pending under the new script's run control.
    if (!lua_gc(L, LUA_GCISRUNNING)) lua_gc(L, LUA_GCRESTART);
    lua_gc(L, LUA_GCINC, collector_pause, collector_step_multiplier, collector_step_size);
}

// Marks the machine's context as running a script for as long as it lives.
class RunningScript {
public:
    explicit RunningScript(LuaMachine::Context& context) : context_(context) { context_.running = true; }
    ~RunningScript() { context_.running = false; }
    RunningScript(const RunningScript&) = delete;
    RunningScript& operator=(const RunningScript&) = delete;

private:
    LuaMachine::Context& context_;
};

void push_captures(lua_State* L, const LuaMachine::Captures* captures) {
    const int count = static_cast<int>(captures->size());
    lua_createtable(L, count, 0);
    for (int i = 0; i < count; ++i) {
        const auto& texts = (*captures)[i];
        lua_createtable(L, static_cast<int>(texts.size()), 0);
        for (std::size_t j = 0; j < texts.size(); ++j) {
            lua_pushlstring(L, texts[j].data(), texts[j].size());
            lua_rawseti(L, -2, static_cast<lua_Integer>(j + 1));
        }
        lua_rawseti(L, -2, i + 1);
    }
}

// What a script thread starts with, made under a protected call.
struct RunSetup {
    int chunk_ref;
    const LuaMachine::Captures* captures;
    lua_State* thread = nullptr;
    int thread_ref = LUA_NOREF;
};

// Protected: [RunSetup]. A new thread, anchored in the registry, with the script body, the
// chunk and the captures (if any) on its stack. What can fail comes before the anchoring.
int set_up_run(lua_State* L) {
    auto& setup = *static_cast<RunSetup*>(lua_touserdata(L, 1));
    lua_State* thread = lua_newthread(L);
    if (setup.captures) push_captures(L, setup.captures);
    lua_pushvalue(L, 2);
    setup.thread_ref = luaL_ref(L, LUA_REGISTRYINDEX);
    setup.thread = thread;
    lua_pushcfunction(thread, run_script_body);
    lua_rawgeti(thread, LUA_REGISTRYINDEX, setup.chunk_ref);
    if (setup.captures) lua_xmove(L, thread, 1);
    return 0;
}

// A Lua thread anchored in the registry while it runs; null when it could not be made.
class ScriptThread {
public:
    ScriptThread(lua_State* main, int chunk_ref, const LuaMachine::Captures* captures) : main_(main) {
        RunSetup setup{chunk_ref, captures};
        lua_pushcfunction(main, set_up_run);
        lua_pushlightuserdata(main, &setup);
        if (lua_pcall(main, 1, 0, 0) != LUA_OK) {
            lua_pop(main, 1);
            return;
        }
        thread_ = setup.thread;
        ref_ = setup.thread_ref;
    }
    ~ScriptThread() {
        if (thread_) luaL_unref(main_, LUA_REGISTRYINDEX, ref_);
    }
    ScriptThread(const ScriptThread&) = delete;
    ScriptThread& operator=(const ScriptThread&) = delete;
    lua_State* get() const { return thread_; }

private:
    lua_State* main_;
    lua_State* thread_ = nullptr;
    int ref_ = LUA_NOREF;
};

// Protected: [thread as a light userdata]. Its traceback.
int traceback_of(lua_State* L) {
    luaL_traceback(L, static_cast<lua_State*>(lua_touserdata(L, 1)), nullptr, 0);
    return 1;
}

// The traceback of a suspended script thread, "" when it does not fit.
std::string suspended_traceback(lua_State* main, lua_State* thread) {
    lua_pushcfunction(main, traceback_of);
    lua_pushlightuserdata(main, thread);
    const bool made = lua_pcall(main, 1, 1, 0) == LUA_OK;
    std::string text = made ? lua_string_at_top(main) : std::string();
    lua_pop(main, 1);
    return text;
}

void post_failure_item(std::uint64_t tab_id, std::string text, vistra::Font font,
                       vistra::Color colour) {
    if (!ui_channel_exists()) return;
    auto item = vistra::new_text_item(std::move(text));
    item.font = font;
    item.size = 14;
    item.fg_color = colour;
    item.custom_font = true;
    item.custom_color = true;
    std::vector<vistra::DisplayPacket> packets;
    packets.push_back(vistra::data_packet(std::move(item)));
    send_script_output(std::move(packets), tab_id);
}

}  // namespace

LuaMachine::LuaMachine(HookBinding binding, const LuaApiContext& api, std::string owner)
    : memory_(std::make_unique<LuaMemoryShare>(binding.memory_cap ? binding.memory_cap
                                                                  : std::make_shared<LuaMemoryCap>(script_memory_cap))) {
    context_.binding = std::move(binding);
    if (!context_.binding.open_files) {
        context_.binding.open_files = std::make_shared<ScriptFileCount>(script_open_file_limit);
    }
    context_.id = static_cast<std::uint64_t>(orvane::next_id());
    state_ = new_capped_state(*memory_);
    if (!state_) {
        broken_ = memory_error(owner, *memory_);
        return;
    }
    *static_cast<Context**>(lua_getextraspace(state_)) = &context_;
    lua_pushcfunction(state_, open_machine_libraries);
    lua_pushlightuserdata(state_, context_.binding.open_files.get());
    if (const int status = lua_pcall(state_, 1, 0, 0); status != LUA_OK) {
        broken_ = with_memory_note(run_error(state_, status), owner, *memory_);
        lua_close(state_);
        state_ = nullptr;
        return;
    }
    if (ui_channel_exists()) register_lua_api(state_, api);
    memory_->count_to(owner);
    // Set before any script's code runs, and inherited by every thread made from the state: a
    // metamethod or finalizer run outside a script is under the hook too.
    lua_sethook(state_, lua_call_hook, LUA_MASKCALL | LUA_MASKCOUNT, hook_instruction_count);
}

LuaMachine::~LuaMachine() {
    if (!state_) return;
    context_.close_deadline = std::chrono::steady_clock::now() + machine_close_limit;
    memory_->close(state_);
}

LuaMachine::Chunk::~Chunk() {
    if (ref_ != LUA_NOREF) luaL_unref(state_, LUA_REGISTRYINDEX, ref_);
}

orvane::Result<LuaMachine::Chunk, ScriptError> LuaMachine::compile(const std::string& name,
                                                                   const std::string& script) {
    if (broken_) return orvane::fail(*broken_);
    if (int status = luaL_loadbufferx(state_, script.data(), script.size(), name.c_str(), "t");
        status != LUA_OK) {
        ScriptError error = with_memory_note(load_error(state_, status), name, *memory_);
        lua_pop(state_, 1);
        return orvane::fail(std::move(error));
    }
    LuaMemoryShare::Grace grace(state_);
    return Chunk(state_, luaL_ref(state_, LUA_REGISTRYINDEX));
}

boost::asio::awaitable<orvane::Result<void, ScriptError>> LuaMachine::run(
    const Chunk& chunk, const std::string& key, const Captures* captures) {
    // A script meets the cap, whatever grace a long jump may have left on.
    LuaMemoryShare::Grace capped(state_, false);
    set_up_collector(state_);
    ScriptThread thread(state_, chunk.ref(), captures);
    lua_State* L = thread.get();
    if (!L) co_return orvane::fail(memory_error(key, *memory_));
    context_.key = key;
    context_.cell = context_.binding.run_controls->cell(key);
    RunningScript running(context_);
    lua_sethook(L, lua_call_hook, LUA_MASKCALL | LUA_MASKCOUNT, hook_instruction_count);
    int results = 0;
    int status = lua_resume(L, state_, captures ? 2 : 1, &results);
    while (status == LUA_YIELD) {  // a value the chunk yields itself is passed over
        if (!is_sleep_request(L, results)) {
            lua_pop(L, results);
        } else {
            release_running_job_batch();
            if (!co_await sleep_under_run_control(L, take_sleep_request(L))) {
                ScriptError error = terminate_error(suspended_traceback(state_, L));
                lua_resetthread(L);  // closes the script's pending to-be-closed variables
                memory_->count_to(key);
                co_return orvane::fail(std::move(error));
            }
        }
        status = lua_resume(L, state_, 0, &results);
    }
    status = body_status(L, status, results);
    memory_->count_to(key);
    if (status == LUA_OK) {
        co_return orvane::Result<void, ScriptError>{};
    }
    ScriptError error = with_memory_note(run_error(L, status), key, *memory_);
    lua_resetthread(L);
    co_return orvane::fail(std::move(error));
}

boost::asio::awaitable<orvane::Result<void, LuaMachine::Failure>> LuaMachine::run(
    const std::string& name, const std::string& script, const Captures& captures) {
    if (broken_) co_return orvane::fail(Failure{false, *broken_});
    auto chunk = compile(name, script);
    if (!chunk) co_return orvane::fail(Failure{true, std::move(chunk.error())});
    auto ran = co_await run(*chunk, name, &captures);
    if (!ran) co_return orvane::fail(Failure{false, std::move(ran.error())});
    co_return orvane::Result<void, Failure>{};
}

void show_load_failure(std::uint64_t tab_id, const ScriptError& error) {
    std::string text = "\r\n\n" + debug_form(error) + "\r\n";
    orvane::log::get(log_target)->error("执行脚本失败：{}", quoted_text(text));
    post_failure_item(tab_id, std::move(text), 2, 95);
}

void show_run_failure(std::uint64_t tab_id, const ScriptError& error) {
    std::string message = numbered_text(error);
    if (message.empty()) return;
    message += "\r\n";
    orvane::log::get(log_target)->error("{}", message);
    post_failure_item(tab_id, std::move(message), 13, 52);
}

void show_timer_start_failure(std::uint64_t tab_id, const std::string& key, const std::string& reason) {
    std::string text = "\r\n定时器 " + key + " 无法启动：" + reason + "\r\n";
    orvane::log::get(log_target)->error("{}", text);
    post_failure_item(tab_id, std::move(text), 13, 52);
}

void show_runner_stopped(std::uint64_t tab_id, const std::string& reason) {
    std::string text = "\r\n本标签页的脚本运行服务已停止，不再运行脚本：" + reason + "\r\n";
    orvane::log::get(log_target)->error("{}", text);
    post_failure_item(tab_id, std::move(text), 13, 52);
}

namespace {
std::atomic<std::size_t> abandoned_threads{0};
}  // namespace

std::size_t abandoned_machine_threads() { return abandoned_threads.load(); }

MachineThread::~MachineThread() { end_by(std::chrono::steady_clock::now() + machine_join_limit); }

void MachineThread::end_by(std::chrono::steady_clock::time_point deadline) {
    if (!thread_.joinable()) return;
    // A gated thread that was never let in has nothing to finish.
    if (gate_) gate_->open();
    if (finished_->wait_until(deadline)) {
        // All that is left of it is the thread's own exit: joining thousands of threads one by
        // one waits for each to be scheduled again, seconds on a busy machine.
        thread_.detach();
        return;
    }
    orvane::log::get(log_target)->error("Lua虚拟机线程未能及时结束，不再等待");
    abandoned_threads.fetch_add(1);
    thread_.detach();
}

namespace {

void show_escaped(std::uint64_t tab_id, std::exception_ptr failure) {
    std::string reason = "Lua虚拟机异常退出";
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        reason += "：";
        reason += e.what();
    } catch (...) {
    }
    show_runner_stopped(tab_id, reason);
}

boost::asio::awaitable<void> run_job(LuaMachine& machine, const MainMachine& owner, ScriptJob& job) {
    // The machine runs one job at a time on its thread, sleeps included.
    const FollowingBatch following(job.follows_batch, job.follows_prompt);
    const HeldBatch held(job.batch_token);
    if (job.script.empty()) {
        send_script_output({}, owner.api.tab_id);
        co_return;
    }
    if (!owner.hook.service_on->load()) co_return;
    owner.hook.run_controls->set(job.name, RunControl::Continue);
    static const LuaMachine::Captures none;
    auto ran = co_await machine.run(job.name, job.script, job.captures ? *job.captures : none);
    if (!ran) {
        const auto& failure = ran.error();
        if (failure.loading) {
            show_load_failure(owner.api.tab_id, failure.error);
        } else {
            show_run_failure(owner.api.tab_id, failure.error);
        }
    }
    owner.hook.run_controls->remove(job.name);
}

// A control message heard while the main machine waited: a changed variable waits for the
// next quiet second; once the channel has closed, nothing more is heard.
void hear(const orvane::RecvResult<ControlMessage>& message, std::vector<std::string>& heard,
          std::optional<ControlListener>& listener) {
    if (!message) {
        if (message.error().is(orvane::ChannelErrc::closed)) listener.reset();
        return;
    }
    if (const auto* changed = std::get_if<control::GlobalVarChanged>(&*message)) heard.push_back(changed->var_name);
}

}  // namespace

boost::asio::awaitable<void> run_main_lua_machine(MainMachine owner) {
    using namespace boost::asio::experimental::awaitable_operators;
    // A machine that did not fit is made again for the next job, once memory may have come free.
    auto machine = std::make_unique<LuaMachine>(owner.hook, owner.api);
    std::optional<ControlListener> listener;
    if (auto channel = control_channel()) listener.emplace(channel->subscribe());
    auto executor = co_await boost::asio::this_coro::executor;
    // Changed globals reach this machine only in a quiet second. Until a change is heard of,
    // it sleeps until a job or a message comes: an idle tab's machine does not wake by itself.
    std::vector<std::string> heard;
    for (;;) {
        std::optional<orvane::RecvResult<ScriptJob>> received;
        if (!listener) {
            received.emplace(co_await owner.jobs.async_recv());
        } else if (heard.empty()) {
            auto next = co_await (owner.jobs.async_recv() || listener->async_recv());
            if (next.index() == 0)
                received.emplace(std::move(std::get<0>(next)));
            else
                hear(std::get<1>(next), heard, listener);
        } else {
            boost::asio::steady_timer idle(executor, std::chrono::seconds(1));
            auto next = co_await (owner.jobs.async_recv() || idle.async_wait(boost::asio::use_awaitable));
            if (next.index() == 0) {
                received.emplace(std::move(std::get<0>(next)));
            } else {
                if (machine->state()) {
                    for (const auto& name : heard) apply_global_var_change(machine->state(), name);
                    apply_global_var_changes(machine->state(), *listener);
                } else {
                    while (listener->try_recv()) {}  // a machine made again reads every global
                }
                heard.clear();
            }
        }
        if (received) {
            if (!*received) break;  // no sender left, or the runner closed the queue
            ScriptJob job = std::move(received->value());
            if (machine->broken()) {
                machine.reset();
                machine = std::make_unique<LuaMachine>(owner.hook, owner.api);
            }
            co_await run_job(*machine, owner, job);
        }
        if (owner.hook.quit->load()) break;
    }
}

orvane::Result<MachineThread> start_main_lua_machine(MainMachine machine) {
    auto wakes = machine.hook.run_controls;
    return start_machine_thread(
        [machine = std::move(machine)]() mutable {
            const std::uint64_t tab_id = machine.api.tab_id;
            boost::asio::io_context loop(1);
            boost::asio::co_spawn(loop, run_main_lua_machine(std::move(machine)),
                                  [tab_id](std::exception_ptr failure) {
                                      if (failure) show_escaped(tab_id, failure);
                                  });
            loop.run();
        },
        std::move(wakes));
}

}  // namespace dov
