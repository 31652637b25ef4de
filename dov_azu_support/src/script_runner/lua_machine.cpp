#include "dov_azu_support/script_runner/lua_machine.hpp"
#include "dov_azu_support/lua_functions/global_vars_table.hpp"

#include "dov_azu_support/script_runner/lua_support.hpp"
#include "dov_azu_support/ui_message.hpp"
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

bool LuaMemoryCap::reserve(std::size_t bytes) {
    std::size_t used = used_.load(std::memory_order_relaxed);
    do {
        if (bytes > cap_ - std::min(cap_, used)) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
}

void* LuaMemoryCap::allocate(void* self, void* block, std::size_t old_size, std::size_t new_size) {
    auto& cap = *static_cast<LuaMemoryCap*>(self);
    const std::size_t before = block ? old_size : 0;
    if (new_size == 0) {
        std::free(block);
        cap.release(before);
        return nullptr;
    }
    if (new_size > before && !cap.reserve(new_size - before)) return nullptr;
    void* moved = std::realloc(block, new_size);
    if (!moved) {
        if (new_size > before) cap.release(new_size - before);
        return nullptr;
    }
    if (new_size < before) cap.release(before - new_size);
    return moved;
}

lua_State* new_capped_state(LuaMemoryCap& cap) {
    lua_State* L = lua_newstate(LuaMemoryCap::allocate, &cap);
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

// Whether the whole machine is told to end: its runner quits, its editor's test run is stopped,
// or (a timer, which has no quit flag) its session ended.
bool machine_ending(const HookBinding& binding) {
    if (binding.quit ? binding.quit->load() : !binding.service_on->load()) return true;
    return binding.test_run_control && binding.test_run_control->load() == 2;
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

void lua_call_hook(lua_State* L, lua_Debug*) {
    if (may_go_on(L)) return;
    if (!machine_context(L).running) {
        // No script waits for this error, and a closing state may never collect a userdata.
        lua_pushlstring(L, TerminateError::text.data(), TerminateError::text.size());
        lua_error(L);
    }
    luaL_traceback(L, L, nullptr, 0);
    ScriptError* error = make_terminate_error(L);
    lua_pop(L, 1);
    push_script_error(L, error);
    lua_error(L);
}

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

// A memory error names the script that met the cap: the tab's other scripts share it.
ScriptError run_failure(lua_State* L, int status, const std::string& key, const LuaMemoryCap& cap) {
    ScriptError error = run_error(L, status);
    if (auto* memory = std::get_if<script_error::MemoryError>(&error.kind)) {
        memory->text += "（脚本 " + key + " 超出了Lua内存上限 " + std::to_string(cap.cap() >> 20) + " MiB）";
    }
    return error;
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

// A Lua thread anchored in the registry while it runs.
class ScriptThread {
public:
    explicit ScriptThread(lua_State* main) : main_(main), thread_(lua_newthread(main)) {
        ref_ = luaL_ref(main, LUA_REGISTRYINDEX);
    }
    ~ScriptThread() { luaL_unref(main_, LUA_REGISTRYINDEX, ref_); }
    ScriptThread(const ScriptThread&) = delete;
    ScriptThread& operator=(const ScriptThread&) = delete;
    lua_State* get() const { return thread_; }

private:
    lua_State* main_;
    lua_State* thread_;
    int ref_ = LUA_NOREF;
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
    send_ui_message(ui::DisplayItems{std::move(packets), tab_id});
}

}  // namespace

LuaMachine::LuaMachine(HookBinding binding, const LuaApiContext& api)
    : memory_(binding.memory_cap ? binding.memory_cap : std::make_shared<LuaMemoryCap>(script_memory_cap)) {
    context_.binding = std::move(binding);
    state_ = new_capped_state(*memory_);
    if (!state_) fatal("无法创建Lua虚拟机");
    *static_cast<Context**>(lua_getextraspace(state_)) = &context_;
    lua_pushcfunction(state_, open_machine_libraries);
    if (lua_pcall(state_, 0, 0, 0) != LUA_OK) fatal("无法加载Lua标准库");
    context_.id = static_cast<std::uint64_t>(orvane::next_id());
    if (ui_channel_exists()) register_lua_api(state_, api);
    // Set before any script's code runs, and inherited by every thread made from the state: a
    // metamethod or finalizer run outside a script is under the hook too.
    lua_sethook(state_, lua_call_hook, LUA_MASKCALL | LUA_MASKCOUNT, hook_instruction_count);
}

LuaMachine::~LuaMachine() {
    context_.close_deadline = std::chrono::steady_clock::now() + machine_close_limit;
    lua_close(state_);
}

LuaMachine::Chunk::~Chunk() {
    if (ref_ != LUA_NOREF) luaL_unref(state_, LUA_REGISTRYINDEX, ref_);
}

orvane::Result<LuaMachine::Chunk, ScriptError> LuaMachine::compile(const std::string& name,
                                                                   const std::string& script) {
    if (int status = luaL_loadbufferx(state_, script.data(), script.size(), name.c_str(), "t");
        status != LUA_OK) {
        ScriptError error = load_error(state_, status);
        lua_pop(state_, 1);
        return orvane::fail(std::move(error));
    }
    return Chunk(state_, luaL_ref(state_, LUA_REGISTRYINDEX));
}

boost::asio::awaitable<orvane::Result<void, ScriptError>> LuaMachine::run(
    const Chunk& chunk, const std::string& key, const Captures* captures) {
    ScriptThread thread(state_);
    lua_State* L = thread.get();
    lua_pushcfunction(L, run_script_body);
    lua_rawgeti(L, LUA_REGISTRYINDEX, chunk.ref());
    context_.key = key;
    context_.cell = context_.binding.run_controls->cell(key);
    RunningScript running(context_);
    lua_sethook(L, lua_call_hook, LUA_MASKCALL | LUA_MASKCOUNT, hook_instruction_count);
    if (captures) push_captures(L, captures);
    int results = 0;
    int status = lua_resume(L, state_, captures ? 2 : 1, &results);
    while (status == LUA_YIELD) {  // a value the chunk yields itself is passed over
        if (!is_sleep_request(L, results)) {
            lua_pop(L, results);
        } else if (!co_await sleep_under_run_control(L, take_sleep_request(L))) {
            luaL_traceback(L, L, nullptr, 0);
            ScriptError error = terminate_error(lua_string_at_top(L));
            lua_pop(L, 1);
            lua_resetthread(L);  // closes the script's pending to-be-closed variables
            co_return orvane::fail(std::move(error));
        }
        status = lua_resume(L, state_, 0, &results);
    }
    status = body_status(L, status, results);
    if (status == LUA_OK) {
        co_return orvane::Result<void, ScriptError>{};
    }
    ScriptError error = run_failure(L, status, key, *memory_);
    lua_resetthread(L);
    co_return orvane::fail(std::move(error));
}

boost::asio::awaitable<orvane::Result<void, LuaMachine::Failure>> LuaMachine::run(
    const std::string& name, const std::string& script, const Captures& captures) {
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
        thread_.join();
        return;
    }
    orvane::log::get(log_target)->error("Lua虚拟机线程未能及时结束，不再等待");
    abandoned_threads.fetch_add(1);
    thread_.detach();
}

namespace {

void log_escaped(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        orvane::log::get(log_target)->error("Lua虚拟机异常退出：{}", e.what());
    } catch (...) {
        orvane::log::get(log_target)->error("Lua虚拟机异常退出");
    }
}

boost::asio::awaitable<void> run_job(LuaMachine& machine, const MainMachine& owner,
                                     const ScriptJob& job) {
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
    LuaMachine machine(owner.hook, owner.api);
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
                for (const auto& name : heard) apply_global_var_change(machine.state(), name);
                heard.clear();
                apply_global_var_changes(machine.state(), *listener);
            }
        }
        if (received) {
            if (!*received) break;  // no sender left, or the runner closed the queue
            const ScriptJob job = std::move(received->value());
            co_await run_job(machine, owner, job);
        }
        if (owner.hook.quit->load()) break;
    }
}

MachineThread start_main_lua_machine(MainMachine machine) {
    auto wakes = machine.hook.run_controls;
    return MachineThread(
        [machine = std::move(machine)]() mutable {
            boost::asio::io_context loop(1);
            boost::asio::co_spawn(loop, run_main_lua_machine(std::move(machine)),
                                  [](std::exception_ptr failure) {
                                      if (failure) log_escaped(failure);
                                  });
            loop.run();
        },
        std::move(wakes));
}

}  // namespace dov
