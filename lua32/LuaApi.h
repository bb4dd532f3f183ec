// The script language's C interface as the game uses it: the Lua 3.2 API over the one state of the
// language's own runtime, and the few seams the game plugs into it.
//
// As in 3.2, a lua_Object names a value on the stack of the current C function (or of the
// engine, outside any call) and stays valid until the enclosing lua_endblock or the function's
// return. lua_push* values go to the next call, assignment or result. Numbers are single
// precision.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

using lua_Object = unsigned int;
// A function the scripts can call: it reads its arguments with lua_getparam and pushes its results.
using lua_CFunction32 = void (*)();

inline constexpr lua_Object LUA_NOOBJECT = 0;

// A script-language error outside every protected call: it has been reported, and the log holds
// "throw ( 0 ). Unable to recover.". The caller catches it and goes on.
class CScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The state. lua_open does nothing when a state is open, lua_close nothing when none is. A state
// whose memory is refused while it opens is not opened: lua_open logs "not enough memory" and
// returns false, with nothing left allocated.
bool lua_open();
void lua_close();
bool lua_isopen();

// Blocks: lua_endblock frees every object made since the matching lua_beginblock.
void lua_beginblock();
void lua_endblock();

// Arguments of the running C function, or results of the last call; LUA_NOOBJECT past the end.
lua_Object lua_lua2C(int number);
lua_Object lua_getparam(int number);
lua_Object lua_getresult(int number);

int lua_isnil(lua_Object object);
int lua_istable(lua_Object object);
int lua_isuserdata(lua_Object object);
int lua_iscfunction(lua_Object object);
int lua_isnumber(lua_Object object); // a number or a text that reads as one
int lua_isstring(lua_Object object); // a text or a number
int lua_isfunction(lua_Object object);
int lua_tag(lua_Object object);

// 0 for a missing or non-numeric object.
float lua_getnumber(lua_Object object);
// Null for anything but a text or a number; a number is converted in place ("%.16g").
const char* lua_getstring(lua_Object object);
long lua_strlen(lua_Object object);
// Null for anything but a userdata.
void* lua_getuserdata(lua_Object object);

void lua_pushnil();
void lua_pushnumber(float n);
void lua_pushlstring(const char* s, long length); // null pushes nil
void lua_pushstring(const char* s);               // null pushes nil
// A C function with `n` upvalues taken from the pushed values; they follow its arguments.
void lua_pushcclosure(lua_CFunction32 fn, int n);
inline void lua_pushcfunction(lua_CFunction32 fn) {
    lua_pushcclosure(fn, 0);
}
// A userdata of this pointer and tag; the same pair always gives the same value.
void lua_pushusertag(void* u, int tag);
inline void lua_pushuserdata(void* u) {
    lua_pushusertag(u, 0);
}
void lua_pushobject(lua_Object object);
lua_Object lua_pop(); // the last pushed value, as an object

lua_Object lua_getglobal(const char* name);    // tag methods apply
lua_Object lua_rawgetglobal(const char* name); // they do not
void lua_setglobal(const char* name);          // In: value
void lua_rawsetglobal(const char* name);       // In: value

void lua_settable();          // In: table, index, value; tag methods apply
void lua_rawsettable();       // In: table, index, value
lua_Object lua_gettable();    // In: table, index; tag methods apply
lua_Object lua_rawgettable(); // In: table, index
lua_Object lua_createtable();

// Runs the function with the pushed arguments, protected. 0 on success, its results then read
// with lua_getresult; 1 on an error, which the error path has reported.
int lua_callfunction(lua_Object function);
// Runs a chunk: source in the 3.2 dialect, or chunks precompiled by the 3.2 compiler (first byte
// 27), each run in turn. 0 or 1 as above.
int lua_dobuffer(const char* buffer, int size, const char* name);
int lua_dostring(const char* string);

// Raises an error with this message (none for null): inside a protected call it ends that call;
// outside it is reported and thrown as CScriptError.
void lua_error(const char* message);
int lua_newtag();

// True while a script runs: the engine's code is then inside one of the language's calls, where an
// error would end that call rather than the engine's operation.
bool ScriptCallRunning();
// Ends the engine's operation as an error outside every call ends it: logs "throw ( 0 ). Unable to
// recover." and throws CScriptError(message). For engine code inside a script's call that must
// not leave through the script's frames.
[[noreturn]] void ScriptUnrecoverable(const std::string& message);

// --- Seams of the game around the language

// The loader behind the `dofile` built-in: 0 ran, 1 error, 2 cannot open. Without one, 2.
using ScriptFileLoader = int (*)(const char* path);
void SetScriptFileLoader(ScriptFileLoader loader);

// `print` does nothing in the game. With a sink set here (the tools that compare scripts with the
// language's interpreter), it prints as the language's does and the sink receives the text as it is
// written: each value's text, after a tab from the second on, then the line end, each in a call of
// its own.
using ScriptPrintSink = std::function<void(const std::string& text)>;
void SetScriptPrintSink(ScriptPrintSink sink);

// Checks a chunk without running it: source compiles, every chunk of a precompiled file loads. True
// with `result` empty; false with the first error, in the words a load would log.
// `$if` lines read the globals of the open state, if there is one.
bool ScriptCheckChunk(std::string_view buffer, const std::string& name, std::string& result);

// The log of the language's error reports: each line of the default `_ALERT` (without its line
// end), "throw ( 0 ). Unable to recover." after an error outside every protected call, and the
// errors no report could carry. Without a sink they are dropped. The game logs them in its debug
// log.
using ScriptLogSink = std::function<void(const std::string& line)>;
void SetScriptLogSink(ScriptLogSink sink);

// A bound on the state's memory, for tests and fuzzers: asked before every block the state takes,
// with the bytes it holds and those it asks for, and before it takes memory from the system (a slab
// of 64 KB to 2 MB, a block larger than 4 KB, a function's decoded code) with the bytes it holds from
// the system and those it asks for; false refuses, and the script sees "not enough memory". Null (the
// default) allows every block. Set before lua_open or between calls; it holds for the states opened after it
// too.
using ScriptMemoryGate = std::function<bool(std::size_t bytesInUse, std::size_t bytesAsked)>;
void SetScriptMemoryGate(ScriptMemoryGate gate);

// A count of the machine's work, for tests and fuzzers that bound a script's run: `hook` is called
// once every `every` steps, and may end the script with lua_error. A step is a call of a Lua
// function (methods and "gc" methods too) and a jump back in a loop, each with a step more for
// every 32 instructions of the function's code or of the code jumped back over (so that straight
// code costs its length), a call of a C function from the list built-ins' loops (`foreach`,
// `foreachi`, `foreachvar`, `sort`'s order), or a share of a long operation: a move of `tinsert`
// and `tremove`, 256 bytes of a concatenation's text, 8 bytes a load reads (source or chunks,
// `dostring`, `dofile`, lua_dobuffer) and 16 for each `dostring` and `dofile`, 16 nodes or names a
// walk passes (`getn`, `next`, `foreach`, `nextvar`, cleared ones too), 32 blocks of a collection
// (what it marks and frees, counted before its "gc" methods run). So every endless or immense
// script keeps calling it, and a budget of steps bounds a script's time. A share of many steps
// calls the hook once for each `every` it passes. `every` 0 or a null hook: no count (the default),
// and nothing a script does changes. Set before lua_open or between calls; it holds for the states
// opened after it too, and the count goes on across calls until it is set again.
using ScriptStepHook = void (*)();
void SetScriptStepHook(int every, ScriptStepHook hook);

// The seed of the string hash, which places string keys in tables (and so decides the walk order
// of `next`, `foreach` and their kin over string keys) and strings in the string table. Without
// one (nullopt, the default) each state draws a key of its own from the system, so that no text,
// however chosen, can make keys collide; the walk order over string keys then changes from one
// state to the next. A seed makes it the same at every run: for tests, fuzzers and headless runs
// that must repeat. Set before lua_open; it holds for the states opened after it.
void SetScriptHashSeed(std::optional<std::uint64_t> seed);
