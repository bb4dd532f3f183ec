// What the C interface (Api.cpp) and the built-in functions (Builtins.cpp) share: the game's seams,
// the values' conversions as the interface sees them, and running chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lua32/Compiler.h"
#include "lua32/LuaApi.h"
#include "lua32/State.h"

namespace lua32 {

// The seams the game sets, kept across states.
struct Seams {
    ScriptFileLoader loader = nullptr;
    ScriptPrintSink print;
    ScriptLogSink log;
    ScriptMemoryGate gate;
    int stepEvery = 0;
    ScriptStepHook stepHook = nullptr;
};
Seams& GameSeams();
// One line to the log sink, if there is one.
void WriteLog(std::string_view line);

// A value's number: numbers, and strings that read as one by the language's rules.
bool ToNumber(const Value& v, Number& out);
// A value's text: a string, or a number, which becomes its text in place ("%.16g"). Null for any
// other value.
String* ToText(State& state, Value& v);

// Runs a buffer as lua_dobuffer does: source, or precompiled chunks one after the other, each run
// before the next is loaded. Leaves the last chunk's results from the top it found on (nothing after
// an error) and returns 0, or 1 after an error (reported).
int RunBuffer(State& state, std::string_view bytes, const std::string& name);

// Runs a script read through `reader` as lua_dobuffer runs a buffer, for loaders of files: source
// compiles as its bytes are read, never held whole (CR LF read as one line end when `textMode`);
// precompiled chunks (first byte 27) are gathered and run as lua_dobuffer runs them. The results are
// the C interface's, and the status lua_dobuffer's: 0, or 1 after an error (reported).
int DoReader(const SourceReader& reader, const std::string& name, bool textMode);
// A load refused memory in its own set-up, before the load's protection (a loader's file, the chunk's
// name, the reader): reported as a load refused memory is, "not enough memory" to the error method;
// the status 1.
int RefusedLoad();

// The built-in functions, _VERSION, the default _ERRORMESSAGE and _ALERT, as globals.
void OpenBuiltins(State& state);

} // namespace lua32
