// The predefined functions of the 3.2 language, with its rules: nil for false, `n` fields,
// numbers written with "%.16g". Nothing of 5.1's own library is within the scripts' reach.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "engine/platform/DebugLog.h"
#include "game/script/LuaChunk32.h"
#include "game/script/LuaRuntime.h"
#include "host/FloatToInt.h"
#include "lua32/Number.h"

namespace lua32 {

namespace {

constexpr const char* kVersion = "Lua 3.2.2";
constexpr std::int32_t kMaxCallArguments = 5744;
constexpr int kMaxPrintValues = 40;

// --- arguments, with the language's messages

bool Absent(lua_State* L, int arg) {
    return arg > lua_gettop(L);
}

void NonNull(lua_State* L, int arg, const char* fn) {
    if (Absent(L, arg))
        ArgError(L, arg, fn, "value expected");
}

const char* CheckString(lua_State* L, int arg, const char* fn, std::size_t* length = nullptr) {
    const char* s = ToText(L, arg, length);
    if (!s)
        ArgError(L, arg, fn, "string expected");
    return s;
}

const char* OptString(lua_State* L, int arg, const char* fn, const char* otherwise) {
    return Absent(L, arg) ? otherwise : CheckString(L, arg, fn);
}

double CheckNumber(lua_State* L, int arg, const char* fn) {
    double d = 0;
    if (!ToNumber(L, arg, d))
        ArgError(L, arg, fn, "number expected");
    return d;
}

std::int32_t CheckInt(lua_State* L, int arg, const char* fn) {
    return FloatToInt32(CheckNumber(L, arg, fn));
}

void CheckTable(lua_State* L, int arg, const char* fn) {
    if (lua_type(L, arg) != LUA_TTABLE)
        ArgError(L, arg, fn, "table expected");
}

void CheckFunction(lua_State* L, int arg, const char* fn) {
    if (lua_type(L, arg) != LUA_TFUNCTION)
        ArgError(L, arg, fn, "function expected");
}

int CheckTag(lua_State* L, int arg, const char* fn) {
    int tag = CheckInt(L, arg, fn);
    if (!(Rt().lastTag <= tag && tag <= 0))
        Raise(L, std::to_string(tag) + " is not a valid tag");
    return tag;
}

int CheckEvent(lua_State* L, int arg, const char* fn) {
    const char* name = CheckString(L, arg, fn);
    int event = EventFromName(name);
    if (event < 0)
        Raise(L, std::string("`") + name + "' is not a valid event name");
    return event;
}

// --- tables

// The list functions count with whole numbers, but a place is a key as a script number names it:
// past 2^24 the count's neighbours round to even places (n + 1 may be n itself), as in the language.
void PushPlace(lua_State* L, std::int64_t i) {
    lua_pushnumber(L, RoundScriptNumber(static_cast<double>(i)));
}

void RawGet(lua_State* L, int t, std::int64_t i) {
    PushPlace(L, i);
    lua_rawget(L, t);
}

// Stores the value on top at t[i] and pops it.
void RawSet(lua_State* L, int t, std::int64_t i) {
    PushPlace(L, i);
    lua_insert(L, -2);
    lua_rawset(L, t);
}

// `n` when it is a number, as it is; else the largest numeric key whose value is not nil. A text
// `n` is not converted.
double GetN(lua_State* L, int t) {
    lua_pushliteral(L, "n");
    lua_rawget(L, t);
    double d = 0;
    bool numeric = lua_type(L, -1) != LUA_TSTRING && ToNumber(L, -1, d);
    Pop(L, 1);
    if (numeric)
        return d;
    double max = 0; // a key such as 3.75 counts as it is
    lua_pushnil(L);
    while (lua_next(L, t)) {
        CountSteps(L, 1);
        if (lua_type(L, -2) == LUA_TNUMBER && !IsNil(L, -1) && lua_tonumber(L, -2) > max)
            max = lua_tonumber(L, -2);
        Pop(L, 1);
    }
    return max;
}

// The size the list functions count with: getn's, cut to a whole number.
std::int32_t GetCount(lua_State* L, int t) {
    return FloatToInt32(GetN(L, t));
}

void SetN(lua_State* L, int t, std::int64_t n) {
    lua_pushliteral(L, "n");
    lua_pushnumber(L, RoundScriptNumber(static_cast<double>(n)));
    lua_rawset(L, t);
}

int ReturnValue(lua_State* L, int idx) {
    lua_pushvalue(L, idx);
    Normalize(L, -1);
    return 1;
}

// Hands printed text to the sink, the one in place now (a `tostring` may have changed it).
void WritePrinted(const std::string& text) {
    const ScriptPrintSink& sink = Rt().print;
    if (sink)
        sink(text);
}

// --- the functions

int Assert(lua_State* L) {
    if (IsNil(L, 1))
        Raise(L,
              std::string("assertion failed!  ") + std::string(OptString(L, 2, "assert", "")).substr(0, 100));
    return 0;
}

// Reads _ERRORMESSAGE and then sets it to the value at `v`, both as code would (the "getglobal" and
// "setglobal" methods of the value there apply); pushes the value read.
void SwapErrorMessage(lua_State* L, int v) {
    lua_pushliteral(L, "_ERRORMESSAGE");
    GetGlobalValue(L);
    lua_pushliteral(L, "_ERRORMESSAGE");
    lua_pushvalue(L, v);
    SetGlobalValue(L);
}

// With a handler (a fourth argument, nil included) _ERRORMESSAGE is swapped for it on the way in and
// swapped back on the way out; the value read on the way out follows the function's results.
int Call(lua_State* L) {
    NonNull(L, 1, "call");
    CheckTable(L, 2, "call");
    std::string options = OptString(L, 3, "call", "");
    bool handler = lua_gettop(L) >= 4;
    std::int32_t n = GetCount(L, 2);
    lua_settop(L, 4);
    constexpr int kOld = 5;
    if (handler)
        SwapErrorMessage(L, 4); // the old one, at kOld
    int top = lua_gettop(L);
    if (n < 0)
        n = 0;
    // More arguments than the language's stack holds at first are an error of the caller, which its
    // 'x' does not catch, raised with the handler in place, and it stays there.
    if (n > kMaxCallArguments || !lua_checkstack(L, n + 4))
        Raise(L, "Lua2C - C2Lua overflow");
    int self = 0;
    if (int tag = CalledThroughTableMethod(L, 1)) {
        PushTagMethod(L, tag, kEventFunction);
        self = 1;
    }
    lua_pushvalue(L, 1);
    for (std::int32_t i = 1; i <= n; ++i)
        RawGet(L, 2, i);
    int status = RunProtected(L, n + self, LUA_MULTRET);
    int results = lua_gettop(L) - top;
    if (handler) {
        lua_checkstack(L, 8);
        SwapErrorMessage(L, kOld);
    }
    if (status != 0) {
        if (options.find('x') != std::string::npos) {
            lua_pushnil(L);
            return 1;
        }
        RaiseSilent(L); // reported already
    }
    for (int i = top + 1; i <= lua_gettop(L); ++i)
        Normalize(L, i);
    if (options.find('p') == std::string::npos)
        return lua_gettop(L) - top;
    lua_createtable(L, results, 1);
    for (int i = 1; i <= results; ++i) {
        lua_pushvalue(L, top + i);
        lua_rawseti(L, -2, i);
    }
    SetN(L, lua_gettop(L), results);
    return 1;
}

// The limit, when given, must be a number (nil is refused too); the collection is full whatever it is.
int CollectGarbage(lua_State* L) {
    if (!Absent(L, 1))
        CheckNumber(L, 1, "collectgarbage");
    lua_pushnumber(L, CollectExplicitly(L));
    return 1;
}

int CopyTagMethods(lua_State* L) {
    int to = CheckTag(L, 1, "copytagmethods");
    int from = CheckTag(L, 2, "copytagmethods");
    lua_settop(L, 2);
    for (int event = 0; event < kEventCount; ++event) { // a method `from` lacks is cleared
        if (!ValidEvent(to, event))
            continue;
        PushTagMethod(L, from, event);
        SetTagMethod(L, to, event, lua_gettop(L));
        Pop(L, 2);
    }
    lua_pushnumber(L, to);
    return 1;
}

// A 3.2 C function: it runs the file loader, which works through the 3.2 interface.
void BuiltinDofile() {
    const char* name = nullptr;
    lua_Object o = lua_getparam(1);
    if (o != LUA_NOOBJECT) {
        name = lua_getstring(o);
        if (!name)
            lua_error("bad argument #1 to function `dofile' (string expected)");
    }
    ScriptFileLoader loader = Rt().loader;
    if ((loader ? loader(name) : 2) != 0)
        return;
    int results = 0;
    for (lua_Object r; (r = lua_getresult(results + 1)) != LUA_NOOBJECT; ++results)
        lua_pushobject(r);
    if (results == 0)
        lua_pushuserdata(nullptr); // a result, to tell success from an error
}

int DoString(lua_State* L) {
    std::size_t length = 0;
    const char* s = CheckString(L, 1, "dostring", &length);
    if (length > 0 && s[0] == 27)
        Raise(L, "`dostring' cannot run pre-compiled code");
    const char* name = OptString(L, 2, "dostring", s);
    lua_settop(L, 2);
    int top = lua_gettop(L);
    lua_checkstack(L, 4);
    if (LoadChunk(L, s, length, name) != 0)
        return 0;
    if (RunProtected(L, 0, LUA_MULTRET) != 0)
        return 0;
    int results = lua_gettop(L) - top;
    for (int i = top + 1; i <= lua_gettop(L); ++i)
        Normalize(L, i);
    if (results > 0)
        return results;
    PushUserdata(L, nullptr, kTagUserdata);
    return 1;
}

int Error(lua_State* L) {
    std::size_t n = 0;
    const char* s = Absent(L, 1) ? nullptr : ToText(L, 1, &n);
    if (s)
        Raise(L, std::string(s, n));
    RaiseSilent(L);
}

int Foreach(lua_State* L) {
    CheckTable(L, 1, "foreach");
    CheckFunction(L, 2, "foreach");
    lua_settop(L, 2);
    lua_pushnil(L);
    while (lua_next(L, 1)) {
        CountSteps(L, 1);
        lua_pushvalue(L, 2);
        lua_pushvalue(L, 3);
        lua_pushvalue(L, 4);
        lua_call(L, 2, 1);
        if (!IsNil(L, -1))
            return ReturnValue(L, -1);
        lua_settop(L, 3);
    }
    return 0;
}

int Foreachi(lua_State* L) {
    CheckTable(L, 1, "foreachi");
    CheckFunction(L, 2, "foreachi");
    lua_settop(L, 2);
    std::int32_t n = GetCount(L, 1);
    for (std::int32_t i = 1; i <= n; ++i) {
        CountSteps(L, 1);
        lua_pushvalue(L, 2);
        PushPlace(L, i);
        RawGet(L, 1, i);
        lua_call(L, 2, 1);
        if (!IsNil(L, -1))
            return ReturnValue(L, -1);
        Pop(L, 1);
    }
    return 0;
}

int Foreachvar(lua_State* L) {
    CheckFunction(L, 1, "foreachvar");
    lua_settop(L, 1);
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX)) {
        CountSteps(L, 1);
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 2);
        lua_pushvalue(L, 3);
        lua_call(L, 2, 1);
        if (!IsNil(L, -1))
            return ReturnValue(L, -1);
        lua_settop(L, 2);
    }
    return 0;
}

// As a read of the global in code: the "getglobal" method of the value's tag applies.
int GetGlobal(lua_State* L) {
    CheckString(L, 1, "getglobal");
    lua_settop(L, 1);
    GetGlobalValue(L);
    return ReturnValue(L, -1);
}

int RawGetGlobal(lua_State* L) {
    CheckString(L, 1, "rawgetglobal");
    lua_settop(L, 1);
    lua_rawget(L, LUA_GLOBALSINDEX);
    return ReturnValue(L, -1);
}

// As an assignment in code: the "setglobal" method of the old value's tag applies.
int SetGlobal(lua_State* L) {
    CheckString(L, 1, "setglobal");
    NonNull(L, 2, "setglobal");
    lua_settop(L, 2);
    Normalize(L, 2);
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    SetGlobalValue(L);
    return 1;
}

int RawSetGlobal(lua_State* L) {
    CheckString(L, 1, "rawsetglobal");
    NonNull(L, 2, "rawsetglobal");
    lua_settop(L, 2);
    Normalize(L, 2);
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    lua_rawset(L, LUA_GLOBALSINDEX);
    return 1;
}

int RawGetTable(lua_State* L) {
    NonNull(L, 1, "rawgettable");
    NonNull(L, 2, "rawgettable");
    if (lua_type(L, 1) != LUA_TTABLE)
        Raise(L, "indexed expression not a table in rawgettable");
    if (lua_type(L, 2) == LUA_TNIL)
        Raise(L, "unexpected type to index table");
    lua_settop(L, 2);
    lua_rawget(L, 1);
    return ReturnValue(L, -1);
}

int RawSetTable(lua_State* L) {
    NonNull(L, 1, "rawsettable");
    NonNull(L, 2, "rawsettable");
    NonNull(L, 3, "rawsettable");
    if (lua_type(L, 1) != LUA_TTABLE)
        Raise(L, "indexed expression not a table in rawsettable");
    lua_settop(L, 3);
    Normalize(L, 3);
    lua_rawset(L, 1);
    return 0;
}

int GetTagMethod(lua_State* L) {
    int tag = CheckTag(L, 1, "gettagmethod");
    int event = CheckEvent(L, 2, "gettagmethod");
    PushTagMethod(L, tag, event);
    return 1;
}

int SetTagMethodBuiltin(lua_State* L) {
    int tag = CheckInt(L, 1, "settagmethod");
    int event = CheckEvent(L, 2, "settagmethod");
    NonNull(L, 3, "settagmethod"); // any value: a callable table serves, another fails when used
    lua_settop(L, 3);
    SetTagMethod(L, tag, event, 3);
    return 1;
}

int NewTag(lua_State* L) {
    Runtime& rt = Rt();
    if (rt.lastTag <= rt.lowestTag)
        Raise(L, "internal array bigger than `int' limit");
    lua_pushnumber(L, --rt.lastTag);
    return 1;
}

// _ERRORMESSAGE = f as an assignment in code would do it (the "getglobal" and "setglobal" methods
// apply); gives the old value.
int SetErrorMethod(lua_State* L) {
    CheckFunction(L, 1, "seterrormethod");
    lua_settop(L, 1);
    lua_pushliteral(L, "_ERRORMESSAGE");
    GetGlobalValue(L); // 2: the old value
    lua_pushliteral(L, "_ERRORMESSAGE");
    lua_pushvalue(L, 1);
    SetGlobalValue(L);
    return ReturnValue(L, 2);
}

int SetTag(lua_State* L) {
    CheckTable(L, 1, "settag");
    int tag = CheckInt(L, 2, "settag");
    lua_settop(L, 2);
    SetTableTag(L, 1, tag);
    lua_pushvalue(L, 1);
    return 1;
}

int Tag(lua_State* L) {
    lua_pushnumber(L, Absent(L, 1) ? kTagNil : TagOf(L, 1));
    return 1;
}

int Next(lua_State* L) {
    CheckTable(L, 1, "next");
    NonNull(L, 2, "next"); // the index is required; an explicit nil starts the walk
    lua_settop(L, 2);
    Normalize(L, 2);
    if (lua_next(L, 1))
        return 2;
    lua_pushnil(L);
    return 1;
}

int NextVar(lua_State* L) {
    NonNull(L, 1, "nextvar");
    lua_settop(L, 1);
    Normalize(L, 1);
    if (!IsNil(L, 1) && lua_type(L, 1) != LUA_TSTRING)
        ArgError(L, 1, "nextvar", "variable name expected");
    while (lua_next(L, LUA_GLOBALSINDEX)) {
        if (!IsNil(L, -1))
            return 2;
        Pop(L, 1);
    }
    lua_pushnil(L);
    return 1;
}

// In the game print does nothing: it reads and calls nothing. The tools that compare scripts with
// the language's interpreter set a sink, and print then prints as the language's does: at most 40
// values, each through `tostring` read as code reads it and called in a protected call, whose error
// is reported where it happens and then stops print with the language's own; each value's text is
// handed to the sink as soon as it is made (after a tab from the second on), the line end last, so
// that a line an error cuts short keeps what was written of it.
int Print(lua_State* L) {
    if (!Rt().print)
        return 0;
    int n = lua_gettop(L);
    if (n > kMaxPrintValues)
        ArgError(L, kMaxPrintValues + 1, "print", "too many arguments");
    for (int i = 1; i <= n; ++i) {
        lua_pushliteral(L, "tostring");
        GetGlobalValue(L);
        MakeCallable(L, -1);
        lua_pushvalue(L, i);
        if (RunProtected(L, 1, 1) != 0)
            Raise(L, "error in `tostring' called by `print'");
        if (lua_type(L, -1) == LUA_TNUMBER)
            ToText(L, -1, nullptr); // a number serves, written as the language writes numbers
        if (lua_type(L, -1) != LUA_TSTRING)
            Raise(L, "`tostring' must return a string to `print'");
        std::string text = i > 1 ? "\t" : "";
        text += lua_tostring(L, -1); // up to a zero byte, as the language writes it
        Pop(L, 1);
        WritePrinted(text);
    }
    WritePrinted("\n");
    return 0;
}

int Tinsert(lua_State* L) {
    CheckTable(L, 1, "tinsert");
    std::int64_t n = GetCount(L, 1);
    std::int64_t pos;
    int value;
    if (lua_gettop(L) >= 3) {
        pos = CheckInt(L, 2, "tinsert");
        value = 3;
    } else {
        NonNull(L, 2, "tinsert");
        pos = n + 1;
        value = 2;
    }
    SetN(L, 1, n + 1);
    for (; n >= pos; --n) {
        CountSteps(L, 1);
        RawGet(L, 1, n);
        RawSet(L, 1, n + 1);
    }
    lua_pushvalue(L, value);
    Normalize(L, -1);
    RawSet(L, 1, pos);
    return 0;
}

int Tremove(lua_State* L) {
    CheckTable(L, 1, "tremove");
    std::int64_t n = GetCount(L, 1);
    std::int64_t pos = Absent(L, 2) ? n : CheckInt(L, 2, "tremove");
    if (n <= 0)
        return 0; // an empty list: no result
    RawGet(L, 1, pos);
    Normalize(L, -1);
    for (; pos < n; ++pos) {
        CountSteps(L, 1);
        RawGet(L, 1, pos + 1);
        RawSet(L, 1, pos);
    }
    SetN(L, 1, n - 1);
    lua_pushnil(L);
    RawSet(L, 1, n);
    return 1;
}

int ToNumberBuiltin(lua_State* L) {
    std::int32_t base = Absent(L, 2) ? 10 : CheckInt(L, 2, "tonumber");
    if (base == 10) {
        double d = 0;
        if (ToNumber(L, 1, d))
            lua_pushnumber(L, d);
        else
            lua_pushnil(L);
        return 1;
    }
    const char* s = CheckString(L, 1, "tonumber");
    if (base < 0 || base > 36)
        ArgError(L, 2, "tonumber", "base out of range");
    // Base 1 reads nothing: blanks alone give 0, as they do in the language, and anything else nil.
    char* end = const_cast<char*>(s);
    long n = base == 1 ? 0 : std::strtol(s, &end, base);
    while (*end == ' ' || (*end >= '\t' && *end <= '\r'))
        ++end;
    if (*end)
        lua_pushnil(L);
    else
        lua_pushnumber(L, RoundScriptNumber(static_cast<double>(n)));
    return 1;
}

int ToStringBuiltin(lua_State* L) {
    char text[64];
    switch (lua_type(L, 1)) {
    case LUA_TNUMBER:
    case LUA_TSTRING:
        lua_settop(L, 1);
        ToText(L, 1, nullptr);
        return 1;
    case LUA_TBOOLEAN:
        lua_pushstring(L, lua_toboolean(L, 1) ? "1" : "nil");
        return 1;
    case LUA_TTABLE:
        std::snprintf(text, sizeof text, "table: %p", lua_topointer(L, 1));
        break;
    case LUA_TFUNCTION:
        std::snprintf(text, sizeof text, "function: %p", lua_topointer(L, 1));
        break;
    case LUA_TUSERDATA: {
        UserBox* box = ToBox(L, 1);
        std::snprintf(text, sizeof text, "userdata: %p", box ? box->ptr : lua_touserdata(L, 1));
        break;
    }
    default:
        lua_pushliteral(L, "nil");
        return 1;
    }
    lua_pushstring(L, text);
    return 1;
}

int Type(lua_State* L) {
    if (Absent(L, 1))
        ArgError(L, 1, "type", "no argument");
    const char* name = "nil";
    switch (lua_type(L, 1)) {
    case LUA_TBOOLEAN:
        name = lua_toboolean(L, 1) ? "number" : "nil";
        break;
    case LUA_TNUMBER:
        name = "number";
        break;
    case LUA_TSTRING:
        name = "string";
        break;
    case LUA_TTABLE:
        name = "table";
        break;
    case LUA_TFUNCTION:
        name = "function";
        break;
    case LUA_TUSERDATA:
    case LUA_TLIGHTUSERDATA:
        name = "userdata";
        break;
    }
    lua_pushstring(L, name);
    lua_pushnumber(L, TagOf(L, 1));
    return 2;
}

// --- sort: 3.2's quicksort on t[1..n], comparison for comparison and move for move, with raw
// reads and writes. A scan may read one place beyond its range (t[0], t[u + 1]) and the last move of
// a partition may write t[u + 1], as the language's does; an order function that is not one raises
// "invalid order function for sorting" where the language raises it.

constexpr const char* kInvalidOrder = "invalid order function for sorting";
// Rounds of a partition whose scan ran past its range leave the range as it was; a valid order never
// makes one, and an inconsistent one makes a couple at most. More in a row would go on for ever.
constexpr int kMaxRoundsInPlace = 8;

class Sorter {
public:
    Sorter(lua_State* L, bool custom) : m_L(L), m_custom(custom) {}

    void Sort(std::int64_t lo, std::int64_t up) {
        int inPlace = 0;
        while (lo < up) {
            // the first, middle and last items in order
            if (LessAt(up, lo))
                Swap(lo, up);
            if (up - lo == 1)
                break;
            std::int64_t i = (lo + up) / 2;
            if (LessAt(i, lo))
                Swap(i, lo);
            else if (LessAt(up, i))
                Swap(i, up);
            if (up - lo == 2)
                break;
            Get(i); // the middle one is the pivot, kept at kPivot and moved to up - 1
            lua_replace(m_L, kPivot);
            Swap(i, up - 1);
            i = lo;
            std::int64_t j = up - 1;
            for (;;) {
                while (Get(++i), Less(-1, kPivot)) {
                    Pop(m_L, 1);
                    if (i > up)
                        Raise(m_L, kInvalidOrder);
                }
                Pop(m_L, 1);
                while (Get(--j), Less(kPivot, -1)) {
                    Pop(m_L, 1);
                    if (j < lo)
                        Raise(m_L, kInvalidOrder);
                }
                Pop(m_L, 1);
                if (j < i)
                    break;
                Swap(i, j);
            }
            Swap(up - 1, i);
            inPlace = i > up ? inPlace + 1 : 0;
            if (inPlace > kMaxRoundsInPlace)
                Raise(m_L, kInvalidOrder);
            // the smaller part first (the lower one when they are as large), then the larger in turn
            if (i - lo < up - i) {
                j = lo;
                i = i - 1;
                lo = i + 2;
            } else {
                j = i + 1;
                i = up;
                up = j - 2;
            }
            Sort(j, i);
        }
    }

private:
    static constexpr int kTable = 1;
    static constexpr int kOrder = 2;
    static constexpr int kPivot = 3;
    // Places a script number names exactly; past them a place rounds as a script number does.
    static constexpr std::int64_t kExactPlaces = std::int64_t{1} << 24;

    void Get(std::int64_t i) {
        if (i >= -kExactPlaces && i <= kExactPlaces)
            lua_rawgeti(m_L, kTable, static_cast<int>(i));
        else
            RawGet(m_L, kTable, i);
    }

    // Stores the value on top at t[i] and pops it.
    void Set(std::int64_t i) {
        if (i >= -kExactPlaces && i <= kExactPlaces)
            lua_rawseti(m_L, kTable, static_cast<int>(i));
        else
            RawSet(m_L, kTable, i);
    }

    void Swap(std::int64_t i, std::int64_t j) {
        Get(i);
        Get(j);
        Set(i);
        Set(j);
    }

    bool LessAt(std::int64_t i, std::int64_t j) {
        Get(i);
        Get(j);
        bool less = Less(-2, -1);
        Pop(m_L, 2);
        return less;
    }

    // The order function's answer, or the language's `<` (its "lt" method included).
    bool Less(int a, int b) {
        lua_State* L = m_L;
        CountSteps(L, 1);
        a = a < 0 ? lua_gettop(L) + a + 1 : a;
        b = b < 0 ? lua_gettop(L) + b + 1 : b;
        if (!m_custom && lua_type(L, a) == LUA_TNUMBER && lua_type(L, b) == LUA_TNUMBER)
            return static_cast<float>(lua_tonumber(L, a)) - static_cast<float>(lua_tonumber(L, b)) < 0;
        if (m_custom)
            lua_pushvalue(L, kOrder);
        lua_pushvalue(L, a);
        lua_pushvalue(L, b);
        if (m_custom)
            lua_call(L, 2, 1);
        else
            OrderValues(L, kEventLt);
        bool less = !IsNil(L, -1);
        Pop(L, 1);
        return less;
    }

    lua_State* m_L;
    bool m_custom;
};

int Sort(lua_State* L) {
    CheckTable(L, 1, "sort");
    std::int64_t n = GetCount(L, 1);
    bool custom = !Absent(L, 2);
    if (custom)
        CheckFunction(L, 2, "sort");
    lua_settop(L, 3); // the table, the order function, the pivot
    lua_checkstack(L, 8);
    Sorter(L, custom).Sort(1, n);
    lua_settop(L, 1);
    return 1;
}

// --- C functions of the 3.2 interface

// Saves the C function context of the caller and gives the called function its own.
class CCallScope {
public:
    explicit CCallScope(Runtime& rt)
        : m_rt(rt), m_cs(rt.cs), m_floor(rt.blockFloor), m_blocks(rt.blocks.size()) {
        rt.blockFloor = m_blocks;
    }
    ~CCallScope() {
        m_rt.blocks.resize(m_blocks);
        m_rt.blockFloor = m_floor;
        m_rt.cs = m_cs;
    }
    CCallScope(const CCallScope&) = delete;
    CCallScope& operator=(const CCallScope&) = delete;

private:
    Runtime& m_rt;
    CStack m_cs;
    std::size_t m_floor;
    std::size_t m_blocks;
};

int Trampoline(lua_State* L) {
    auto fn = reinterpret_cast<lua_CFunction32>(lua_touserdata(L, lua_upvalueindex(1)));
    int upvalues = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));
    if (!lua_checkstack(L, upvalues + LUA_MINSTACK))
        Raise(L, "stack overflow");
    for (int i = 1; i <= upvalues; ++i)
        lua_pushvalue(L, lua_upvalueindex(2 + i));
    int n = lua_gettop(L);
    for (int i = 1; i <= n; ++i)
        Normalize(L, i);
    Runtime& rt = Rt();
    CCallScope scope(rt);
    rt.cs = {n, 0, n};
    try {
        fn();
    } catch (const std::exception& e) {
        // An engine exception must not cross the interpreter: it would take it for an error of
        // unknown kind. The function fails instead.
        DebugLogWrite((std::string("Erreur ( LUA \\ CFunction ) : ") + e.what()).c_str());
        lua_pushnumber(L, -1);
        return 1;
    }
    int results = lua_gettop(L) - rt.cs.base;
    return results > 0 ? results : 0;
}

} // namespace

void PushHandler(lua_State* L, lua_CFunction32 fn, int n) {
    lua_pushlightuserdata(L, reinterpret_cast<void*>(fn));
    lua_insert(L, -(n + 1));
    lua_pushinteger(L, n);
    lua_insert(L, -(n + 1));
    lua_pushcclosure(L, Trampoline, n + 2);
}

void OpenBuiltins(lua_State* L) {
    static const luaL_Reg kBuiltins[] = {
        {"assert", Assert},
        {"call", Call},
        {"collectgarbage", CollectGarbage},
        {"copytagmethods", CopyTagMethods},
        {"dostring", DoString},
        {"error", Error},
        {"foreach", Foreach},
        {"foreachi", Foreachi},
        {"foreachvar", Foreachvar},
        {"getglobal", GetGlobal},
        {"getn",
         [](lua_State* L) {
             CheckTable(L, 1, "getn");
             lua_pushnumber(L, GetN(L, 1));
             return 1;
         }},
        {"gettagmethod", GetTagMethod},
        {"newtag", NewTag},
        {"next", Next},
        {"nextvar", NextVar},
        {"print", Print},
        {"rawgetglobal", RawGetGlobal},
        {"rawgettable", RawGetTable},
        {"rawsetglobal", RawSetGlobal},
        {"rawsettable", RawSetTable},
        {"seterrormethod", SetErrorMethod},
        {"setglobal", SetGlobal},
        {"settag", SetTag},
        {"settagmethod", SetTagMethodBuiltin},
        {"sort", Sort},
        {"tag", Tag},
        {"tinsert", Tinsert},
        {"tonumber", ToNumberBuiltin},
        {"tostring", ToStringBuiltin},
        {"tremove", Tremove},
        {"type", Type},
    };
    for (const luaL_Reg& r : kBuiltins) {
        lua_pushcclosure(L, r.func, 0);
        lua_setfield(L, LUA_GLOBALSINDEX, r.name);
    }
    PushHandler(L, BuiltinDofile, 0);
    lua_setfield(L, LUA_GLOBALSINDEX, "dofile");
    lua_pushstring(L, kVersion);
    lua_setfield(L, LUA_GLOBALSINDEX, "_VERSION");
}

} // namespace lua32
