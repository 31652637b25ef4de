#include "script_runner/lua_patterns.hpp"

#include <cctype>
#include <cstddef>
#include <cstring>

namespace dov {
namespace {

// Everything here is C-style on purpose: the hook and Lua's errors leave these frames with a
// long jump, so no frame may hold an object with a destructor.

constexpr int max_captures = 32;
constexpr int max_match_depth = 200;
constexpr std::ptrdiff_t unfinished = -1;
constexpr std::ptrdiff_t position = -2;
constexpr char escape = '%';
constexpr char specials[] = "^$*+?.([%-";

int uchar(char c) { return static_cast<unsigned char>(c); }

struct Capture {
    const char* start;
    std::ptrdiff_t length;  // or `unfinished`, or `position`
};

struct Matcher {
    lua_State* L;
    const char* subject;
    const char* subject_end;
    const char* pattern_end;
    int depth_left;
    int level;  // captures opened
    lua_Hook hook;  // null: nothing to count for
    int step_budget;
    std::ptrdiff_t steps_left;
    Capture captures[max_captures];
};

// The count hook of the thread that calls, and its count, are the matcher's step budget.
void follow_hook(Matcher& m, lua_State* L) {
    m.L = L;
    m.hook = (lua_gethookmask(L) & LUA_MASKCOUNT) ? lua_gethook(L) : nullptr;
    m.step_budget = lua_gethookcount(L);
    if (m.step_budget <= 0) m.hook = nullptr;
    m.steps_left = m.step_budget;
}

void start_matcher(Matcher& m, lua_State* L, const char* subject, std::size_t subject_length,
                   const char* pattern_end) {
    m.subject = subject;
    m.subject_end = subject + subject_length;
    m.pattern_end = pattern_end;
    follow_hook(m, L);
}

void reset(Matcher& m) {
    m.level = 0;
    m.depth_left = max_match_depth;
}

// `work`: the characters of the pattern looked at, so a long set counts for its length. The hook
// may wait (a paused script) or raise (a stopped one).
void step(Matcher& m, std::ptrdiff_t work = 1) {
    if (!m.hook) return;
    m.steps_left -= work;
    if (m.steps_left > 0) return;
    m.steps_left = m.step_budget;
    lua_Debug event{};
    event.event = LUA_HOOKCOUNT;
    m.hook(m.L, &event);
}

// ---- single characters ------------------------------------------------------------------------

// The end of the character class at `p`: one character, an escape and its character, or a set.
const char* class_end(const Matcher& m, const char* p) {
    const char first = *p++;
    if (first == escape) {
        if (p == m.pattern_end) luaL_error(m.L, "malformed pattern (ends with '%%')");
        return p + 1;
    }
    if (first != '[') return p;
    if (p < m.pattern_end && *p == '^') ++p;
    for (bool first_in_set = true;; first_in_set = false) {  // a leading ']' is itself
        if (p == m.pattern_end) luaL_error(m.L, "malformed pattern (missing ']')");
        if (*p == ']' && !first_in_set) return p + 1;
        if (*p++ == escape) {
            if (p == m.pattern_end) luaL_error(m.L, "malformed pattern (missing ']')");
            ++p;
        }
    }
}

bool class_matches(int c, int letter) {
    bool found = false;
    switch (std::tolower(letter)) {
        case 'a': found = std::isalpha(c); break;
        case 'c': found = std::iscntrl(c); break;
        case 'd': found = std::isdigit(c); break;
        case 'g': found = std::isgraph(c); break;
        case 'l': found = std::islower(c); break;
        case 'p': found = std::ispunct(c); break;
        case 's': found = std::isspace(c); break;
        case 'u': found = std::isupper(c); break;
        case 'w': found = std::isalnum(c); break;
        case 'x': found = std::isxdigit(c); break;
        case 'z': found = c == 0; break;  // the old form of "\0", still met in scripts
        default: return letter == c;
    }
    return std::isupper(letter) ? !found : found;
}

// `p` is at the set's '[', `last` at its closing ']'.
bool set_matches(int c, const char* p, const char* last) {
    bool inside = true;
    if (*++p == '^') {
        inside = false;
        ++p;
    }
    for (; p < last; ++p) {
        if (*p == escape) {
            ++p;
            if (class_matches(c, uchar(*p))) return inside;
        } else if (p[1] == '-' && p + 2 < last) {
            if (uchar(p[0]) <= c && c <= uchar(p[2])) return inside;
            p += 2;
        } else if (uchar(*p) == c) {
            return inside;
        }
    }
    return !inside;
}

bool single_match(const Matcher& m, const char* s, const char* p, const char* ep) {
    if (s >= m.subject_end) return false;
    const int c = uchar(*s);
    switch (*p) {
        case '.': return true;
        case escape: return class_matches(c, uchar(p[1]));
        case '[': return set_matches(c, p, ep - 1);
        default: return uchar(*p) == c;
    }
}

// ---- the matcher ------------------------------------------------------------------------------

const char* match(Matcher& m, const char* s, const char* p);

const char* match_balance(Matcher& m, const char* s, const char* p) {
    if (p + 1 >= m.pattern_end) luaL_error(m.L, "malformed pattern (missing arguments to '%%b')");
    if (s >= m.subject_end || *s != p[0]) return nullptr;
    const char open = p[0];
    const char close = p[1];
    int depth = 1;
    while (++s < m.subject_end) {
        step(m);
        if (*s == close) {
            if (--depth == 0) return s + 1;
        } else if (*s == open) {
            ++depth;
        }
    }
    return nullptr;
}

const char* match_frontier(Matcher& m, const char* s, const char* p) {
    if (p >= m.pattern_end || *p != '[') luaL_error(m.L, "missing '[' after '%%f' in pattern");
    const char* ep = class_end(m, p);
    step(m, 2 * (ep - p));  // the set was read, then looked through twice
    const int before = s == m.subject ? 0 : uchar(s[-1]);
    const int at = s < m.subject_end ? uchar(*s) : 0;
    if (!set_matches(before, p, ep - 1) && set_matches(at, p, ep - 1)) return ep;
    return nullptr;
}

int capture_index(const Matcher& m, int digit) {
    const int index = digit - '1';
    if (index < 0 || index >= m.level || m.captures[index].length == unfinished) {
        return luaL_error(m.L, "invalid capture index %%%d", index + 1);
    }
    return index;
}

const char* match_capture(const Matcher& m, const char* s, int digit) {
    const Capture& capture = m.captures[capture_index(m, digit)];
    if (capture.length < 0 || m.subject_end - s < capture.length) return nullptr;
    if (std::memcmp(capture.start, s, static_cast<std::size_t>(capture.length)) != 0) return nullptr;
    return s + capture.length;
}

// Longest first: as many repetitions as match, then fewer until the rest matches.
const char* max_expand(Matcher& m, const char* s, const char* p, const char* ep) {
    std::ptrdiff_t count = 0;
    while (single_match(m, s + count, p, ep)) {
        step(m, ep - p);
        ++count;
    }
    for (; count >= 0; --count) {
        if (const char* end = match(m, s + count, ep + 1)) return end;
    }
    return nullptr;
}

const char* min_expand(Matcher& m, const char* s, const char* p, const char* ep) {
    for (;; ++s) {
        if (const char* end = match(m, s, ep + 1)) return end;
        step(m, ep - p);
        if (!single_match(m, s, p, ep)) return nullptr;
    }
}

const char* start_capture(Matcher& m, const char* s, const char* p, std::ptrdiff_t kind) {
    if (m.level >= max_captures) luaL_error(m.L, "too many captures");
    m.captures[m.level] = {s, kind};
    ++m.level;
    const char* end = match(m, s, p);
    if (!end) --m.level;
    return end;
}

int innermost_open_capture(const Matcher& m) {
    for (int level = m.level - 1; level >= 0; --level) {
        if (m.captures[level].length == unfinished) return level;
    }
    return luaL_error(m.L, "invalid pattern capture");
}

const char* end_capture(Matcher& m, const char* s, const char* p) {
    const int level = innermost_open_capture(m);
    m.captures[level].length = s - m.captures[level].start;
    const char* end = match(m, s, p);
    if (!end) m.captures[level].length = unfinished;
    return end;
}

const char* match_here(Matcher& m, const char* s, const char* p) {
    for (;;) {
        step(m);
        if (p == m.pattern_end) return s;
        switch (*p) {
            case '(':
                if (p + 1 < m.pattern_end && p[1] == ')') return start_capture(m, s, p + 2, position);
                return start_capture(m, s, p + 1, unfinished);
            case ')': return end_capture(m, s, p + 1);
            case '$':
                if (p + 1 == m.pattern_end) return s == m.subject_end ? s : nullptr;
                break;
            case escape:
                if (p + 1 == m.pattern_end) break;
                if (p[1] == 'b') {
                    s = match_balance(m, s, p + 2);
                    if (!s) return nullptr;
                    p += 4;
                    continue;
                }
                if (p[1] == 'f') {
                    p = match_frontier(m, s, p + 2);
                    if (!p) return nullptr;
                    continue;
                }
                if (std::isdigit(uchar(p[1]))) {
                    s = match_capture(m, s, uchar(p[1]));
                    if (!s) return nullptr;
                    p += 2;
                    continue;
                }
                break;
            default: break;
        }
        const char* ep = class_end(m, p);
        step(m, 2 * (ep - p));  // the class was read, then looked through
        const char suffix = ep < m.pattern_end ? *ep : '\0';
        if (!single_match(m, s, p, ep)) {
            if (suffix != '*' && suffix != '?' && suffix != '-') return nullptr;
            p = ep + 1;
            continue;
        }
        switch (suffix) {
            case '?':
                if (const char* end = match(m, s + 1, ep + 1)) return end;
                p = ep + 1;
                continue;
            case '+': return max_expand(m, s + 1, p, ep);
            case '*': return max_expand(m, s, p, ep);
            case '-': return min_expand(m, s, p, ep);
            default:
                ++s;
                p = ep;
        }
    }
}

// Where the pattern at `p` matches from `s` on; null when it does not.
const char* match(Matcher& m, const char* s, const char* p) {
    if (m.depth_left-- == 0) luaL_error(m.L, "pattern too complex");
    const char* end = match_here(m, s, p);
    ++m.depth_left;
    return end;
}

// ---- results ----------------------------------------------------------------------------------

// Capture `index`; without captures, index 0 is the whole match [s, e).
void push_capture(const Matcher& m, int index, const char* s, const char* e) {
    if (index >= m.level) {
        if (index != 0) luaL_error(m.L, "invalid capture index %%%d", index + 1);
        lua_pushlstring(m.L, s, static_cast<std::size_t>(e - s));
        return;
    }
    const Capture& capture = m.captures[index];
    if (capture.length == unfinished) luaL_error(m.L, "unfinished capture");
    if (capture.length == position) {
        lua_pushinteger(m.L, capture.start - m.subject + 1);
    } else {
        lua_pushlstring(m.L, capture.start, static_cast<std::size_t>(capture.length));
    }
}

// Every capture, or the whole match when there are none and `s` is given.
int push_captures(const Matcher& m, const char* s, const char* e) {
    const int count = m.level == 0 && s ? 1 : m.level;
    luaL_checkstack(m.L, count, "too many captures");
    for (int i = 0; i < count; ++i) push_capture(m, i, s, e);
    return count;
}

// A 1-based start position: negative counts from the end, anything before the start is 1.
lua_Integer start_position(lua_Integer position_asked, std::size_t length) {
    const auto size = static_cast<lua_Integer>(length);
    if (position_asked > 0) return position_asked;
    if (position_asked == 0 || position_asked < -size) return 1;
    return size + position_asked + 1;
}

bool has_specials(const char* p, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (std::memchr(specials, p[i], sizeof specials - 1)) return true;
    }
    return false;
}

// Plain text is looked for in linear time, so it needs no steps.
int find_plain(lua_State* L, const char* s, std::size_t length, lua_Integer init, const char* p,
               std::size_t pattern_length) {
    const auto from = static_cast<std::size_t>(init - 1);
    const auto* found = static_cast<const char*>(memmem(s + from, length - from, p, pattern_length));
    if (!found) {
        luaL_pushfail(L);
        return 1;
    }
    lua_pushinteger(L, found - s + 1);
    lua_pushinteger(L, found - s + static_cast<lua_Integer>(pattern_length));
    return 2;
}

int find_or_match(lua_State* L, bool find) {
    std::size_t length = 0;
    std::size_t pattern_length = 0;
    const char* s = luaL_checklstring(L, 1, &length);
    const char* p = luaL_checklstring(L, 2, &pattern_length);
    const lua_Integer init = start_position(luaL_optinteger(L, 3, 1), length);
    if (init > static_cast<lua_Integer>(length) + 1) {
        luaL_pushfail(L);
        return 1;
    }
    if (find && (lua_toboolean(L, 4) || !has_specials(p, pattern_length))) {
        return find_plain(L, s, length, init, p, pattern_length);
    }
    const char* pattern_end = p + pattern_length;
    const bool anchored = pattern_length > 0 && *p == '^';
    if (anchored) ++p;
    Matcher m{};
    start_matcher(m, L, s, length, pattern_end);
    const char* from = s + init - 1;
    do {
        reset(m);
        if (const char* end = match(m, from, p)) {
            if (!find) return push_captures(m, from, end);
            lua_pushinteger(L, from - s + 1);
            lua_pushinteger(L, end - s);
            return push_captures(m, nullptr, nullptr) + 2;
        }
    } while (from++ < m.subject_end && !anchored);
    luaL_pushfail(L);
    return 1;
}

int string_find(lua_State* L) { return find_or_match(L, true); }
int string_match(lua_State* L) { return find_or_match(L, false); }

// A gmatch iterator's state; its subject and pattern are upvalues 1 and 2 of the iterator, which
// keep the texts these pointers reach.
struct GmatchState {
    const char* pattern;
    std::ptrdiff_t from;
    std::ptrdiff_t last_end;  // -1 before the first match
    Matcher m;
};

int gmatch_next(lua_State* L) {
    auto* state = static_cast<GmatchState*>(lua_touserdata(L, lua_upvalueindex(3)));
    Matcher& m = state->m;
    follow_hook(m, L);  // the iterator may be called from another thread
    for (std::ptrdiff_t from = state->from; from <= m.subject_end - m.subject; ++from) {
        reset(m);
        const char* end = match(m, m.subject + from, state->pattern);
        if (end && end - m.subject != state->last_end) {
            state->from = state->last_end = end - m.subject;
            return push_captures(m, m.subject + from, end);
        }
    }
    return 0;
}

int string_gmatch(lua_State* L) {
    std::size_t length = 0;
    std::size_t pattern_length = 0;
    const char* s = luaL_checklstring(L, 1, &length);
    const char* p = luaL_checklstring(L, 2, &pattern_length);
    auto init = static_cast<std::size_t>(start_position(luaL_optinteger(L, 3, 1), length) - 1);
    if (init > length) init = length + 1;
    lua_settop(L, 2);
    auto* state = static_cast<GmatchState*>(lua_newuserdatauv(L, sizeof(GmatchState), 0));
    state->pattern = p;
    state->from = static_cast<std::ptrdiff_t>(init);
    state->last_end = -1;
    state->m = Matcher{};
    start_matcher(state->m, L, s, length, p + pattern_length);
    lua_pushcclosure(L, gmatch_next, 3);
    return 1;
}

// The replacement text (argument 3) with its "%" forms put in.
void add_replacement_text(const Matcher& m, luaL_Buffer& b, const char* s, const char* e) {
    lua_State* L = m.L;
    std::size_t length = 0;
    const char* text = lua_tolstring(L, 3, &length);
    const char* text_end = text + length;
    for (const char* p = text; p < text_end; ++p) {
        if (*p != escape) {
            luaL_addchar(&b, *p);
            continue;
        }
        ++p;
        if (p < text_end && *p == escape) {
            luaL_addchar(&b, *p);
        } else if (p < text_end && *p == '0') {
            luaL_addlstring(&b, s, static_cast<std::size_t>(e - s));
        } else if (p < text_end && std::isdigit(uchar(*p))) {
            push_capture(m, *p - '1', s, e);
            luaL_tolstring(L, -1, nullptr);
            lua_remove(L, -2);
            luaL_addvalue(&b);
        } else {
            luaL_error(L, "invalid use of '%c' in replacement string", escape);
        }
    }
}

// Adds what replaces the match [s, e): false or nil from a table or function keeps the match.
// True when it changed the text.
bool add_replacement(const Matcher& m, luaL_Buffer& b, const char* s, const char* e, int kind) {
    lua_State* L = m.L;
    if (kind == LUA_TFUNCTION) {
        lua_pushvalue(L, 3);
        const int count = push_captures(m, s, e);
        lua_call(L, count, 1);
    } else if (kind == LUA_TTABLE) {
        push_capture(m, 0, s, e);
        lua_gettable(L, 3);
    } else {
        add_replacement_text(m, b, s, e);
        return true;
    }
    if (!lua_toboolean(L, -1)) {
        lua_pop(L, 1);
        luaL_addlstring(&b, s, static_cast<std::size_t>(e - s));
        return false;
    }
    if (!lua_isstring(L, -1)) luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    luaL_addvalue(&b);
    return true;
}

int string_gsub(lua_State* L) {
    std::size_t length = 0;
    std::size_t pattern_length = 0;
    const char* s = luaL_checklstring(L, 1, &length);
    const char* p = luaL_checklstring(L, 2, &pattern_length);
    const int kind = lua_type(L, 3);
    const lua_Integer most = luaL_optinteger(L, 4, static_cast<lua_Integer>(length) + 1);
    luaL_argexpected(L, kind == LUA_TNUMBER || kind == LUA_TSTRING || kind == LUA_TFUNCTION || kind == LUA_TTABLE,
                     3, "string/function/table");
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    const char* pattern_end = p + pattern_length;
    const bool anchored = pattern_length > 0 && *p == '^';
    if (anchored) ++p;
    Matcher m{};
    start_matcher(m, L, s, length, pattern_end);
    const char* last_end = nullptr;
    lua_Integer count = 0;
    bool changed = false;
    while (count < most) {
        reset(m);
        const char* end = match(m, s, p);
        if (end && end != last_end) {
            ++count;
            changed = add_replacement(m, b, s, end, kind) || changed;
            s = last_end = end;
        } else if (s < m.subject_end) {
            luaL_addchar(&b, *s++);
        } else {
            break;
        }
        if (anchored) break;
    }
    if (changed) {
        luaL_addlstring(&b, s, static_cast<std::size_t>(m.subject_end - s));
        luaL_pushresult(&b);
    } else {
        lua_pushvalue(L, 1);  // nothing replaced: the text given, as Lua's own gsub does
    }
    lua_pushinteger(L, count);
    return 2;
}

}  // namespace

void replace_pattern_functions(lua_State* L) {
    static constexpr luaL_Reg functions[] = {
        {"find", string_find},
        {"match", string_match},
        {"gmatch", string_gmatch},
        {"gsub", string_gsub},
        {nullptr, nullptr},
    };
    luaL_setfuncs(L, functions, 0);
}

}  // namespace dov
