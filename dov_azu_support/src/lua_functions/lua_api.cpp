#include "dov_azu_support/lua_functions/lua_api.hpp"
#include "dov_azu_support/script_runner/lua_machine.hpp"

#include "dov_azu_support/lua_functions/command_forwarder.hpp"
#include "dov_azu_support/lua_functions/global_vars_table.hpp"
#include "dov_azu_support/lua_functions/lua_switches.hpp"
#include "dov_azu_support/lua_functions/lua_value_text.hpp"
#include "dov_azu_support/script_output.hpp"
#include "dov_azu_support/script_runner/lua_support.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "platform/date_time.hpp"
#include "platform/debouncer.hpp"
#include "platform/log.hpp"
#include "platform/runtime.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <utility>

namespace dov {
namespace {

using namespace std::chrono_literals;

constexpr const char* api_type_name = "dov.lua_api";
char sleep_marker = 0;

// Output waiting for the next tick of its debouncer. The tick runs on the runtime, so each
// item notes the batch its script follows as it comes; the flushed list follows the latest.
class OutputQueue {
public:
    OutputQueue(std::uint64_t tab_id, std::chrono::milliseconds period)
        : tab_id_(tab_id),
          flush_(orvane::runtime().executor(), period, orvane::DebounceMode::interval,
                 [this] { flush(); }) {}

    void push(vistra::DisplayItem item) {
        {
            std::lock_guard lock(mutex_);
            packets_.push_back(vistra::data_packet(std::move(item)));
            if (followed_batch() >= follows_batch_) {
                follows_batch_ = followed_batch();
                follows_prompt_ = followed_prompt();
            }
        }
        flush_.call();
    }

private:
    void flush() {
        ui::DisplayItems items{{}, tab_id_};
        {
            std::lock_guard lock(mutex_);
            items.packets.swap(packets_);
            items.follows_batch = std::exchange(follows_batch_, 0);
            items.follows_prompt = std::exchange(follows_prompt_, false);
        }
        send_ui_message(std::move(items));
    }

    std::uint64_t tab_id_;
    std::mutex mutex_;
    std::vector<vistra::DisplayPacket> packets_;
    std::uint64_t follows_batch_ = 0;
    bool follows_prompt_ = false;
    orvane::Debouncer<> flush_;  // last: stopped before the queue goes
};

// Names changed by `set`, saved together at the next tick.
class PendingSaves {
public:
    PendingSaves()
        : save_(orvane::runtime().executor(), 100ms, orvane::DebounceMode::interval,
                [this] { save(); }) {}

    void add(const std::string& name) {
        {
            std::lock_guard lock(mutex_);
            names_.insert(name);
        }
        save_.call();
    }

private:
    void save() {
        std::set<std::string> names;
        {
            std::lock_guard lock(mutex_);
            names.swap(names_);
        }
        for (const auto& name : names) spawn_save_global_var(name);
    }

    std::mutex mutex_;
    std::set<std::string> names_;
    orvane::Debouncer<> save_;
};

enum Busy { busy_echo, busy_echo_async, busy_debug, busy_debug_async, busy_set, busy_count };

// One registration's state, held by every API function of the state as its upvalue.
struct ApiState {
    explicit ApiState(const LuaApiContext& api)
        : context(api),
          echo_queue(api.tab_id, 5ms),
          debug_queue(api.tab_id, 20ms),
          sender(control_channel()) {}

    LuaApiContext context;
    OutputQueue echo_queue;
    OutputQueue debug_queue;
    PendingSaves pending;
    std::optional<ControlChannel> sender;
    bool busy[busy_count] = {};
};

ApiState& api_state(lua_State* L) {
    return **static_cast<ApiState**>(lua_touserdata(L, lua_upvalueindex(1)));
}

// A function whose state is borrowed while it runs refuses to be entered again.
class BusyGuard {
public:
    explicit BusyGuard(bool& flag) : flag_(flag), taken_(!flag) { flag_ = true; }
    ~BusyGuard() {
        if (taken_) flag_ = false;
    }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
    bool taken() const { return taken_; }

private:
    bool& flag_;
    bool taken_;
};

orvane::Unexpected<ScriptError> recursive_call() {
    return orvane::fail(ScriptError{script_error::RecursiveMutCallback{}});
}

std::string type_name_at(lua_State* L, int index) {
    return lua_type(L, index) == LUA_TNONE ? "nil" : luaL_typename(L, index);
}

ScriptError bad_argument(lua_State* L, const char* function, int position, ScriptError cause) {
    (void)L;
    return {script_error::BadArgument{function, static_cast<std::uint32_t>(position), std::nullopt,
                                      share(std::move(cause))}};
}

// A string as is, a number in its Lua text form.
orvane::Result<std::string, ScriptError> string_argument(lua_State* L, const char* function,
                                                         int position) {
    const int type = lua_type(L, position);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        lua_pushvalue(L, position);  // converting a copy leaves the number in place
        std::size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        std::string out(text, length);
        lua_pop(L, 1);
        return out;
    }
    return orvane::fail(bad_argument(
        L, function, position,
        {script_error::FromLuaConversionError{type_name_at(L, position), "String",
                                              "expected string or number"}}));
}

std::optional<std::string> optional_string(lua_State* L, const char* function, int position,
                                           orvane::Result<std::string, ScriptError>& failure) {
    if (lua_isnoneornil(L, position)) return std::nullopt;
    auto text = string_argument(L, function, position);
    if (!text) {
        failure = std::move(text);
        return std::nullopt;
    }
    return std::move(*text);
}

vistra::DisplayItem italic_item(std::string text) {
    auto item = vistra::new_text_item(std::move(text));
    item.font = 2;
    item.size = 16;
    item.custom_font = true;
    return item;
}

void post_item(std::uint64_t tab_id, vistra::DisplayItem item) {
    std::vector<vistra::DisplayPacket> packets;
    packets.push_back(vistra::data_packet(std::move(item)));
    send_script_output(std::move(packets), tab_id);
}

// ---- output ---------------------------------------------------------------------------------

LuaResult echo(lua_State* L) {
    auto& state = api_state(L);
    BusyGuard busy(state.busy[busy_echo]);
    if (!busy.taken()) return recursive_call();
    lua_settop(L, 1);
    post_item(state.context.tab_id, italic_item(display_text(L, 1)));
    return 1;
}

LuaResult echo_async(lua_State* L) {
    auto& state = api_state(L);
    BusyGuard busy(state.busy[busy_echo_async]);
    if (!busy.taken()) return recursive_call();
    lua_settop(L, 1);
    state.echo_queue.push(vistra::new_text_item(display_text(L, 1)));
    return 1;
}

std::string debug_line(lua_State* L) { return "\r\n" + debug_time_stamp() + " - " + display_text(L, 1); }

LuaResult debug(lua_State* L) {
    auto& state = api_state(L);
    BusyGuard busy(state.busy[busy_debug]);
    if (!busy.taken()) return recursive_call();
    lua_settop(L, 1);
    post_item(state.context.tab_id, italic_item(debug_line(L)));
    return 0;
}

LuaResult debug_async(lua_State* L) {
    auto& state = api_state(L);
    BusyGuard busy(state.busy[busy_debug_async]);
    if (!busy.taken()) return recursive_call();
    lua_settop(L, 1);
    state.debug_queue.push(italic_item(debug_line(L)));
    return 0;
}

// ---- commands and sleep ---------------------------------------------------------------------

LuaResult cmd(lua_State* L) {
    auto text = string_argument(L, "cmd", 1);
    if (!text) return orvane::fail(std::move(text.error()));
    const auto& context = api_state(L).context;
    auto forwarded = command_thread(std::move(*text), context.account_id, context.tab_id,
                                    context.command_sender, context.package, context.echo);
    if (!forwarded) return orvane::fail(external_error(forwarded.error()));
    lua_pushlstring(L, forwarded->data(), forwarded->size());  // the text as given
    return 1;
}

ScriptError sleep_conversion_error(lua_State* L, const char* message) {
    return bad_argument(L, "sleep", 1,
                        {script_error::FromLuaConversionError{type_name_at(L, 1), "u64", message}});
}

orvane::Result<std::uint64_t, ScriptError> sleep_milliseconds(lua_State* L) {
    constexpr const char* out_of_range = "out of range";
    constexpr const char* not_a_number = "expected number or string coercible to number";
    const int type = lua_type(L, 1);
    if (type != LUA_TNUMBER && type != LUA_TSTRING) return orvane::fail(sleep_conversion_error(L, not_a_number));
    lua_pushvalue(L, 1);
    if (type == LUA_TSTRING && lua_stringtonumber(L, lua_tostring(L, -1)) == 0) {
        lua_pop(L, 1);
        return orvane::fail(sleep_conversion_error(L, not_a_number));
    }
    if (type == LUA_TSTRING) lua_remove(L, -2);  // the number the string reads as
    const bool integer = lua_isinteger(L, -1);
    const lua_Integer whole = lua_tointeger(L, -1);
    const lua_Number number = lua_tonumber(L, -1);
    lua_pop(L, 1);
    if (integer) {
        if (whole < 0) return orvane::fail(sleep_conversion_error(L, out_of_range));
        return static_cast<std::uint64_t>(whole);
    }
    if (!(number > -1.0 && number < 18446744073709551616.0)) {
        return orvane::fail(sleep_conversion_error(L, out_of_range));
    }
    return static_cast<std::uint64_t>(std::trunc(number));
}

// Leaves the request for the machine: the marker and the milliseconds.
LuaResult sleep_request(lua_State* L) {
    auto milliseconds = sleep_milliseconds(L);
    if (!milliseconds) return orvane::fail(std::move(milliseconds.error()));
    lua_settop(L, 0);
    lua_pushlightuserdata(L, &sleep_marker);
    lua_pushinteger(L, static_cast<lua_Integer>(std::min<std::uint64_t>(*milliseconds, INT64_MAX)));
    return 2;
}

int sleep_function(lua_State* L) {
    int results = 0;
    ScriptError* failure = detail::call_guarded(L, sleep_request, results);
    if (failure) return detail::raise_callback_error(L, failure);
    return lua_yield(L, results);
}

// ---- switches -------------------------------------------------------------------------------

struct SwitchCall {
    const char* function;
    int on;             // argument positions
    int name;
    int item;           // 0: none
    bool item_optional;
};

constexpr SwitchCall tm_call{"tm", 1, 2, 3, true};
constexpr SwitchCall timer_call{"timer", 3, 1, 2, false};
constexpr SwitchCall timers_call{"timers", 2, 1, 0, false};
constexpr SwitchCall trg_call{"trg", 1, 2, 3, true};
constexpr SwitchCall trigger_call{"trigger", 3, 1, 2, false};
constexpr SwitchCall triggers_call{"triggers", 2, 1, 0, false};

struct SwitchArguments {
    bool on;
    std::string name;
    std::optional<std::string> item;
};

orvane::Result<SwitchArguments, ScriptError> switch_arguments(lua_State* L, const SwitchCall& call) {
    SwitchArguments out{static_cast<bool>(lua_toboolean(L, call.on)), {}, {}};
    auto name = string_argument(L, call.function, call.name);
    if (!name) return orvane::fail(std::move(name.error()));
    out.name = std::move(*name);
    if (call.item == 0) return out;
    if (call.item_optional) {
        orvane::Result<std::string, ScriptError> failure = std::string();
        out.item = optional_string(L, call.function, call.item, failure);
        if (!failure) return orvane::fail(std::move(failure.error()));
        return out;
    }
    auto item = string_argument(L, call.function, call.item);
    if (!item) return orvane::fail(std::move(item.error()));
    out.item = std::move(*item);
    return out;
}

template <const SwitchCall& Call, bool Timers>
LuaResult switch_function(lua_State* L) {
    auto arguments = switch_arguments(L, Call);
    if (!arguments) return orvane::fail(std::move(arguments.error()));
    const auto& context = api_state(L).context;
    const bool legacy = Call.function != tm_call.function && Call.function != trg_call.function;
    const auto form = legacy ? SwitchForm::legacy : SwitchForm::current;
    const bool found =
        Timers ? tm(context.account_id, context.tab_id, context.package, arguments->name,
                    arguments->item, arguments->on, form)
               : trg(context.tab_id, context.package, arguments->name, arguments->item,
                     arguments->on, form);
    if (legacy) post_deprecation_notice(context.tab_id, Call.function);
    lua_pushboolean(L, found);
    return 1;
}

// ---- global variables -----------------------------------------------------------------------

LuaResult set(lua_State* L) {
    auto name = string_argument(L, "set", 1);
    if (!name) return orvane::fail(std::move(name.error()));
    auto& state = api_state(L);
    BusyGuard busy(state.busy[busy_set]);
    if (!busy.taken()) return recursive_call();
    lua_settop(L, 2);
    auto stored = set_global_var(L, *name, 2, state.sender);
    if (!stored) return orvane::fail(std::move(stored.error()));
    state.pending.add(*name);
    return 0;
}

LuaResult get(lua_State* L) {
    auto name = string_argument(L, "get", 1);
    if (!name) return orvane::fail(std::move(name.error()));
    auto value = text_to_lua_value(L, *name);
    if (!value) return orvane::fail(std::move(value.error()));
    return 1;
}

// ---- test console ---------------------------------------------------------------------------

Fl_Text_Display* test_log(lua_State* L) {
    return *static_cast<Fl_Text_Display**>(lua_touserdata(L, lua_upvalueindex(1)));
}

LuaResult console_debug(lua_State* L) {
    lua_settop(L, 1);
    if (!ui_channel_exists()) return 0;
    send_ui_message(ui::EditorTestLog{debug_time_stamp() + " - " + pretty_text(L, 1) + "\n", test_log(L)});
    return 0;
}

LuaResult clear_console(lua_State* L) {
    Fl_Text_Display* display = test_log(L);
    Fl::lock();
    if (Fl_Text_Buffer* buffer = display->buffer()) buffer->remove(0, buffer->length());
    display->redraw();
    Fl::unlock();
    Fl::awake();
    return 0;
}

// ---- registration ---------------------------------------------------------------------------

struct Definition {
    const char* name;
    lua_CFunction function;
};

constexpr Definition output_and_switches[] = {
    {"echo_async", lua_trampoline<echo_async>},
    {"echo", lua_trampoline<echo>},
    {"cmd", lua_trampoline<cmd>},
    {"sleep", sleep_function},
    {"timer", lua_trampoline<switch_function<timer_call, true>>},
    {"timers", lua_trampoline<switch_function<timers_call, true>>},
    {"tm", lua_trampoline<switch_function<tm_call, true>>},
    {"trigger", lua_trampoline<switch_function<trigger_call, false>>},
    {"triggers", lua_trampoline<switch_function<triggers_call, false>>},
    {"trg", lua_trampoline<switch_function<trg_call, false>>},
    {"debug_async", lua_trampoline<debug_async>},
    {"debug", lua_trampoline<debug>},
    {"set", lua_trampoline<set>},
    {"get", lua_trampoline<get>},
};

constexpr Definition console_functions[] = {
    {"debug", lua_trampoline<console_debug>},
    {"clear_console", lua_trampoline<clear_console>},
};

int collect_api_state(lua_State* L) {
    auto** slot = static_cast<ApiState**>(luaL_checkudata(L, 1, api_type_name));
    delete *slot;
    *slot = nullptr;
    return 0;
}

// Protected: [context pointer]. Pushes the userdata that owns the state's ApiState.
int push_api_state(lua_State* L) {
    const auto* context = static_cast<const LuaApiContext*>(lua_touserdata(L, 1));
    auto** slot = static_cast<ApiState**>(lua_newuserdatauv(L, sizeof(ApiState*), 0));
    *slot = nullptr;
    if (luaL_newmetatable(L, api_type_name)) {
        lua_pushcfunction(L, collect_api_state);
        lua_setfield(L, -2, "__gc");
        hide_metatable(L, -1);
    }
    lua_setmetatable(L, -2);
    ScriptError* failure = nullptr;
    try {
        *slot = new ApiState(*context);
    } catch (const std::exception& e) {
        failure = new ScriptError(external_error(orvane::GeneralError(e.what())));
    }
    if (failure) {
        push_script_error(L, failure);
        return lua_error(L);
    }
    return 1;
}

// Protected: [owner, definition pointer]. Stores one function with the owner as its upvalue.
int define_function(lua_State* L) {
    const auto* definition = static_cast<const Definition*>(lua_touserdata(L, 2));
    lua_pushvalue(L, 1);
    lua_pushcclosure(L, definition->function, 1);
    lua_setglobal(L, definition->name);
    return 0;
}

void log_failure(lua_State* L, const char* name) {
    const std::string text = debug_form(run_error(L, LUA_ERRRUN));
    orvane::log::get("dov_azu_support::lua_functions")->error("注册 {} 函数失败：{}", name, text);
    lua_pop(L, 1);
}

// The owner userdata is on top of the stack; it stays there.
template <std::size_t N>
void define_all(lua_State* L, const Definition (&definitions)[N]) {
    for (const auto& definition : definitions) {
        lua_pushcfunction(L, define_function);
        lua_pushvalue(L, -2);
        lua_pushlightuserdata(L, const_cast<Definition*>(&definition));
        if (lua_pcall(L, 2, 0, 0) != LUA_OK) log_failure(L, definition.name);
    }
}

int push_console_owner(lua_State* L) {
    auto** slot = static_cast<Fl_Text_Display**>(lua_newuserdatauv(L, sizeof(Fl_Text_Display*), 0));
    *slot = static_cast<Fl_Text_Display*>(lua_touserdata(L, 1));
    return 1;
}

}  // namespace

void register_lua_api(lua_State* L, const LuaApiContext& context) {
    if (!lua_checkstack(L, 8)) return;
    LuaMemoryShare::Grace grace(L);  // what it pushes outside a protected call must not fail
    lua_pushcfunction(L, push_api_state);
    lua_pushlightuserdata(L, const_cast<LuaApiContext*>(&context));
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
        log_failure(L, "echo_async");
        return;
    }
    define_all(L, output_and_switches);
    lua_pop(L, 1);
    register_global_vars(L);
}

void register_test_console_api(lua_State* L, Fl_Text_Display* log) {
    if (!lua_checkstack(L, 8)) return;
    LuaMemoryShare::Grace grace(L);  // what it pushes outside a protected call must not fail
    lua_pushcfunction(L, push_console_owner);
    lua_pushlightuserdata(L, log);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
        log_failure(L, "debug");
        return;
    }
    define_all(L, console_functions);
    lua_pop(L, 1);
}

bool is_sleep_request(lua_State* L, int results) {
    return results == 2 && lua_touserdata(L, -2) == &sleep_marker;
}

std::uint64_t take_sleep_request(lua_State* L) {
    const auto milliseconds = static_cast<std::uint64_t>(lua_tointeger(L, -1));
    lua_pop(L, 2);
    return milliseconds;
}

std::string debug_time_stamp() {
    const auto now = orvane::now_local();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_of_day).count();
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld.%06lld",
                  static_cast<long long>(micros / 3'600'000'000LL),
                  static_cast<long long>(micros / 60'000'000LL % 60),
                  static_cast<long long>(micros / 1'000'000LL % 60),
                  static_cast<long long>(micros % 1'000'000LL));
    return buffer;
}

}  // namespace dov
