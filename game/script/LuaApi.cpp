// The 3.2 C interface over the 5.1 stack.
#include "game/script/LuaApi.h"

#include <cstdio>
#include <cstring>

#include "engine/platform/DebugLog.h"
#include "game/script/LuaChunk32.h"
#include "game/script/LuaRuntime.h"
#include "lua32/Number.h"

using namespace lua32;

namespace {

// lua_beginblock compares the number of open blocks with this before it pushes, so 1000 may be
// open at once and the next one is an error.
constexpr std::size_t kMaxBlocks = 1000;

// Null until lua_open has made a state and again after lua_close, so callers test it before they
// touch the stack.
lua_State* State() {
    return Rt().L;
}

// A lua_Object is the absolute index of a stack slot, and the test is only that the slot exists.
// Do not keep an object past the lua_endblock that frees it: once the slot is filled again the old
// number passes here and names another value.
bool Valid(lua_Object o) {
    lua_State* L = State();
    return L && o != LUA_NOOBJECT && static_cast<int>(o) <= lua_gettop(L);
}

int Index(lua_Object o) {
    return static_cast<int>(o);
}

// Lua does not grow its stack on a push, so room is asked for first. The counts include the slots
// that helper calls need beyond the pushed value itself.
void Reserve(int n) {
    if (!lua_checkstack(State(), n))
        ApiError("stack overflow");
}

// Slots above cs.base hold values that were pushed and not yet consumed. With base 5 and n 2 the
// top must be at least 7; otherwise the operation would take objects of the block as its operands.
void CheckCParams(int n) {
    if (lua_gettop(State()) < Rt().cs.base + n)
        ApiError("API error - wrong number of arguments in C2lua stack");
}

// Moves the value on top below the pushed values and makes it an object of the current block.
lua_Object PutOnTop() {
    lua_State* L = State();
    CStack& cs = Rt().cs;
    Normalize(L, -1);
    // With base 3, a pushed argument in slot 4 and the value in slot 5, the value moves to 4 and
    // the argument to 5; base becomes 4, which is also the object returned. So a caller may push
    // arguments first and fetch the function afterwards.
    lua_insert(L, cs.base + 1);
    return static_cast<lua_Object>(++cs.base);
}

// Runs the function at cs.base + 1 with the values above it. Its results become the lua2C
// objects; an error leaves the stack as before the pushes.
int RunAtBase(int nargs) {
    lua_State* L = State();
    Runtime& rt = Rt();
    int base = rt.cs.base;
    if (RunProtected(L, nargs, LUA_MULTRET) != 0) {
        lua_settop(L, base);
        return 1;
    }
    // With base 4 and three results, lua2C is 4, num 3 and the new base 7: the results are objects
    // 5 to 7, and later pushes start above them.
    rt.cs.lua2C = base;
    rt.cs.num = lua_gettop(L) - base;
    rt.cs.base = base + rt.cs.num;
    for (int i = base + 1; i <= rt.cs.base; ++i)
        Normalize(L, i);
    return 0;
}

// A tagged table's events are raised as the machine raises them: its own metatable carries none.
int OpGetTable(lua_State* L) {
    GetTableValue(L);
    return 1;
}
// The operands are slots 1, 2 and 3 of this function's own frame: table, key and value, in the
// order in which lua_settable's caller pushed them.
int OpSetTable(lua_State* L) {
    SetTableValue(L, 1, 2, 3);
    return 0;
}
// lua_rawset raises an error for a nil or NaN key, which is why even the raw store goes through
// RunOp and is not called directly.
int OpRawSetTable(lua_State* L) {
    lua_rawset(L, 1);
    return 0;
}
int OpGetGlobal(lua_State* L) {
    lua_gettable(L, LUA_GLOBALSINDEX);
    return 1;
}
int OpSetGlobal(lua_State* L) {
    lua_settable(L, LUA_GLOBALSINDEX);
    return 0;
}

// False for the two keys that a table cannot store, nil and NaN; NaN is found by being unequal to
// itself. The type is tested first because lua_tonumber would also convert strings.
bool UsableKey(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    return t != LUA_TNIL && !(t == LUA_TNUMBER && lua_tonumber(L, idx) != lua_tonumber(L, idx));
}

// Runs under lua_cpcall, so an error or a failed allocation during set-up comes back to lua_open
// as a status and does not reach Panic.
int OpenAll(lua_State* L) {
    OpenErrors(L);
    OpenTags(L);
    gEventsWithMethods = 0; // a new state has no methods
    ForgetRememberedTags();
    OpenBuiltins(L);
    return 0;
}

// What luaL_newstate's state does on an error outside any protected call.
int Panic(lua_State* L) {
    // Lua 5.1 ends the process when a panic function returns, so the message has to be written
    // here.
    std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", lua_tostring(L, -1));
    return 0;
}

} // namespace

// An open state is kept with its globals. A failure is logged and leaves rt.L null, so callers
// learn of it from lua_isopen.
void lua_open() {
    Runtime& rt = Rt();
    if (rt.L)
        return;
    rt.allocator = std::make_unique<CScriptAllocator>();
    lua_State* L = lua_newstate(CScriptAllocator::Alloc, rt.allocator.get());
    if (!L) {
        rt.allocator.reset();
        DebugLogWrite("lua error: not enough memory to open the script state");
        return;
    }
    lua_atpanic(L, Panic);
    rt.L = L;
    rt.cs = {};
    rt.blocks.clear();
    rt.blockFloor = 0;
    rt.depth = 0;
    rt.reporting = false;
    rt.debug = false;
    // lua_close leaves the tag counters as they are, so a reopened state starts its tag numbers
    // afresh here.
    rt.lastTag = kTagNil;
    rt.lowestTag = kLowestTag;
    rt.tableTags.clear();
    rt.gc = {};
    StopCollector(L);
    rt.tagWork = 0;
    if (lua_cpcall(L, OpenAll, nullptr) != 0) {
        DebugLogWrite("lua error: the script state cannot be set up");
        lua_close(L);
        rt.L = nullptr;
        rt.allocator.reset();
    }
}

void lua_close() {
    Runtime& rt = Rt();
    if (!rt.L)
        return;
    lua_State* L = rt.L;
    rt.closing = true; // its finalisers hand every table left to its "gc" method
    // The argument selects the Lua library's own lua_close. Finalisers run and memory is given
    // back during this call, so rt.L and the allocator must stay in place until it returns.
    lua_close(L);
    rt.closing = false;
    rt.L = nullptr;
    rt.allocator.reset();
    rt.cs = {};
    rt.blocks.clear();
    rt.blockFloor = 0;
    rt.depth = 0;
    rt.tableTags.clear();
}

bool lua_isopen() {
    return State() != nullptr;
}

// Saves a copy of base, lua2C and num, so calls made inside the block can replace them freely
// until lua_endblock puts them back.
void lua_beginblock() {
    Runtime& rt = Rt();
    if (!rt.L)
        return;
    if (rt.blocks.size() >= kMaxBlocks)
        ApiError("too many nested blocks");
    rt.blocks.push_back(rt.cs);
}

// Does nothing when no block above blockFloor is open. Otherwise the outer parameters or results
// become readable again, and the stack is cut to the saved base. Values pushed before
// lua_beginblock and not yet consumed lie above that base, so they are dropped too.
void lua_endblock() {
    Runtime& rt = Rt();
    if (!rt.L || rt.blocks.size() <= rt.blockFloor)
        return;
    rt.cs = rt.blocks.back();
    rt.blocks.pop_back();
    lua_settop(rt.L, rt.cs.base);
}

// Numbers start at 1. With lua2C 4 and num 3, number 3 gives object 7, while 0 and 4 give
// LUA_NOOBJECT.
lua_Object lua_lua2C(int number) {
    Runtime& rt = Rt();
    if (!rt.L || number <= 0 || number > rt.cs.num)
        return LUA_NOOBJECT;
    return static_cast<lua_Object>(rt.cs.lua2C + number);
}

// Parameters and results share one window. A C function that calls lua_callfunction finds the
// results here afterwards, so it must fetch its parameters first or wrap the call in a block.
lua_Object lua_getparam(int number) {
    return lua_lua2C(number);
}
lua_Object lua_getresult(int number) {
    return lua_lua2C(number);
}

// A missing argument counts as nil too; compare the object with LUA_NOOBJECT to tell the two
// apart.
int lua_isnil(lua_Object o) {
    return !Valid(o) || IsNil(State(), Index(o));
}
int lua_istable(lua_Object o) {
    return Valid(o) && lua_type(State(), Index(o)) == LUA_TTABLE;
}
int lua_isuserdata(lua_Object o) {
    return Valid(o) && lua_type(State(), Index(o)) == LUA_TUSERDATA;
}
int lua_iscfunction(lua_Object o) {
    return Valid(o) && lua_iscfunction(State(), Index(o));
}
int lua_isfunction(lua_Object o) {
    return Valid(o) && lua_type(State(), Index(o)) == LUA_TFUNCTION;
}

int lua_isnumber(lua_Object o) {
    double d;
    return Valid(o) && ToNumber(State(), Index(o), d);
}

// Numbers count as strings because lua_getstring gives text for them.
int lua_isstring(lua_Object o) {
    if (!Valid(o))
        return 0;
    int t = lua_type(State(), Index(o));
    return t == LUA_TSTRING || t == LUA_TNUMBER;
}

int lua_tag(lua_Object o) {
    return Valid(o) ? TagOf(State(), Index(o)) : kTagNil;
}

// Gives 0 for a value that does not convert, which looks the same as a real 0; lua_isnumber tells
// them apart.
float lua_getnumber(lua_Object o) {
    double d;
    if (!Valid(o) || !ToNumber(State(), Index(o), d))
        return 0;
    return static_cast<float>(RoundScriptNumber(d));
}

const char* lua_getstring(lua_Object o) {
    return Valid(o) ? ToText(State(), Index(o), nullptr) : nullptr;
}

long lua_strlen(lua_Object o) {
    std::size_t n = 0;
    if (!Valid(o) || !ToText(State(), Index(o), &n))
        return 0;
    return static_cast<long>(n);
}

// Null means either that the value is no userdata or that its stored pointer is null.
void* lua_getuserdata(lua_Object o) {
    if (!Valid(o))
        return nullptr;
    UserBox* box = ToBox(State(), Index(o));
    return box ? box->ptr : nullptr;
}

void lua_pushnil() {
    if (!State())
        return;
    Reserve(1);
    lua_pushnil(State());
}

void lua_pushnumber(float n) {
    if (!State())
        return;
    Reserve(1);
    lua_pushnumber(State(), static_cast<double>(n));
}

// A null pointer or a negative length still pushes one value, nil, so the number of arguments
// stays what the caller expects.
void lua_pushlstring(const char* s, long length) {
    if (!State())
        return;
    Reserve(1);
    if (!s || length < 0)
        lua_pushnil(State());
    else
        lua_pushlstring(State(), s, static_cast<std::size_t>(length));
}

void lua_pushstring(const char* s) {
    if (!State())
        return;
    Reserve(1);
    if (!s)
        lua_pushnil(State());
    else
        lua_pushstring(State(), s);
}

// The n values pushed last become the upvalues, so they must be pushed before this call. A
// negative n is taken as 0.
void lua_pushcclosure(lua_CFunction32 fn, int n) {
    if (!State())
        return;
    if (!fn)
        ApiError("API error - attempt to push a NULL Cfunction");
    if (n < 0)
        n = 0;
    CheckCParams(n);
    Reserve(2);
    PushHandler(State(), fn, n);
}

// Negative tags must have come from lua_newtag, which counts downwards; 0 and positive tags are
// accepted without a check.
void lua_pushusertag(void* u, int tag) {
    if (!State())
        return;
    if (tag < 0 && !IsUserTag(tag))
        ApiError("tag " + std::to_string(tag) + " was not created by `newtag'");
    Reserve(3);
    PushUserdata(State(), u, tag);
}

void lua_pushobject(lua_Object o) {
    if (!State())
        return;
    if (!Valid(o))
        ApiError("API error - attempt to push a NOOBJECT");
    Reserve(1);
    lua_pushvalue(State(), Index(o));
}

lua_Object lua_pop() {
    if (!State())
        return LUA_NOOBJECT;
    CheckCParams(1);
    return PutOnTop();
}

// A global that does not exist gives an object holding nil; LUA_NOOBJECT means that there was no
// state or no name. The direct read is used only while the globals table is plain, so that
// "getglobal" methods are not bypassed.
lua_Object lua_getglobal(const char* name) {
    lua_State* L = State();
    if (!L || !name)
        return LUA_NOOBJECT;
    Reserve(4);
    lua_pushstring(L, name);
    if (IsPlainTable(L, LUA_GLOBALSINDEX))
        lua_rawget(L, LUA_GLOBALSINDEX);
    else
        RunOp(L, OpGetGlobal, 1, 1);
    return PutOnTop();
}

lua_Object lua_rawgetglobal(const char* name) {
    lua_State* L = State();
    if (!L || !name)
        return LUA_NOOBJECT;
    Reserve(2);
    lua_pushstring(L, name);
    lua_rawget(L, LUA_GLOBALSINDEX);
    return PutOnTop();
}

void lua_setglobal(const char* name) {
    lua_State* L = State();
    if (!L)
        return;
    CheckCParams(1);
    if (!name)
        ApiError("API error - attempt to set a global without a name");
    Reserve(4);
    lua_pushstring(L, name);
    // The value was pushed by the caller before the name, but a store expects the key below the
    // value.
    lua_insert(L, -2);
    if (IsPlainTable(L, LUA_GLOBALSINDEX))
        lua_rawset(L, LUA_GLOBALSINDEX);
    else
        RunOp(L, OpSetGlobal, 2, 0);
}

void lua_rawsetglobal(const char* name) {
    lua_State* L = State();
    if (!L)
        return;
    CheckCParams(1);
    if (!name)
        ApiError("API error - attempt to set a global without a name");
    Reserve(2);
    lua_pushstring(L, name);
    lua_insert(L, -2);
    lua_rawset(L, LUA_GLOBALSINDEX);
}

void lua_settable() {
    lua_State* L = State();
    if (!L)
        return;
    CheckCParams(3);
    Reserve(3);
    // A nil or NaN key takes the slower way even for a plain table, so that its error is raised
    // inside RunOp.
    if (IsPlainTable(L, -3) && UsableKey(L, -2)) {
        lua_rawset(L, -3);
        Pop(L, 1);
        return;
    }
    RunOp(L, OpSetTable, 3, 0);
}

void lua_rawsettable() {
    lua_State* L = State();
    if (!L)
        return;
    CheckCParams(3);
    // lua_rawset does not check the type of what it indexes, so it must be known to be a table by
    // now.
    if (lua_type(L, -3) != LUA_TTABLE)
        ApiError("indexed expression not a table in rawsettable");
    Reserve(3);
    RunOp(L, OpRawSetTable, 3, 0);
}

lua_Object lua_gettable() {
    lua_State* L = State();
    if (!L)
        return LUA_NOOBJECT;
    CheckCParams(2);
    Reserve(3);
    if (IsPlainTable(L, -2)) {
        // The read replaces the key with the value; the table below it is then removed, which
        // leaves one value for PutOnTop. Reading with a nil or NaN key only yields nil, so the key
        // needs no test here.
        lua_rawget(L, -2);
        lua_remove(L, -2);
    } else {
        RunOp(L, OpGetTable, 2, 1);
    }
    return PutOnTop();
}

lua_Object lua_rawgettable() {
    lua_State* L = State();
    if (!L)
        return LUA_NOOBJECT;
    CheckCParams(2);
    if (lua_type(L, -2) != LUA_TTABLE)
        ApiError("indexed expression not a table in rawgettable");
    lua_rawget(L, -2);
    lua_remove(L, -2);
    return PutOnTop();
}

lua_Object lua_createtable() {
    lua_State* L = State();
    if (!L)
        return LUA_NOOBJECT;
    Reserve(1);
    lua_newtable(L);
    WatchApiTable(L, -1);
    return PutOnTop();
}

int lua_callfunction(lua_Object function) {
    lua_State* L = State();
    if (!Valid(function))
        return 1;
    Reserve(2);
    lua_pushvalue(L, Index(function));
    // Whatever lies above base is an argument. With base 3 and arguments in 4 and 5, the
    // function's copy goes from slot 6 to 4 and the arguments to 5 and 6, and the count is 6 - 3 -
    // 1 = 2.
    lua_insert(L, Rt().cs.base + 1);
    return RunAtBase(lua_gettop(L) - Rt().cs.base - 1);
}

int lua_dobuffer(const char* buffer, int size, const char* name) {
    lua_State* L = State();
    if (!L || !buffer || size < 0)
        return 1;
    if (!name)
        name = "?";
    // Byte 27, the escape character, begins a precompiled chunk. The reader hands out bytes as
    // unsigned, so that 0xFF is 255 and is not taken for the -1 that marks the end.
    if (size > 0 && buffer[0] == 27) {
        std::size_t at = 0;
        std::size_t end = static_cast<std::size_t>(size);
        return DoPrecompiled([&] { return at < end ? static_cast<unsigned char>(buffer[at++]) : -1; }, name);
    }
    // A chunk takes no arguments, so leftover pushed values are dropped; the loaded function then
    // sits at base + 1, where RunAtBase expects it.
    lua_settop(L, Rt().cs.base);
    Reserve(4);
    if (LoadChunk(L, buffer, static_cast<std::size_t>(size), name) != 0)
        return 1;
    return RunAtBase(0);
}

int lua_dostring(const char* string) {
    if (!string)
        return 1;
    return lua_dobuffer(string, static_cast<int>(std::strlen(string)), string);
}

// Control does not come back to the caller. Inside a protected call the error unwinds to it,
// without a report if the message is null; outside one, a given message is logged before
// Unrecoverable; without a state it is a plain CScriptError.
void lua_error(const char* message) {
    lua_State* L = State();
    if (!L)
        throw CScriptError(message ? message : "");
    if (Rt().depth > 0) {
        if (message)
            Raise(L, message);
        RaiseSilent(L);
    }
    if (message)
        ReportError(L, message);
    Unrecoverable(message ? message : "");
}

// The first tag is kTagNil - 1 and each later one is lower by one. At the lower limit the result
// is 0, which is not a new tag.
int lua_newtag() {
    Runtime& rt = Rt();
    if (!rt.L || rt.lastTag <= rt.lowestTag)
        return 0;
    return --rt.lastTag;
}

void SetScriptFileLoader(ScriptFileLoader loader) {
    Rt().loader = loader;
}

void SetScriptPrintSink(ScriptPrintSink sink) {
    Rt().print = std::move(sink);
}
