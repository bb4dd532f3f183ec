// The error path of the scripts, as the 3.2 interpreter has it: an error is handed, where it
// happens, to the global _ERRORMESSAGE; the default one writes "lua error: ..." with the place of
// the error and its callers through the global _ALERT, which writes one line to the debug log.
// An error outside every protected call is reported the same way, then logged as unrecoverable
// and thrown as CScriptError.
#include <cstring>
#include <exception>

#include "engine/platform/DebugLog.h"
#include "game/script/LuaChunk32.h"
#include "game/script/LuaRuntime.h"
#include "lua32/Compiler.h"

namespace lua32 {

namespace {

char kErrorHandlerKey;
constexpr int kMaxFrames = 12;
constexpr const char* kUnrecoverable = "throw ( 0 ). Unable to recover.";

// 5.1's errors of indexing and calling, raised where the C interface or a built-in hands a value to
// 5.1, in the language's wording.
std::string Rewrite(const std::string& message) {
    if (message.compare(0, 17, "attempt to index ") == 0)
        return "indexed expression not a table";
    if (message.compare(0, 16, "attempt to call ") == 0)
        return "call expression not a function";
    if (message == "table index is nil")
        return "unexpected type to index table";
    return message;
}

// The error handler of every protected call: reports the error where it happens.
int ErrorHandler(lua_State* L) {
    int type = lua_type(L, 1);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) {
        lua_settop(L, 1); // no message: an error reported already, or error() without one
        return 1;
    }
    std::size_t n = 0;
    const char* s = ToText(L, 1, &n);
    std::string message = Rewrite(std::string(s, n));
    ReportError(L, message);
    lua_pushlstring(L, message.data(), message.size());
    return 1;
}

// " (file `x' at line 3; called from file `y' at line 9)" for the 3.2 activations on the stack.
// A machine is one C level of the 5.1 stack for all the activations it runs; their lines are those
// of their last SETLINE, or of compiled source's table of lines (none for a chunk without debug
// information).
std::string Where(lua_State* L) {
    std::string out;
    int shown = 0;
    int machines = 0;
    bool full = false;
    auto show = [&](const std::string& source, int line) {
        if (line <= 0 || full)
            return;
        if (shown == kMaxFrames) {
            out += "; ...";
            full = true;
            return;
        }
        out += shown ? "; called from " : " (";
        out += ScriptChunkId(source) + " at line " + std::to_string(line);
        ++shown;
    };
    lua_Debug ar;
    for (int level = 1; !full && lua_getstack(L, level, &ar); ++level) {
        if (!lua_getinfo(L, "f", &ar))
            continue;
        bool machine = IsFunction32(L, -1);
        Pop(L, 1);
        if (machine) // the C functions between name no place
            for (const ChunkPlace& place : RunningChunkPlaces(machines++))
                show(place.source, place.line);
    }
    if (shown)
        out += ")";
    return out;
}

int BuiltinErrorMessage(lua_State* L) {
    std::size_t n = 0;
    const char* s = ToText(L, 1, &n);
    if (!s) // the reports always give a text: only a script calls it without one
        ArgError(L, 1, "_ERRORMESSAGE", "string expected");
    std::string line = "lua error: " + std::string(s, n) + Where(L) + "\n";
    lua_pushstring(L, "_ALERT");
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_type(L, -1) != LUA_TFUNCTION)
        return 0;
    lua_pushlstring(L, line.data(), line.size());
    lua_call(L, 1, 0);
    return 0;
}

int BuiltinAlert(lua_State* L) {
    std::size_t n = 0;
    const char* s = ToText(L, 1, &n);
    if (!s)
        ArgError(L, 1, "_ALERT", "string expected");
    std::string text(s, n);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    DebugLogWrite(text.c_str());
    return 0;
}

int Panic(lua_State* L) {
    const char* s = lua_tostring(L, -1);
    Unrecoverable(s ? s : "");
}

} // namespace

Runtime gRuntime;

void OpenErrors(lua_State* L) {
    lua_atpanic(L, Panic);
    lua_pushlightuserdata(L, &kErrorHandlerKey);
    lua_pushcclosure(L, ErrorHandler, 0);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_pushcclosure(L, BuiltinErrorMessage, 0);
    lua_setfield(L, LUA_GLOBALSINDEX, "_ERRORMESSAGE");
    lua_pushcclosure(L, BuiltinAlert, 0);
    lua_setfield(L, LUA_GLOBALSINDEX, "_ALERT");
}

void PushErrorHandler(lua_State* L) {
    lua_pushlightuserdata(L, &kErrorHandlerKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
}

void Raise(lua_State* L, const std::string& message) {
    lua_pushlstring(L, message.data(), message.size());
    lua_error(L);
    std::terminate(); // lua_error does not return
}

void RaiseSilent(lua_State* L) {
    lua_pushnil(L);
    lua_error(L);
    std::terminate();
}

void ArgError(lua_State* L, int arg, const char* function, const char* problem) {
    Raise(L, "bad argument #" + std::to_string(arg) + " to function `" + function + "' (" + problem + ")");
}

void ReportError(lua_State* L, const std::string& message) {
    Runtime& rt = Rt();
    if (rt.reporting)
        return;
    if (!lua_checkstack(L, 4)) {
        DebugLogWrite(("lua error: " + message).c_str());
        return;
    }
    rt.reporting = true;
    lua_pushstring(L, "_ERRORMESSAGE");
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_type(L, -1) == LUA_TFUNCTION) {
        lua_pushlstring(L, message.data(), message.size());
        ++rt.depth;
        int status = lua_pcall(L, 1, 0, 0);
        --rt.depth;
        if (status != 0) {
            Pop(L, 1);
            DebugLogWrite(("lua error: " + message).c_str()); // the report failed: keep the error
        }
    } else {
        Pop(L, 1);
    }
    rt.reporting = false;
}

void Unrecoverable(const std::string& message) {
    DebugLogWrite(kUnrecoverable);
    throw CScriptError(message);
}

void ApiError(const std::string& message) {
    lua_State* L = Rt().L;
    if (L && Rt().depth > 0)
        Raise(L, message);
    if (L)
        ReportError(L, message);
    Unrecoverable(message);
}

int RunProtected(lua_State* L, int nargs, int nresults, std::string* message) {
    Runtime& rt = Rt();
    if (rt.depth >= kMaxProtectedDepth)
        Raise(L, "stack overflow");
    int function = lua_gettop(L) - nargs;
    MakeCallable(L, function);
    PushErrorHandler(L);
    lua_insert(L, function);
    ++rt.depth;
    int status = lua_pcall(L, nargs, nresults, function);
    --rt.depth;
    lua_remove(L, function);
    if (status == 0)
        return 0;
    const char* s = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
    std::string text = s ? s : "";
    // Errors the handler never saw: memory, and errors inside the handling itself.
    if (status == LUA_ERRMEM || status == LUA_ERRERR)
        DebugLogWrite(("lua error: " + text).c_str());
    if (message)
        *message = text;
    Pop(L, 1);
    return status;
}

void RunOp(lua_State* L, lua_CFunction op, int nargs, int nresults) {
    lua_pushcclosure(L, op, 0);
    lua_insert(L, -(nargs + 1));
    if (Rt().depth > 0) {
        lua_call(L, nargs, nresults);
        return;
    }
    std::string message;
    if (RunProtected(L, nargs, nresults, &message) != 0)
        Unrecoverable(message);
}

} // namespace lua32
