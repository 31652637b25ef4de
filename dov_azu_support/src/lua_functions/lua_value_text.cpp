#include "dov_azu_support/lua_functions/lua_value_text.hpp"

#include "dov_azu_support/script_runner/lua_support.hpp"
#include "dov_azu_support/text_escapes.hpp"
#include "../utf8_check.hpp"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <new>
#include <unordered_set>
#include <vector>

namespace dov {
namespace {

std::string address_text(const void* pointer) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(pointer));
    return buffer;
}

std::string lua_bytes(lua_State* L, int index) {
    std::size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return std::string(text, length);
}

// b"..." with every byte outside printable ASCII as \xHH.
std::string byte_string_literal(std::string_view bytes) {
    std::string out = "b\"";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (append_simple_escape(out, byte)) continue;
        if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", byte);
            out += buffer;
        }
    }
    return out + "\"";
}

std::string string_literal(std::string_view bytes) {
    return is_valid_utf8(bytes) ? quoted_text(bytes) : byte_string_literal(bytes);
}

// Protected: [userdata]. Leaves the __tostring text, or nothing.
int call_tostring(lua_State* L) {
    if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) return 1;
    return 0;
}

std::string userdata_text(lua_State* L, int index) {
    const void* address = lua_topointer(L, index);
    if (luaL_getmetafield(L, index, "__name") != LUA_TNIL) {
        std::string name = lua_type(L, -1) == LUA_TSTRING ? lua_bytes(L, -1) : std::string();
        lua_pop(L, 1);
        if (!name.empty()) return name + ": " + address_text(address);
    }
    const int top = lua_gettop(L);
    lua_pushcfunction(L, call_tostring);
    lua_pushvalue(L, index);
    if (capped_pcall(L, 1, LUA_MULTRET) == LUA_OK && lua_gettop(L) > top) {
        std::string text = lua_bytes(L, -1);
        lua_settop(L, top);
        return text;
    }
    lua_settop(L, top);
    return "userdata: " + address_text(address);
}

// Key order: booleans (false first), numbers by value, strings by bytes, the rest by address.
struct SortKey {
    int rank = 0;
    bool flag = false;
    bool is_integer = false;
    lua_Integer integer = 0;
    long double number = 0;
    std::string_view text;  // the key's own bytes, kept by the key list
    const void* address = nullptr;
    int slot = 0;  // in the key list
};

bool key_less(const SortKey& a, const SortKey& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    switch (a.rank) {
        case 0: return a.flag < b.flag;
        case 1:
            if (a.is_integer && b.is_integer) return a.integer < b.integer;
            return a.number < b.number;
        case 2: return a.text < b.text;
        default: return std::less<const void*>()(a.address, b.address);
    }
}

SortKey sort_key(lua_State* L, int index) {
    SortKey key;
    switch (lua_type(L, index)) {
        case LUA_TBOOLEAN:
            key.rank = 0;
            key.flag = lua_toboolean(L, index);
            break;
        case LUA_TNUMBER:
            key.rank = 1;
            key.is_integer = lua_isinteger(L, index);
            key.integer = lua_tointeger(L, index);
            key.number = key.is_integer ? static_cast<long double>(key.integer)
                                        : static_cast<long double>(lua_tonumber(L, index));
            break;
        case LUA_TSTRING: {
            key.rank = 2;
            std::size_t length = 0;
            const char* text = lua_tolstring(L, index, &length);
            key.text = std::string_view(text, length);
            break;
        }
        default:
            key.rank = 3;
            key.address = lua_topointer(L, index);
    }
    return key;
}

// Protected: [size]. A table with room for that many keys in its array part, so that keeping
// them there allocates nothing more.
int new_key_list(lua_State* L) {
    lua_createtable(L, static_cast<int>(lua_tointeger(L, 1)), 0);
    return 1;
}

// Pushes a new key list, or nothing when there is no memory for it.
bool push_key_list(lua_State* L, std::size_t size) {
    lua_pushcfunction(L, new_key_list);
    lua_pushinteger(L, static_cast<lua_Integer>(size));
    if (capped_pcall(L, 1, 1) == LUA_OK) return true;
    lua_pop(L, 1);
    return false;
}

// Writes into one growing text, so the cost is linear in what is written. Tables below
// `pretty_depth_limit` and anything past `pretty_size_limit` are left out, each marked.
class PrettyWriter {
public:
    PrettyWriter(lua_State* L, RepeatedTable repeated) : L_(L), repeated_(repeated) {}

    PrettyForm take(int index) {
        value(lua_absindex(L_, index), 0, true);
        if (out_.size() > pretty_size_limit) {
            out_.resize(pretty_size_limit);
            out_ += pretty_cut_marker;
            complete_ = false;
        }
        return {std::move(out_), complete_};
    }

private:
    bool full() const { return out_.size() > pretty_size_limit; }

    void value(int index, int depth, bool expand_tables) {
        switch (lua_type(L_, index)) {
            case LUA_TNONE:
            case LUA_TNIL: out_ += "nil"; return;
            case LUA_TBOOLEAN: out_ += lua_toboolean(L_, index) ? "true" : "false"; return;
            case LUA_TNUMBER:
                if (lua_isinteger(L_, index)) {
                    // Inside a table the text is read back as Lua.
                    const lua_Integer integer = lua_tointeger(L_, index);
                    out_ += depth > 0 ? integer_text(integer) : std::to_string(integer);
                } else {
                    out_ += number_text(lua_tonumber(L_, index));
                }
                return;
            case LUA_TSTRING: {
                std::size_t length = 0;
                const char* text = lua_tolstring(L_, index, &length);
                out_ += string_literal(std::string_view(text, length));
                return;
            }
            case LUA_TLIGHTUSERDATA: {
                const void* pointer = lua_touserdata(L_, index);
                out_ += pointer ? "lightuserdata: " + address_text(pointer) : std::string("null");
                return;
            }
            case LUA_TFUNCTION: out_ += "function: " + address_text(lua_topointer(L_, index)); return;
            case LUA_TTHREAD: out_ += "thread: " + address_text(lua_topointer(L_, index)); return;
            case LUA_TUSERDATA: out_ += userdata_text(L_, index); return;
            case LUA_TTABLE:
                if (expand_tables) {
                    table(index, depth);
                } else {
                    out_ += "table: " + address_text(lua_topointer(L_, index));
                }
                return;
        }
        out_ += "unknown";
    }

    void leave_out() {
        out_ += pretty_deep_marker;
        complete_ = false;
    }

    void indent(int depth) { out_.append(static_cast<std::size_t>(depth) * 2, ' '); }

    void table(int index, int depth) {
        const void* address = lua_topointer(L_, index);
        if (seen_.contains(address)) {
            out_ += "table: " + address_text(address);
            return;
        }
        if (depth >= pretty_depth_limit || !lua_checkstack(L_, 8)) {
            leave_out();
            return;
        }
        const std::size_t wanted = std::min(entry_count(index), room_for_entries());
        if (!push_key_list(L_, wanted)) {
            leave_out();
            return;
        }
        seen_.insert(address);
        const int list = lua_gettop(L_);
        const std::vector<SortKey> keys = first_keys(index, list, wanted);
        if (keys.empty()) {
            out_ += "{}";
        } else {
            out_ += "{\n";
            for (const auto& key : keys) {
                if (full()) break;
                indent(depth + 1);
                out_ += '[';
                lua_rawgeti(L_, list, key.slot);
                value(lua_gettop(L_), depth + 1, false);
                out_ += "] = ";
                lua_pushvalue(L_, -1);
                lua_rawget(L_, index);
                value(lua_gettop(L_), depth + 1, true);
                out_ += ",\n";
                lua_pop(L_, 2);
            }
            indent(depth);
            out_ += '}';
        }
        lua_pop(L_, 1);
        if (repeated_ == RepeatedTable::enclosing) seen_.erase(address);
    }

    std::size_t entry_count(int index) {
        std::size_t count = 0;
        lua_pushnil(L_);
        while (lua_next(L_, index) != 0) {
            lua_pop(L_, 1);
            ++count;
        }
        return count;
    }

    // No entry is written shorter than "  [1] = 1,\n": no more than this many fit in the text.
    std::size_t room_for_entries() const {
        constexpr std::size_t shortest_entry = 11;
        return (pretty_size_limit - std::min(out_.size(), pretty_size_limit)) / shortest_entry + 1;
    }

    // The `wanted` smallest keys of the table at `index` in order, each kept at its slot in
    // the list at `list`: a table of any size is written in a bounded stack and time linear in
    // its size.
    std::vector<SortKey> first_keys(int index, int list, std::size_t wanted) {
        std::vector<SortKey> keys;
        keys.reserve(wanted);
        lua_pushnil(L_);
        while (lua_next(L_, index) != 0) {
            lua_pop(L_, 1);
            SortKey key = sort_key(L_, -1);
            const bool filling = keys.size() < wanted;
            if (filling) {
                key.slot = static_cast<int>(keys.size()) + 1;
            } else if (!keys.empty() && key_less(key, keys.front())) {
                // The largest kept key makes room.
                std::pop_heap(keys.begin(), keys.end(), key_less);
                key.slot = keys.back().slot;
                keys.pop_back();
            } else {
                continue;
            }
            lua_pushvalue(L_, -1);
            lua_rawseti(L_, list, key.slot);
            keys.push_back(std::move(key));
            if (!filling) {
                std::push_heap(keys.begin(), keys.end(), key_less);
            } else if (keys.size() == wanted) {
                std::make_heap(keys.begin(), keys.end(), key_less);
            }
        }
        std::sort(keys.begin(), keys.end(), key_less);
        return keys;
    }

    lua_State* L_;
    RepeatedTable repeated_;
    std::unordered_set<const void*> seen_;
    std::string out_;
    bool complete_ = true;
};

// ---- the sandbox ----------------------------------------------------------------------------

// The state's allocator, wrapped while a data text runs: growth past the cap fails.
struct CappedAllocator {
    lua_Alloc inner = nullptr;
    void* inner_ud = nullptr;
    std::size_t grown = 0;
    std::size_t cap = 0;

    static void* allocate(void* ud, void* block, std::size_t old_size, std::size_t new_size) {
        auto& self = *static_cast<CappedAllocator*>(ud);
        const std::size_t before = block ? old_size : 0;
        if (new_size > before && self.grown + (new_size - before) > self.cap) return nullptr;
        void* result = self.inner(self.inner_ud, block, old_size, new_size);
        if (result || new_size == 0) {
            if (new_size >= before) {
                self.grown += new_size - before;
            } else {
                self.grown -= std::min(self.grown, before - new_size);
            }
        }
        return result;
    }
};

class MemoryCapScope {
public:
    MemoryCapScope(lua_State* L, std::size_t cap) : L_(L) {
        allocator_.inner = lua_getallocf(L, &allocator_.inner_ud);
        allocator_.cap = cap;
        lua_setallocf(L, CappedAllocator::allocate, &allocator_);
    }
    ~MemoryCapScope() { lua_setallocf(L_, allocator_.inner, allocator_.inner_ud); }
    MemoryCapScope(const MemoryCapScope&) = delete;
    MemoryCapScope& operator=(const MemoryCapScope&) = delete;

private:
    lua_State* L_;
    CappedAllocator allocator_;
};

void instruction_limit_hook(lua_State* L, lua_Debug*) {
    luaL_error(L, "数据求值超过指令上限");
}

// Loads `text` as a text chunk whose environment is a new empty table.
int load_sandboxed(lua_State* L, std::string_view text, const char* chunk_name) {
    const int status = luaL_loadbufferx(L, text.data(), text.size(), chunk_name, "t");
    if (status != LUA_OK) return status;
    lua_newtable(L);
    if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);  // a chunk's first upvalue is its _ENV
    return LUA_OK;
}

int load_data_chunk(lua_State* L, std::string_view text, const char* chunk_name) {
    const std::string expression = "return " + std::string(text);
    if (load_sandboxed(L, expression, chunk_name) == LUA_OK) return LUA_OK;
    lua_pop(L, 1);
    return load_sandboxed(L, text, chunk_name);
}

// Pushes the strings' metatable (nil when none) and takes it off them: a data text must not
// reach string methods, whose single calls (a huge rep, a backtracking find) no hook stops.
void take_string_metatable(lua_State* L) {
    lua_pushliteral(L, "");
    if (!lua_getmetatable(L, -1)) lua_pushnil(L);
    lua_pushnil(L);
    lua_setmetatable(L, -3);
    lua_remove(L, -2);
}

// Gives the strings back the metatable at `index`, and removes it from the stack.
void give_string_metatable(lua_State* L, int index) {
    index = lua_absindex(L, index);
    lua_pushliteral(L, "");
    lua_pushvalue(L, index);
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
    lua_remove(L, index);
}

// Runs the chunk on top of `L` on a thread of its own, which carries the limit hook (the
// caller's thread keeps its own hook). Leaves the first result or the error on `L`.
int run_limited(lua_State* L) {
    lua_State* thread = lua_newthread(L);
    lua_insert(L, -2);
    lua_xmove(L, thread, 1);
    lua_sethook(thread, instruction_limit_hook, LUA_MASKCOUNT, data_instruction_limit);
    int results = 0;
    int status = lua_resume(thread, L, 0, &results);
    if (status == LUA_YIELD) {
        lua_pushliteral(thread, "数据求值不能挂起");
        status = LUA_ERRRUN;
        results = 1;
    }
    if (status == LUA_OK) {
        if (results == 0) lua_pushnil(thread);
        if (results > 1) lua_pop(thread, results - 1);  // the first result is the lowest
    }
    lua_xmove(thread, L, 1);
    lua_remove(L, -2);  // the thread
    return status;
}

}  // namespace

std::string integer_text(lua_Integer value) {
    // Lua reads the smallest integer's digits as a float: its negation overflows.
    if (value == LUA_MININTEGER) return std::to_string(LUA_MININTEGER + 1) + " - 1";
    return std::to_string(value);
}

std::string number_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                            std::chars_format::fixed);
    if (error != std::errc{}) return std::to_string(value);
    return std::string(buffer, end);
}

PrettyForm pretty_form(lua_State* L, int index, RepeatedTable repeated) {
    return PrettyWriter(L, repeated).take(index);
}

std::string pretty_text(lua_State* L, int index, RepeatedTable repeated) {
    return pretty_form(L, index, repeated).text;
}

std::string display_text(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TSTRING) return expand_escapes(utf8_lossy(lua_bytes(L, index)));
    return pretty_text(L, index);
}

orvane::Result<void, ScriptError> evaluate_data_text(lua_State* L, std::string_view text,
                                                     const char* chunk_name) {
    if (!lua_checkstack(L, 6)) return orvane::fail(ScriptError{script_error::StackError{}});
    MemoryCapScope cap(L, data_memory_cap);
    if (const int status = load_data_chunk(L, text, chunk_name); status != LUA_OK) {
        ScriptError error = load_error(L, status);
        lua_pop(L, 1);
        return orvane::fail(std::move(error));
    }
    take_string_metatable(L);
    lua_insert(L, -2);
    const int status = run_limited(L);
    give_string_metatable(L, -2);
    if (status != LUA_OK) {
        ScriptError error = run_error(L, status);
        lua_pop(L, 1);
        return orvane::fail(std::move(error));
    }
    return {};
}

orvane::Result<void, ScriptError> compile_function_text(lua_State* L, std::string_view text,
                                                        const char* chunk_name) {
    if (const int status = luaL_loadbufferx(L, text.data(), text.size(), chunk_name, "t");
        status != LUA_OK) {
        ScriptError error = load_error(L, status);
        lua_pop(L, 1);
        return orvane::fail(std::move(error));
    }
    return {};
}

DataLuaState::DataLuaState() : state_(luaL_newstate()) {
    if (!state_) throw std::bad_alloc();
}

DataLuaState::~DataLuaState() { lua_close(state_); }

}  // namespace dov
