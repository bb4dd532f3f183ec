// Loading chunks: precompiled ones undumped, source compiled to the chunk the 3.2 compiler would
// make of it; both run on the machine (LuaVm32.cpp). Beside them, what the machine and the
// built-ins share about tag methods: the events some tag has a method for, and plain tables called
// through the "function" method of every table.
#include "game/script/LuaChunk32.h"
#include "game/script/LuaRuntime.h"
#include "lua32/Compiler.h"

namespace lua32 {

namespace {

// The method (upvalue 1) called with the value (upvalue 2) before the arguments.
int CallThrough(lua_State* L) {
    int n = lua_gettop(L);
    lua_checkstack(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_insert(L, 2);
    MakeCallable(L, 1); // the method may be such a table in turn
    lua_call(L, n + 1, LUA_MULTRET);
    return lua_gettop(L);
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
    int tag = CalledThroughTableMethod(L, idx);
    if (tag == 0)
        return;
    idx = idx < 0 ? lua_gettop(L) + 1 + idx : idx;
    lua_checkstack(L, 3);
    PushTagMethod(L, tag, kEventFunction);
    lua_pushvalue(L, idx);
    lua_pushcclosure(L, CallThrough, 2);
    lua_replace(L, idx);
}

unsigned gEventsWithMethods = 0;

void UpdateRoutingFlags(lua_State*) {
    gEventsWithMethods = 0;
    for (unsigned mask : Rt().methodMasks)
        gEventsWithMethods |= mask;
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
