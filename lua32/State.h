// The one state of the language: its memory, objects, stack and call frames, the limits and their
// overflow errors, and the error path. As in the language, there is one state at a time
// (lua_open/lua_close), reached through CurrentState().
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lua32/Collector.h"
#include "lua32/Function.h"
#include "lua32/String.h"
#include "lua32/Table.h"
#include "lua32/Tags.h"
#include "lua32/Value.h"

namespace lua32 {

class StringTable;

// Refuses a block of memory the state asks for: true allows it. For the tests and the fuzzers
// (a bounded allocator whose refusal reaches the script as "not enough memory").
using MemoryGate = std::function<bool(std::size_t bytesInUse, std::size_t bytesAsked)>;

// Where the C function running now (or the engine, outside any call) has its objects on the stack:
// parameters or results at lua2C .. lua2C+num-1, objects it made up to `base`, pushed values above.
struct CStack {
    std::size_t base = 0;
    std::size_t lua2C = 0;
    std::size_t num = 0;
};

// An error on its way to the nearest protected call, its message already handed to the error
// method where it happened.
struct ErrorUnwind {};

struct State {
    State();
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // --- memory and objects
    std::size_t bytes = 0; // the bytes of every object and buffer the state holds
    MemoryGate gate;
    Collector gc;
    std::unique_ptr<StringTable> strings;
    TagMethods tags;
    std::vector<Value> refs; // lua_ref's references (the collector marks them)

    // --- the stack: allocated once at its limit, so that no pointer into it moves
    Value* stack = nullptr;
    Value* top = nullptr;
    Value* stackEnd = nullptr;

    // --- the C interface
    CStack cs;
    std::vector<CStack> blocks; // lua_beginblock's saved places

    // --- the error path and the compiler's flags
    int protectedDepth = 0;
    bool debug = false; // source compiles with line records ($debug, $nodebug)
};

// The open state, or null.
State* CurrentState();

// --- the stack
// Room for `n` more values above the top, or "stack size overflow".
void CheckStack(State& state, std::size_t n);
inline void Push(State& state, const Value& v) {
    *state.top++ = v;
}

// --- calls
constexpr int kMultipleResults = -1;
// Calls the function at `func` with the values from func+1 to the top as its arguments; its
// results (all of them for kMultipleResults) lie from `func` on, and the top is after them. Tag
// methods "function" apply for values that are not functions.
void Call(State& state, Value* func, int results);
// The same, protected: 0 when it ran, 1 when an error was raised (the stack is then cut at
// `func`).
int ProtectedCall(State& state, Value* func, int results);

// --- errors
// Hands `message` to the error method (_ERRORMESSAGE) where the error is, then unwinds to the
// nearest protected call. Outside every protected call it is reported and the engine's call ends
// with CScriptError.
[[noreturn]] void Raise(State& state, std::string_view message);
// An error with no message (error() without one): unwinds without calling the error method.
[[noreturn]] void RaiseSilently(State& state);

} // namespace lua32
