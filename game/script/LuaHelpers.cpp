// The helper functions translated chunks receive (see ScriptTranslator.cpp), and chunk loading.
#include <cstring>

#include "game/script/LuaChunk32.h"
#include "game/script/LuaRuntime.h"
#include "game/script/ScriptNumber.h"
#include "game/script/ScriptTranslator.h"

namespace lua32 {

namespace {

char kHelpersKey;
char kFlagsKey;

double Apply(int event, double a, double b) {
    switch (event) {
    case kEventAdd:
        return a + b;
    case kEventSub:
        return a - b;
    case kEventMul:
        return a * b;
    default:
        return a / b;
    }
}

// The language's last resort for an operator: the method of the first operand's tag, else the
// second's, else the one of tag 0, called with both operands and the event name. `a` and `b`
// are stack indices; the result replaces the value at `a`.
void CallOperatorMethod(lua_State* L, int a, int b, int event, const char* message) {
    lua_checkstack(L, 5);
    PushTagMethod(L, EffectiveTag(L, a), event);
    if (lua_type(L, -1) == LUA_TNIL) {
        Pop(L, 1);
        PushTagMethod(L, EffectiveTag(L, b), event);
    }
    if (lua_type(L, -1) == LUA_TNIL) {
        Pop(L, 1);
        PushTagMethod(L, kTagUserdata, event);
    }
    if (lua_type(L, -1) == LUA_TNIL)
        Raise(L, message);
    lua_pushvalue(L, a);
    lua_pushvalue(L, b);
    lua_pushstring(L, EventName(event));
    CallTagMethod(L, 3, 1);
    lua_replace(L, a);
}

// A text that reads as a number takes its place as the number, as the language converts
// operands before it looks for a method.
bool Coerce(lua_State* L, int idx, double& out) {
    if (!ToNumber(L, idx, out))
        return false;
    lua_pushnumber(L, out);
    lua_replace(L, idx);
    return true;
}

// a op b op c ...: each step rounded to single precision.
int Arithmetic(lua_State* L, int event) {
    int n = lua_gettop(L);
    if (n < 2) {
        lua_settop(L, 2);
        n = 2;
    }
    bool numbers = true;
    for (int i = 1; i <= n && numbers; ++i)
        numbers = lua_type(L, i) == LUA_TNUMBER;
    if (numbers) {
        double acc = lua_tonumber(L, 1);
        for (int i = 2; i <= n; ++i)
            acc = RoundScriptNumber(Apply(event, acc, lua_tonumber(L, i)));
        lua_pushnumber(L, acc);
        return 1;
    }
    lua_checkstack(L, 2);
    lua_pushvalue(L, 1);
    int acc = n + 1;
    for (int i = 2; i <= n; ++i) {
        double a = 0;
        double b = 0;
        // The right operand first: when the left one then fails, a method sees which was a number.
        if (Coerce(L, i, b) && Coerce(L, acc, a)) {
            lua_pushnumber(L, RoundScriptNumber(Apply(event, a, b)));
            lua_replace(L, acc);
        } else {
            CallOperatorMethod(L, acc, i, event, "unexpected type in arithmetic operation");
        }
    }
    return 1;
}

int Add(lua_State* L) {
    return Arithmetic(L, kEventAdd);
}
int Sub(lua_State* L) {
    return Arithmetic(L, kEventSub);
}
int Mul(lua_State* L) {
    return Arithmetic(L, kEventMul);
}
int Div(lua_State* L) {
    return Arithmetic(L, kEventDiv);
}

// `^` has no meaning of its own in the language: only a "pow" method gives it one.
int Pow(lua_State* L) {
    lua_settop(L, 2);
    CallOperatorMethod(L, 1, 2, kEventPow, "undefined operation");
    lua_settop(L, 1);
    return 1;
}

int Unm(lua_State* L) {
    lua_settop(L, 1);
    double a = 0;
    if (lua_type(L, 1) == LUA_TNUMBER) {
        lua_pushnumber(L, -lua_tonumber(L, 1));
        return 1;
    }
    if (Coerce(L, 1, a)) {
        lua_pushnumber(L, -a);
        return 1;
    }
    lua_pushnil(L);
    CallOperatorMethod(L, 1, 2, kEventUnm, "unexpected type in arithmetic operation");
    lua_settop(L, 1);
    return 1;
}

bool IsConcatenable(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    return t == LUA_TSTRING || t == LUA_TNUMBER || (t == LUA_TBOOLEAN && lua_toboolean(L, idx));
}

void AddText(luaL_Buffer& buffer, lua_State* L, int idx) {
    std::size_t n = 0;
    if (lua_type(L, idx) == LUA_TNUMBER) {
        char text[kScriptNumberTextSize];
        n = ScriptNumberToText(lua_tonumber(L, idx), text);
        luaL_addlstring(&buffer, text, n);
        return;
    }
    const char* s = ToText(L, idx, &n);
    luaL_addlstring(&buffer, s, n);
}

// a .. b .. c, numbers written with "%.16g".
int Concat(lua_State* L) {
    int n = lua_gettop(L);
    if (n < 2) {
        lua_settop(L, 2);
        n = 2;
    }
    bool texts = true;
    for (int i = 1; i <= n && texts; ++i)
        texts = IsConcatenable(L, i);
    if (texts) {
        for (int i = 1; i <= n; ++i)
            ToText(L, i, nullptr);
        luaL_Buffer buffer;
        luaL_buffinit(L, &buffer);
        for (int i = 1; i <= n; ++i)
            AddText(buffer, L, i);
        luaL_pushresult(&buffer);
        return 1;
    }
    lua_checkstack(L, 2);
    lua_pushvalue(L, 1);
    int acc = n + 1;
    for (int i = 2; i <= n; ++i) {
        bool left = IsConcatenable(L, acc);
        if (left)
            ToText(L, acc, nullptr);
        bool right = left && IsConcatenable(L, i);
        if (right)
            ToText(L, i, nullptr);
        if (left && right) {
            lua_pushvalue(L, acc);
            lua_pushvalue(L, i);
            lua_concat(L, 2); // two texts: 5.1's own concatenation is exact here
            lua_replace(L, acc);
        } else {
            CallOperatorMethod(L, acc, i, kEventConcat, "unexpected type for concatenation");
        }
    }
    return 1;
}

int Ret(lua_State* L) {
    return lua_gettop(L);
}

int Pack(lua_State* L) {
    int n = lua_gettop(L);
    lua_createtable(L, n, 1);
    lua_pushnumber(L, n);
    lua_setfield(L, -2, "n");
    for (int i = 1; i <= n; ++i) {
        lua_pushvalue(L, i);
        Normalize(L, -1);
        lua_rawseti(L, -2, i);
    }
    return 1;
}

// The constructor {list...; [k] = v...}: the keyed fields are stored after the list.
int Table(lua_State* L) {
    lua_settop(L, 2);
    lua_pushnil(L);
    while (lua_next(L, 2)) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, 1);
    }
    lua_settop(L, 1);
    return 1;
}

// Two numbers compare through their difference in single precision: unordered ones are greater.
template <int Event>
int Order(lua_State* L) {
    if (lua_type(L, 1) == LUA_TNUMBER && lua_type(L, 2) == LUA_TNUMBER) {
        float d = static_cast<float>(lua_tonumber(L, 1)) - static_cast<float>(lua_tonumber(L, 2));
        bool less = d < 0;
        bool equal = d == 0;
        bool result = Event == kEventLt   ? less
                      : Event == kEventLe ? less || equal
                      : Event == kEventGt ? !less && !equal
                                          : !less;
        if (result)
            lua_pushnumber(L, 1);
        else
            lua_pushnil(L);
        return 1;
    }
    lua_settop(L, 2);
    OrderValues(L, Event);
    return 1;
}

// t k on top -> t[k] as the dialect reads it. A plain table (no tag, so no metatable) is read
// raw, unless "index" is set for every table and the value is nil.
void GetRouted(lua_State* L) {
    int t = lua_gettop(L) - 1;
    if (lua_type(L, t) == LUA_TTABLE && !lua_getmetatable(L, t)) {
        lua_pushvalue(L, t + 1);
        lua_rawget(L, t);
        bool nilKey = lua_type(L, t + 1) == LUA_TNIL; // an error, left to the machine's read
        if (lua_type(L, -1) != LUA_TNIL || (!nilKey && !HasTagMethod(kTagTable, kEventIndex))) {
            lua_replace(L, t);
            lua_settop(L, t);
            return;
        }
        lua_settop(L, t + 1);
    } else if (lua_type(L, t) == LUA_TTABLE) {
        lua_settop(L, t + 1); // the metatable pushed by lua_getmetatable
    }
    GetTableValue(L);
}

int Get(lua_State* L) {
    lua_settop(L, 2);
    GetRouted(L);
    return 1;
}

// A routing flag: 1, a method that a metatable cannot express applies to table reads; 3, plain
// tables are callable; 4, flag 1 or any "getglobal", "index" or "gettable" method.
bool FlagSet(lua_State* L, int flag) {
    lua_pushlightuserdata(L, &kFlagsKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_rawgeti(L, -1, flag);
    bool routed = lua_toboolean(L, -1) != 0;
    Pop(L, 2);
    return routed;
}

bool TableReadsRouted(lua_State* L) {
    return FlagSet(L, 1);
}

int CallThrough(lua_State* L);

// obj[key](obj, ...), the method looked up as the dialect reads tables.
int Self(lua_State* L) {
    int n = lua_gettop(L);
    lua_checkstack(L, n + 2);
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    if (TableReadsRouted(L))
        GetRouted(L);
    else
        lua_gettable(L, -2);
    if (lua_gettop(L) > n + 1)
        lua_remove(L, n + 1);
    MakeCallable(L, -1);
    lua_pushvalue(L, 1);
    for (int i = 3; i <= n; ++i)
        lua_pushvalue(L, i);
    lua_call(L, n - 1, LUA_MULTRET);
    return lua_gettop(L) - n;
}

// The stand-in's method (upvalue 1) called with the object (upvalue 2) in the stand-in's place.
int MethodDispatch(lua_State* L) {
    int n = lua_gettop(L);
    lua_checkstack(L, 2);
    lua_pushvalue(L, lua_upvalueindex(2));
    if (n > 0)
        lua_replace(L, 1);
    else
        n = 1;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, n, LUA_MULTRET);
    return lua_gettop(L);
}

// obj:key(...) reads its method natively; while table reads are routed, _q_mobj(obj, key) looks
// it up as the dialect does, once, before the arguments are evaluated, and hands out a stand-in
// whose `key` calls that method with obj.
int MethodObject(lua_State* L) {
    lua_settop(L, 2);
    if (!TableReadsRouted(L) && !FlagSet(L, 3)) {
        lua_settop(L, 1);
        return 1;
    }
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    GetRouted(L); // 3: the method
    MakeCallable(L, 3);
    lua_createtable(L, 0, 1);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_pushvalue(L, 1);
    lua_pushcclosure(L, MethodDispatch, 2);
    lua_rawset(L, -3);
    return 1;
}

// t[nil] read natively: the key of a table must not be nil. Any other value goes on to its own read,
// where a "gettable" method receives the nil.
int NilKey(lua_State* L) {
    if (lua_type(L, 1) == LUA_TTABLE)
        Raise(L, "unexpected type to index table");
    lua_pushnil(L);
    return 1;
}

// The method (upvalue 1) called with the value (upvalue 2) before the arguments.
int CallThrough(lua_State* L) {
    int n = lua_gettop(L);
    lua_checkstack(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_insert(L, 2);
    lua_call(L, n + 1, LUA_MULTRET);
    return lua_gettop(L);
}

// nil called with the stand-in's arguments: its "function" method, or the error.
int CallNil(lua_State* L) {
    lua_pushnil(L);
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// What a call in code calls; never nil, so that the code need not read the callee again.
int Callable(lua_State* L) {
    lua_settop(L, 1);
    if (lua_type(L, 1) == LUA_TNIL) {
        lua_pushcclosure(L, CallNil, 0);
        return 1;
    }
    MakeCallable(L, 1);
    return 1;
}

int Set(lua_State* L) {
    lua_settop(L, 3);
    if (lua_type(L, 1) == LUA_TTABLE && lua_type(L, 2) != LUA_TNIL && !lua_getmetatable(L, 1)) {
        Normalize(L, 3);
        lua_rawset(L, 1);
        return 0;
    }
    lua_settop(L, 3);
    SetTableValue(L, 1, 2, 3);
    return 0;
}

bool IsGlobalDefined(lua_State* L, const std::string& name) {
    lua_pushlstring(L, name.data(), name.size());
    lua_rawget(L, LUA_GLOBALSINDEX);
    bool defined = !IsNil(L, -1);
    Pop(L, 1);
    return defined;
}

} // namespace

void MakeCallable(lua_State* L, int idx) {
    if (!CalledThroughTableMethod(L, idx))
        return;
    idx = idx < 0 ? lua_gettop(L) + 1 + idx : idx;
    lua_checkstack(L, 3);
    PushTagMethod(L, kTagTable, kEventFunction);
    lua_pushvalue(L, idx);
    lua_pushcclosure(L, CallThrough, 2);
    lua_replace(L, idx);
}

void OpenHelpers(lua_State* L) {
    gEventsWithMethods = 0; // a new state has no methods
    ForgetRememberedTags();
    static const lua_CFunction kHelpers[] = {Add,
                                             Sub,
                                             Mul,
                                             Div,
                                             Pow,
                                             Unm,
                                             Concat,
                                             Ret,
                                             Self,
                                             Pack,
                                             Table,
                                             Order<kEventLt>,
                                             Order<kEventLe>,
                                             Order<kEventGt>,
                                             Order<kEventGe>,
                                             Get,
                                             Set,
                                             MethodObject,
                                             NilKey,
                                             Callable};
    static_assert(sizeof(kHelpers) / sizeof(kHelpers[0]) == kScriptChunkArgumentCount - 2,
                  "one helper for every chunk argument between the globals and the flags");
    lua_pushlightuserdata(L, &kHelpersKey);
    lua_createtable(L, kScriptChunkArgumentCount, 0);
    int i = 0;
    for (lua_CFunction f : kHelpers) {
        lua_pushcclosure(L, f, 0);
        lua_rawseti(L, -2, ++i);
    }
    lua_createtable(L, 4, 0); // the flags, none set
    lua_pushlightuserdata(L, &kFlagsKey);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_rawseti(L, -2, ++i);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

unsigned gEventsWithMethods = 0;

void UpdateRoutingFlags(lua_State* L) {
    const std::vector<unsigned>& masks = Rt().methodMasks;
    gEventsWithMethods = 0;
    for (unsigned mask : masks)
        gEventsWithMethods |= mask;
    const unsigned tableEvents = 1u << kEventGettable | 1u << kEventSettable;
    const unsigned orderEvents = 1u << kEventLt | 1u << kEventLe | 1u << kEventGt | 1u << kEventGe;
    const unsigned readEvents = 1u << kEventGetglobal | 1u << kEventIndex | 1u << kEventGettable;
    bool tables = HasTagMethod(kTagTable, kEventIndex);
    bool order = false;
    bool reads = false;
    for (std::size_t i = 0; i < masks.size(); ++i) {
        tables = tables || (IsUserTag(-static_cast<int>(i)) && (masks[i] & tableEvents) != 0);
        order = order || (masks[i] & orderEvents) != 0;
        reads = reads || (masks[i] & readEvents) != 0;
    }
    lua_pushlightuserdata(L, &kFlagsKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_type(L, -1) != LUA_TTABLE) {
        Pop(L, 1);
        return;
    }
    lua_pushboolean(L, tables);
    lua_rawseti(L, -2, 1);
    lua_pushboolean(L, order);
    lua_rawseti(L, -2, 2);
    lua_pushboolean(L, HasTagMethod(kTagTable, kEventFunction));
    lua_rawseti(L, -2, 3);
    lua_pushboolean(L, tables || reads);
    lua_rawseti(L, -2, 4);
    Pop(L, 1);
}

void PushChunkArguments(lua_State* L) {
    PushScriptGlobals(L);
    lua_pushlightuserdata(L, &kHelpersKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    int helpers = lua_gettop(L);
    for (int i = 1; i < kScriptChunkArgumentCount; ++i)
        lua_rawgeti(L, helpers, i);
    lua_remove(L, helpers);
}

int LoadChunk(lua_State* L, const char* buffer, std::size_t size, const char* name) {
    std::string message;
    if (size > 0 && buffer[0] == 27) {
        std::size_t at = 1;
        auto next = [&] { return at < size ? static_cast<unsigned char>(buffer[at++]) : -1; };
        if (UndumpChunk32(L, next, name, message))
            return 0;
        ReportError(L, message);
        return 1;
    }
    // Source is compiled to the chunk the 3.2 compiler would make of it and loads as chunks do.
    Compiled32 compiled;
    auto defined = [L](const std::string& global) { return IsGlobalDefined(L, global); };
    if (!CompileSource32(std::string_view(buffer, size), name, Rt().debug, defined, compiled, message)) {
        ReportError(L, message);
        return 1;
    }
    const std::string& chunk = compiled.chunk;
    std::size_t at = 1;
    auto next = [&] { return at < chunk.size() ? static_cast<unsigned char>(chunk[at++]) : -1; };
    if (UndumpChunk32(L, next, name, message, &compiled.lines))
        return 0;
    ReportError(L, message);
    return 1;
}

} // namespace lua32

bool ScriptCheckChunk(std::string_view buffer, const std::string& name, std::string& result) {
    using namespace lua32;
    result.clear();
    lua_State* scratch = luaL_newstate();
    if (!scratch) {
        result = "not enough memory";
        return false;
    }
    if (!buffer.empty() && buffer[0] == 27) {
        // Every chunk of the file loads, nothing runs.
        std::size_t at = 0;
        auto next = [&] { return at < buffer.size() ? static_cast<unsigned char>(buffer[at++]) : -1; };
        bool loaded = true;
        for (int first; loaded && (first = next()) != -1;) {
            if (first != 27) {
                result = name + " is not a Lua binary file";
                loaded = false;
            } else {
                loaded = UndumpChunk32(scratch, next, name, result);
                lua_settop(scratch, 0);
            }
        }
        lua_close(scratch);
        return loaded;
    }
    lua_State* L = Rt().L;
    Compiled32 compiled;
    bool debug = Rt().debug;
    auto defined = [L](const std::string& global) { return L && IsGlobalDefined(L, global); };
    if (!CompileSource32(buffer, name, debug, defined, compiled, result)) {
        lua_close(scratch);
        return false;
    }
    std::size_t at = 1;
    auto next = [&] {
        return at < compiled.chunk.size() ? static_cast<unsigned char>(compiled.chunk[at++]) : -1;
    };
    bool loaded = UndumpChunk32(scratch, next, name, result, &compiled.lines);
    lua_close(scratch);
    if (loaded)
        result.clear();
    return loaded;
}
