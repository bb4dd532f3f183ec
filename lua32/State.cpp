// The state: the stack, calls and the error path.
//
// The stack is allocated once, past its bound, so that a pointer into it stays valid for the
// state's life. The language's stack grows in steps and overflows only when a step would pass its
// bound; `stackLast` follows those steps, so that recursion and nested calls overflow at the depth
// they reach in 3.2.2.
//
// A C function is entered with the C interface's places (CStack) set to its arguments, its upvalues
// after them; its results are what it pushed above its objects. Errors unwind as ErrorUnwind to
// the nearest ProtectedCall, which puts the stack, the C interface's places and the frames back as
// they were at its entry.
#include "lua32/State.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "lua32/LuaApi.h"
#include "lua32/Machine.h"
#include "lua32/SystemMemory.h"
#include "lua32/ThreadStack.h"

namespace lua32 {

namespace {

// The stack's first size and the room each step adds beyond what was asked. The language's stack
// holds two values of its own below the engine's first call: they count in its size.
constexpr std::size_t kStackInitial = 128;
constexpr std::size_t kStackStep = 128;
constexpr std::size_t kStackBelow = 2;
// The room the stack may take beyond its bound (each overflow leaves the stack a step larger), and
// the values a step may put above the checked room.
constexpr std::size_t kOverflowRoom = 4096;
constexpr std::size_t kStackSlack = 64;
// Below this many running functions an overflow is not the recursion's but the values' of a few
// functions: 3.2.2 names it so.
constexpr std::size_t kFewFunctions = 100;

State* gCurrent = nullptr;

// Jumps to `target` when one is set and no exception is on its way or being handled (a jump from a
// handler or a destructor run by a throw would leave the exception behind); else throws.
[[noreturn]] void Unwind(JumpTarget* target) {
    if (target && std::uncaught_exceptions() == 0 && !abi::__cxa_current_exception_type())
        Jump(*target);
    throw ErrorUnwind{};
}

// Runs a C function called where an error may jump on: an error it raises is caught as soon as it
// has passed the function's own frames (their cleanup runs), false, to jump on from there over the
// frames that hold nothing to destroy.
[[gnu::noinline]] bool RunCatching(CFunction fn) {
    try {
        fn();
    } catch (const ErrorUnwind&) {
        return false;
    }
    return true;
}

// An exception of the engine's own must not cross the language: the function fails, its one
// result -1, and the log says why.
void EngineFunctionFailed(State& state, const std::exception& e) {
    if (state.writeLog)
        state.writeLog(std::string("Erreur ( LUA \\ CFunction ) : ") + e.what());
    state.top = state.stack + state.cs.base;
    CheckStack(state, 1);
    *state.top++ = Value::Num(-1);
}

// Calls the C function `cl` at `func`. Its frame holds nothing to destroy: an error passing it leaves
// the C interface's places and the count of C calls to the protected call that takes the error
// (ProtectedEntry), as it leaves the rest. `jump`: the target an error of the function jumps to once
// it has left the function's frames (or straight from the function's own frame, RaiseInCFunction).
void CallC(State& state, Value* func, Closure* cl, int results, JumpTarget* jump) {
    const std::uint32_t upvalues = cl->upvalueCount;
    CheckStack(state, upvalues);
    for (std::uint32_t i = 0; i < upvalues; ++i)
        *state.top++ = cl->upvalues[i];
    const CStack cs = state.cs;
    const std::size_t blockFloor = state.blockFloor;
    const int cCalls = state.cCalls;
    JumpTarget* const cJump = state.cJump;
    const auto args = static_cast<std::size_t>(func + 1 - state.stack);
    state.cs.lua2C = args;
    state.cs.num = static_cast<std::size_t>(state.top - (func + 1));
    state.cs.base = args + state.cs.num;
    state.blockFloor = state.blocks.size();
    ++state.cCalls;
    bool raised = false;
    try {
        if (jump)
            raised = !CallOutWith(state, jump, RunCatching, cl->cfunction);
        else
            CallOutWith(state, nullptr, cl->cfunction);
    } catch (const CScriptError&) {
        state.cs = cs;
        state.blockFloor = blockFloor;
        state.cCalls = cCalls;
        state.cJump = cJump;
        throw;
    } catch (const std::bad_alloc& e) {
        // The runtime's own functions raise the language's error for memory refused them.
        if (cl->builtin)
            Raise(state, "not enough memory");
        EngineFunctionFailed(state, e);
    } catch (const std::exception& e) {
        EngineFunctionFailed(state, e);
    }
    if (raised) // its frames left, the error jumps on over frames that hold nothing
        Unwind(jump);
    const std::size_t base = state.cs.base;
    state.cs = cs;
    state.blockFloor = blockFloor;
    state.cCalls = cCalls;
    state.cJump = cJump;
    // Its results: what it pushed above its objects.
    Value* first = state.stack + base;
    const auto n = static_cast<std::size_t>(state.top - first);
    if (first != func) {
        // Few values as a rule: moved one by one, down the stack.
        for (std::size_t i = 0; i < n; ++i)
            func[i] = first[i];
        state.top = func + n;
    }
    AdjustResults(state, func, results);
}

} // namespace

bool MemoryGate::operator()(std::size_t bytesInUse, std::size_t bytesAsked) const {
    if (!m_state)
        return m_fn(bytesInUse, bytesAsked);
    return CallOut(*m_state, [&] { return m_fn(bytesInUse, bytesAsked); });
}

State::State() {
    const std::size_t slots = kStackLimit + kOverflowRoom + kStackSlack;
    // Zero bytes are nil values; the pages are taken from the system only as the stack reaches them.
    stack = static_cast<Value*>(SystemCalloc(slots, sizeof(Value)));
    if (!stack)
        throw std::bad_alloc();
    top = stack;
    stackLast = stack + kStackInitial - kStackBelow;
    stackEnd = stack + slots;
    try {
        // Every activation has a slot of its own: the frames never pass the stack's values.
        frames.reserve(slots);
        strings = std::make_unique<StringTable>();
    } catch (...) {
        std::free(stack);
        throw;
    }
}

State::~State() {
    std::free(stack);
}

State* CurrentState() {
    return gCurrent;
}

void SetCurrentState(State* state) {
    gCurrent = state;
}

State* OpenState() {
    auto* state = new State();
    SetCurrentState(state);
    return state;
}

void CloseState(State* state) {
    CollectAll(*state);
    if (gCurrent == state)
        gCurrent = nullptr;
    delete state;
}

void GrowStack(State& state, std::size_t n) {
    // The stack's size, or where the top stands when a damaged chunk's pushes passed its last slot:
    // the step is taken from there, so that the room it gives lies above the top. A top just past
    // the last slot is a full stack (`call` fills it so), whose size stands.
    const auto size =
        static_cast<std::size_t>(std::max(state.stackLast, state.top - 1) - state.stack) + kStackBelow;
    const auto room = static_cast<std::size_t>(state.stackEnd - state.stack) - kStackSlack + kStackBelow;
    // A step past the bound is taken all the same, and then raises: the error method runs in its
    // room, and the stack keeps it (a later overflow comes that much deeper). Only the allocation
    // bounds it. A step that reaches the bound exactly overflows too.
    const std::size_t grown = n < room ? size + kStackStep + n : room + 1;
    if (grown <= room)
        state.stackLast = state.stack + grown - kStackBelow;
    if (grown >= kStackLimit) {
        const std::size_t functions = state.frames.size() + static_cast<std::size_t>(state.cCalls);
        Raise(state, functions < kFewFunctions ? "Lua2C - C2Lua overflow" : "stack size overflow");
    }
}

void AdjustResults(State& state, Value* first, int results) {
    if (results == kMultipleResults)
        return;
    Value* want = first + results;
    if (state.top > want) {
        state.top = want;
        return;
    }
    // Fewer than wanted: nil for the missing ones.
    CheckStack(state, static_cast<std::size_t>(want - state.top));
    while (state.top < want)
        *state.top++ = Value();
}

namespace {

// The outermost call finds where the thread's stack ends; a nested one checks its frame against it.
// True for the outermost, which forgets the end when it returns (an error leaves that to the
// protected call that takes it, ProtectedEntry).
inline bool EnterCStack(State& state) {
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    bool outermost = false;
    if (!state.cStackFound) {
        state.cStackFloor = CStackFloor(here);
        state.cStackFound = true;
        outermost = true;
    }
    // The report of an error runs where the error happened, in some of the reserve.
    const std::uintptr_t reserve = state.reporting ? kCStackReserve - kReportCStack : kCStackReserve;
    if (here - state.cStackFloor < reserve) {
        if (outermost)
            state.cStackFound = false;
        Raise(state, "stack size overflow");
    }
    return outermost;
}

} // namespace

namespace {

void CallAny(State& state, Value* func, int results, JumpTarget* jump);

// A call where no protected call runs (a "gc" or tag method set off by the engine's own call): an
// error leaves it for the engine as an exception of its own, and leaves the state as a protected
// call's end leaves it: no activation of it, no C call counted, the stack cut at
// `func`, the C interface's places and blocks as they were.
[[gnu::noinline]] void CallOutsideProtection(State& state, Value* func, int results) {
    const ProtectedEntry entry(state);
    try {
        CallAny(state, func, results, nullptr);
    } catch (...) {
        state.top = func;
        entry.Restore(state);
        throw;
    }
}

} // namespace

void Call(State& state, Value* func, int results) {
    if (state.protectedDepth == 0) [[unlikely]] {
        CallOutsideProtection(state, func, results);
        return;
    }
    CallAny(state, func, results, nullptr);
}

void CallFromMachine(State& state, Value* func, int results) {
    if (state.protectedDepth == 0) [[unlikely]] {
        CallOutsideProtection(state, func, results);
        return;
    }
    CallAny(state, func, results, state.jump);
}

namespace {

// Calls what lies at `func`. `jump`: the target an error may jump to from the Lua function it runs
// or from the C function's own frame (null: errors throw). No frame here holds anything to destroy.
void CallAny(State& state, Value* func, int results, JumpTarget* jump) {
    const bool outermost = EnterCStack(state);
    JumpTarget* const outer = state.jump;
    for (;;) {
        switch (func->type) {
        case Type::kLuaFunction:
            state.jump = jump;
            Execute(state, func, results);
            break;
        case Type::kCFunction:
            CallC(state, func, func->cl, results, jump);
            break;
        default:
            // Another value: its tag's "function" method is called with it as the first argument.
            {
                const Value method = TagMethod(state, EffectiveTag(*func), kEventFunction);
                if (method.IsNil()) {
                    state.jump = jump;
                    RaiseInMachine(state, "call expression not a function");
                }
                CheckStack(state, 1);
                for (Value* v = state.top; v > func; --v)
                    *v = v[-1];
                ++state.top;
                *func = method;
            }
            continue;
        }
        break;
    }
    state.jump = outer;
    if (outermost)
        state.cStackFound = false;
}

} // namespace

int ProtectedCall(State& state, Value* func, int results) {
    const ProtectedEntry entry(state);
    JumpTarget target;
    target.returnAddress = __builtin_return_address(0);
    ++state.protectedDepth;
    if (sigsetjmp(target.buf, 0) != 0) {
        // An error jumped here (RaiseInMachine, RaiseInCFunction).
        entry.Fail(state, func);
        return 1;
    }
    try {
        CallAny(state, func, results, &target);
    } catch (const ErrorUnwind&) {
        entry.Fail(state, func);
        return 1;
    } catch (...) {
        entry.Fail(state, nullptr);
        throw;
    }
    entry.Leave(state);
    return 0;
}

void SetStepHook(State& state, int every, void (*hook)()) {
    const bool on = every > 0 && hook;
    state.stepEvery = on ? every : 0;
    state.stepHook = on ? hook : nullptr;
    state.stepsLeft = on ? every : kNoStepCount;
    state.stepsOwed = 0;
}

void StepHook(State& state) {
    if (!state.stepHook) {
        state.stepsLeft = kNoStepCount;
        state.stepsOwed = 0;
        return;
    }
    state.stepsLeft = state.stepEvery;
    // The hook may raise (lua_error); when it returns, the stack is as it found it.
    Value* const top = state.top;
    CallOut(state, state.stepHook);
    state.top = top;
    if (state.stepsOwed > 0)
        CountManySteps(state, std::exchange(state.stepsOwed, 0));
}

void CountStepsLater(State& state, std::int64_t steps) {
    if (state.stepsLeft > steps) {
        state.stepsLeft -= steps;
        return;
    }
    state.stepsOwed += steps - (state.stepsLeft - 1);
    state.stepsLeft = 1;
}

void CountManySteps(State& state, std::int64_t steps) {
    while (steps > 0 && state.stepsLeft <= steps) {
        steps -= state.stepsLeft;
        StepHook(state); // the count starts again (or stops, without a hook)
    }
    if (steps > 0)
        state.stepsLeft -= steps;
}

void ReportError(State& state, std::string_view message) {
    if (state.reporting)
        return;
    // An error while reporting (no room, no memory, the handler's own) ends the report alone.
    struct Reporting {
        State& state;
        explicit Reporting(State& s) : state(s) {
            state.reporting = true;
            ++state.protectedDepth;
        }
        ~Reporting() {
            --state.protectedDepth;
            state.reporting = false;
        }
    };
    Value* func = state.top;
    bool reported = false;
    {
        Reporting reporting(state);
        try {
            const Value handler = ErrorMethodName(state)->global;
            if (!handler.IsFunction())
                return;
            CheckStack(state, 2);
            Push(state, handler);
            Push(state, Value::Str(Intern(state, message)));
            reported = ProtectedCall(state, func, 0) == 0;
        } catch (const ErrorUnwind&) {
        }
    }
    state.top = func;
    if (!reported && state.writeLog)
        state.writeLog(std::string("lua error: ").append(message));
}

void ReportRaise(State& state, std::string_view message) {
    ReportError(state, message);
    if (state.protectedDepth == 0 && state.unprotected)
        state.unprotected(state, message);
}

void Raise(State& state, std::string_view message) {
    ReportRaise(state, message);
    throw ErrorUnwind{};
}

void RaiseSilently(State& state) {
    if (state.protectedDepth == 0 && state.unprotected)
        state.unprotected(state, "");
    throw ErrorUnwind{};
}

void RaiseInMachine(State& state, std::string_view message) {
    ReportRaise(state, message);
    Unwind(state.jump);
}

void RaiseInCFunction(State& state, const std::string_view* message) {
    if (message)
        ReportError(state, *message);
    if (state.protectedDepth == 0 && state.unprotected)
        state.unprotected(state, message ? *message : std::string_view());
    Unwind(state.cJump);
}

void UnwindInCFunction(State& state) {
    Unwind(state.cJump);
}

} // namespace lua32
