// The functions the engine offers the scripts, registered as globals of the script language before
// any script runs, and the conventions their handlers share.
//
// A handler reads its arguments by position (from 1): missing ones read as 0 or null, and each
// handler's own checks decide. It pushes its results: most push one number, 0 for success and -1
// for failure. No handler raises a script error of its own.
#pragma once

#include <cstdint>

#include "game/script/ScriptObjects.h"
#include "lua32/LuaApi.h"

class CScript;

struct ScriptFunction {
    const char* name;
    lua_CFunction32 handler;
};

// The functions in the order of registration.
constexpr int kScriptFunctionCount = 118;
extern const ScriptFunction kScriptFunctions[kScriptFunctionCount];

// Registers every function as a global of the open state (lua_open first, which does nothing when
// a state is open).
void RegisterScriptFunctions();

// Does nothing; "Log", "EnableItemGame" and "ShowItemGame" share it. It returns no value.
void DoNothing();
// The handler of a function not provided yet: it gives -1.
void ScriptFunctionNotBuilt();

// --- Arguments

// The number, 0 when missing or not numeric.
float ScriptArgNumber(int n);
// The number truncated toward zero to 32 bits (out of range and NaN as the x86 conversion gives).
std::int32_t ScriptArgInt(int n);
// The low byte of ScriptArgInt.
std::uint8_t ScriptArgByte(int n);
// A flag marked (=1): true only for exactly 1.
bool ScriptArgFlagOne(int n);
// A flag marked (≠0): true for any number but 0.
bool ScriptArgFlagNonZero(int n);
// The text (a number is converted to its text); null when missing or neither text nor number.
const char* ScriptArgString(int n);
// The object a userdata argument names when it is entered under that kind; null otherwise.
void* ScriptArgObject(int n, ScriptObjectKind kind);
// The script whose `this` the argument is; null for anything else, or for a removed script.
CScript* ScriptArgScript(int n);

// What a value holds, told apart exactly: a text that reads as a number is still a text.
enum class ScriptValueKind { Number, Text, Other };
ScriptValueKind ScriptValueKindOf(lua_Object object);

// --- Results

void ScriptPushNumber(float value);
// Null pushes nil.
void ScriptPushString(const char* text);
// 0 when `ok`, else -1.
void ScriptPushStatus(bool ok);
// The object's userdata (nil for null or an object not entered).
void ScriptPushObject(const void* object);
