// The one state of the language: its memory, objects, stack and call frames, the limits and their
// overflow errors, and the error path. As in the language, there is one state at a time
// (lua_open/lua_close), reached through CurrentState().
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "lua32/Collector.h"
#include "lua32/Function.h"
#include "lua32/Jump.h"
#include "lua32/String.h"
#include "lua32/Table.h"
#include "lua32/Tags.h"
#include "lua32/Value.h"

namespace lua32 {

class StringTable;
struct Instr; // an instruction of the machine's decoded code (Machine.h)

// Where the C function running now (or the engine, outside any call) has its objects on the stack,
// as offsets from the stack's first slot: parameters or results at lua2C .. lua2C+num-1, objects it
// made up to `base`, pushed values above.
struct CStack {
    std::size_t base = 0;
    std::size_t lua2C = 0;
    std::size_t num = 0;
};

// An error on its way to the nearest protected call, its message already handed to the error
// method where it happened.
struct ErrorUnwind {};

// A Lua function's activation, as the machine keeps it; the error report reads its place.
struct CallFrame {
    Closure* closure = nullptr;
    Value* func = nullptr;     // the function's slot: its results go there
    Value* base = nullptr;     // its first local
    const Instr* ip = nullptr; // the next instruction, as last stored
    int line = 0;              // the line of its last SETLINE, 0 for none
    int wanted = 0;            // the results its caller asked for (kMultipleResults: all)
    bool entry = false;        // the first of a machine's loop: its return ends the loop
    // The closure's decoded code and constants, where the loop takes them up again after a call
    // returns without going through the closure.
    const Instr* code = nullptr;
    const Value* constants = nullptr;
};

// The stack's bound, in values: 3.2.2's, which its growth reaches only in steps (CheckStack).
constexpr std::size_t kStackLimit = 6000;
// The step count of a state without a step hook: never reached.
constexpr std::int64_t kNoStepCount = INT64_MAX;

struct State {
    State();
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // --- memory and objects
    std::size_t bytes = 0; // the bytes of every object and buffer the state holds
    MemoryGate gate{this};
    Allocator heap{&gate}; // before everything that frees into it
    Collector gc;
    std::unique_ptr<StringTable> strings;
    TagMethods tags;
    std::vector<Value> refs; // lua_ref's references (the collector marks them)
    // Values a built-in keeps off the stack while it calls out (sort's pivot), so that its calls
    // take the stack the reference's take; the collector marks them.
    std::vector<Value> held;

    // --- the stack: allocated once past its bound, so that no pointer into it moves. `stackLast`
    // is where the language's stack would end now: it grows as 3.2.2's grows, so that the overflow
    // comes at the same depth.
    Value* stack = nullptr;
    Value* top = nullptr;
    Value* stackLast = nullptr;
    Value* stackEnd = nullptr; // the allocation's end

    // --- calls: the Lua activations, innermost last, and the C functions running
    std::vector<CallFrame> frames;
    int cCalls = 0;
    // Where the running thread's stack ends (ThreadStack.h), as the outermost call running found it
    // (0: not known): calls that nest in C (C functions, tag and "gc" methods) stop with "stack size
    // overflow" kCStackReserve above it.
    std::uintptr_t cStackFloor = 0;
    bool cStackFound = false;

    // --- the C interface
    CStack cs;
    std::vector<CStack> blocks; // lua_beginblock's saved places
    std::size_t blockFloor = 0; // lua_endblock does not pop the blocks of an outer C function

    // --- the error path
    int protectedDepth = 0;
    // The innermost protected call whose frames up to the machine's loop running now hold nothing
    // to destroy (its own call, CallAny, Execute, the loop): set by the protected call for the
    // loop it starts, kept by the loop for the functions it calls through CallFromMachine, cleared
    // for every other call and for every call out of the runtime (CallOut). Null: errors throw.
    JumpTarget* jump = nullptr;
    // The same for the C function running now, whose own frame is the only one between its
    // CallAny and its raise: a built-in that raises straight from its own frame, holding nothing
    // to destroy, may jump there (RaiseInCFunction). Set only by CallOut for a C function.
    JumpTarget* cJump = nullptr;
    bool reporting = false; // an error is being handed to _ERRORMESSAGE
    // Writes a line to the log of error reports (the C interface's, which calls its sink out through
    // CallOut); null drops it.
    void (*writeLog)(std::string_view line) = nullptr;
    // An error outside every protected call, reported already: the C interface logs it and throws
    // its own exception. Null (or returning) throws ErrorUnwind.
    void (*unprotected)(State& state, std::string_view message) = nullptr;

    // --- the count of the machine's work (SetStepHook): each step lowers `stepsLeft`, and the hook
    // runs when it reaches 0. Without a hook it starts too high to get there.
    std::int64_t stepsLeft = kNoStepCount;
    std::int64_t stepsOwed = 0; // counted where the hook could not run, counted on at its next run
    int stepEvery = 0;
    void (*stepHook)() = nullptr;

    // --- the compiler's flags
    bool debug = false; // source compiles with line records ($debug, $nodebug)

    // --- scratch: the text of a concatenation
    std::string buffer;
    // The name of each event as its tag methods are given it, once interned; every collection
    // clears them (it may free them).
    String* eventNames[kEventCount] = {};
    // "_ERRORMESSAGE", once interned (ErrorMethodName): read and swapped at every error and every
    // `call` with a handler. Every collection clears it too.
    String* errorMethodName = nullptr;
};

// The open state, or null.
State* CurrentState();
void SetCurrentState(State* state);
// A new state, made the current one.
State* OpenState();
// Hands the tables and userdata still alive to their "gc" methods, frees everything and the state;
// no state is current after it.
void CloseState(State* state);

// The string "_ERRORMESSAGE", the name of the error method.
inline String* ErrorMethodName(State& state) {
    if (!state.errorMethodName)
        state.errorMethodName = Intern(state, "_ERRORMESSAGE");
    return state.errorMethodName;
}

// --- the stack
[[gnu::noinline]] void GrowStack(State& state, std::size_t n);
// Room for `n` more values above the top, or 3.2.2's overflow error ("stack size overflow", or
// "Lua2C - C2Lua overflow" while few functions run). A damaged chunk's pushes may have left the top
// above the stack's last slot: there is no room there.
inline void CheckStack(State& state, std::size_t n) {
    if (state.top >= state.stackLast || static_cast<std::size_t>(state.stackLast - state.top) <= n)
        GrowStack(state, n);
}
inline void Push(State& state, const Value& v) {
    *state.top++ = v;
}

// --- calls
constexpr int kMultipleResults = -1;
// Calls the function at `func` with the values from func+1 to the top as its arguments; its
// results (all of them for kMultipleResults) lie from `func` on, and the top is after them. Tag
// methods "function" apply for values that are not functions.
void Call(State& state, Value* func, int results);
// Call for the machine's loop, whose frame holds nothing to destroy: a function it calls may jump
// to the loop's protected call (State::jump).
void CallFromMachine(State& state, Value* func, int results);
// The same, protected: 0 when it ran, 1 when an error was raised (the stack is then cut at
// `func`, the C interface's places and blocks are as they were).
int ProtectedCall(State& state, Value* func, int results);

// The one way out of the runtime to C++ code: C functions, the step hook, the memory gate, the log
// and print sinks, the file loader, a file's reader. `fn(args...)` runs with no jump target, so that
// an error raised inside it (a call of the C interface that fails) throws and runs the cleanup of
// the frames it passes; the targets are put back when it returns. An error leaves them cleared
// (errors throw) until the protected call that takes it puts back its own. `cJump`: the target a
// built-in may jump to from its own frame (RaiseInCFunction), given for C functions only; its jump
// passes this frame, which therefore holds nothing, not even an object whose address the call
// takes (a sanitized build's cleanup of its poisoning): `fn` and `args` are taken as values.
template <class Fn, class... Args>
[[gnu::always_inline]] inline auto CallOutWith(State& state, JumpTarget* cJump, Fn fn, Args... args)
    -> decltype(fn(args...)) {
    JumpTarget* const jump = state.jump;
    JumpTarget* const outerCJump = state.cJump;
    state.jump = nullptr;
    state.cJump = cJump;
    if constexpr (std::is_void_v<decltype(fn(args...))>) {
        fn(args...);
        state.jump = jump;
        state.cJump = outerCJump;
    } else {
        auto result = fn(args...);
        state.jump = jump;
        state.cJump = outerCJump;
        return result;
    }
}
template <class Fn>
[[gnu::always_inline]] inline auto CallOut(State& state, Fn&& fn) -> decltype(fn()) {
    return CallOutWith(state, nullptr, std::ref(fn));
}

// What a protected call puts back when an error ends it: the C interface's places and blocks, the
// frames, the count of nested C calls, whether the thread's stack end is known, the jump targets.
struct ProtectedEntry {
    explicit ProtectedEntry(const State& state)
        : cs(state.cs), blocks(state.blocks.size()), blockFloor(state.blockFloor),
          frames(state.frames.size()), cCalls(state.cCalls), cStackFound(state.cStackFound), jump(state.jump),
          cJump(state.cJump) {}
    // All but the top, for an error that goes on beyond the protected call.
    void Restore(State& state) const {
        state.cs = cs;
        state.blocks.resize(std::min(blocks, state.blocks.size()));
        state.blockFloor = blockFloor;
        state.frames.resize(std::min(frames, state.frames.size()));
        state.cCalls = cCalls;
        state.cStackFound = cStackFound;
        state.jump = jump;
        state.cJump = cJump;
    }
    // The protected call's end after an error: all put back, the stack cut at `floor` (null: an
    // error that goes on beyond the call leaves the top to the call that takes it).
    void Fail(State& state, Value* floor) const {
        --state.protectedDepth;
        if (floor)
            state.top = floor;
        Restore(state);
    }
    // The protected call's end when nothing was raised.
    void Leave(State& state) const {
        --state.protectedDepth;
        state.jump = jump;
        state.cJump = cJump;
    }
    CStack cs;
    std::size_t blocks;
    std::size_t blockFloor;
    std::size_t frames;
    int cCalls;
    bool cStackFound;
    JumpTarget* jump;
    JumpTarget* cJump;
};

// Runs `op` protected: false when it raised, with the stack cut at `floor` and the C interface's
// places and blocks, the frames and the count of nested C calls as they were before it. Errors
// inside it throw (it sets no jump target: `op` may hold anything).
template <class Op>
bool RunProtected(State& state, Value* floor, Op&& op) {
    const ProtectedEntry entry(state);
    ++state.protectedDepth;
    try {
        state.jump = nullptr;
        state.cJump = nullptr;
        op();
    } catch (const ErrorUnwind&) {
        entry.Fail(state, floor);
        return false;
    } catch (...) {
        entry.Fail(state, nullptr);
        throw;
    }
    entry.Leave(state);
    return true;
}
// After a call whose results lie from `first` to the top: exactly `results` of them at `first` on
// (nil-padded), or all of them for kMultipleResults.
void AdjustResults(State& state, Value* first, int results);

// --- the step count
// `hook` runs once every `every` steps (LuaApi.h's SetScriptStepHook says what a step is), from now
// on; it may raise. `every` 0 or no hook: no count.
void SetStepHook(State& state, int every, void (*hook)());
// The count reached 0: runs the hook and starts the count again.
[[gnu::noinline]] void StepHook(State& state);
// One step of the machine's work.
inline void CountStep(State& state) {
    if (--state.stepsLeft == 0) [[unlikely]]
        StepHook(state);
}
// A share of a long operation: `steps` at once, each period of the count they pass calling the
// hook once, so that the work is counted whole however it is cut.
[[gnu::noinline]] void CountManySteps(State& state, std::int64_t steps);
inline void CountSteps(State& state, std::int64_t steps) {
    if (state.stepsLeft <= steps) [[unlikely]] {
        CountManySteps(state, steps);
        return;
    }
    state.stepsLeft -= steps;
}
// `steps` counted where the hook must not run (inside a table's search): the count stops at its
// last step, and what passes it is counted when the hook next runs, each period passed calling it.
void CountStepsLater(State& state, std::int64_t steps);
// Text made costs in proportion to its length: a step for each kBytesPerStep bytes, so that a loop
// that grows a string cannot make each of its steps as long as it likes.
constexpr std::size_t kBytesPerStep = 256;
inline void CountBytes(State& state, std::size_t bytes) {
    CountSteps(state, static_cast<std::int64_t>(bytes / kBytesPerStep));
}
// A load costs in proportion to what it reads, source or chunks: a step for each kLoadBytesPerStep
// bytes, counted as each block is read (a whole text at the load's entry).
constexpr std::size_t kLoadBytesPerStep = 8;
inline void CountLoad(State& state, std::size_t bytes) {
    CountSteps(state, static_cast<std::int64_t>(bytes / kLoadBytesPerStep));
}
// A walk over a table's nodes or the globals' names (next, foreach, nextvar, getn) costs a step for
// each kNodesPerStep it passes, cleared ones too.
constexpr std::size_t kNodesPerStep = 16;
// A call costs a step and one more for each kInstrsPerStep instructions of the function's code; a
// jump back a step and one more for each kInstrsPerStep instructions it goes back over.
constexpr std::int64_t kInstrsPerStep = 32;
// A script's load (`dostring`, `dofile`) costs kLoadSteps whatever its size: a compile and, for a
// text in error, its unwinding and report. Counted on entry, outside the load's protection: an error
// of the hook inside a report would end the report alone.
constexpr std::int64_t kLoadSteps = 16;
// A collection costs a step for each kBlocksPerStep blocks counted when it began: what it marks and
// what it frees.
constexpr std::size_t kBlocksPerStep = 32;

// --- errors
// Hands `message` to the error method (_ERRORMESSAGE) where the error is, then unwinds to the
// nearest protected call. Outside every protected call the state's `unprotected` ends it.
[[noreturn]] void Raise(State& state, std::string_view message);
// Raise's part before the unwinding: the report, and outside every protected call the state's
// `unprotected`. A caller whose message lives in its own frame ends that frame's scope, then throws
// ErrorUnwind: the throw then stops at no cleanup there.
void ReportRaise(State& state, std::string_view message);
// An error with no message (error() without one, an error reported already): unwinds without
// calling the error method.
[[noreturn]] void RaiseSilently(State& state);
// Raise for a caller in the machine (Machine.cpp) that holds nothing to destroy, called from the
// loop through frames that hold nothing either, with a message that outlives the caller's frame
// (no temporary): under a protected call that set a jump target, it jumps there instead of
// throwing. Elsewhere (a C function or the engine asked it) it throws.
[[noreturn]] void RaiseInMachine(State& state, std::string_view message);
// The same for a C function raising straight from its own frame, which holds nothing to destroy;
// `message` null raises silently.
[[noreturn]] void RaiseInCFunction(State& state, const std::string_view* message);
// The unwinding of an error a C function has reported already (ReportRaise), from frames of its own
// that hold nothing to destroy (the function's and its helpers'): a jump where RaiseInCFunction
// would jump, else a throw.
[[noreturn]] void UnwindInCFunction(State& state);
// Calls _ERRORMESSAGE (read raw) with the message, protected. An error while reporting is not
// reported again: its message goes to the log as "lua error: ...".
void ReportError(State& state, std::string_view message);

} // namespace lua32
