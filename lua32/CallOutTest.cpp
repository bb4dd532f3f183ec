// The error path's one rule: an error never passes a C++ frame without running its cleanup. Every
// call out of the runtime to C++ code (C functions, the step hook, the memory gate, the log, print
// and file-loading seams) runs with no jump target, so an error the C interface raises inside it
// throws; a jump that would pass a frame with a cleanup is refused by the check where the build
// checks; one raised while an exception is on its way throws.
#include <gtest/gtest.h>

#include <csetjmp>
#include <stdexcept>
#include <string>
#include <utility>

#include "lua32/Jump.h"
#include "lua32/LuaApi.h"
#include "lua32/State.h"
#include "lua32/testing/ScriptTestSupport.h"

namespace {

using lua32::test::ScriptScope;

// The guards alive: a frame that holds one and is passed without its cleanup leaves it counted (and
// its string, which the leak checker reports).
int g_guards = 0;
struct Guard {
    std::string text = std::string(100, 'g');
    Guard() { ++g_guards; }
    ~Guard() { --g_guards; }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

// Set by the script's `arm()`: the next call out raises, once.
bool g_armed = false;
bool Armed() {
    return std::exchange(g_armed, false);
}

// Holds a guard while the C interface raises the machine's own error: a table read of a number.
[[gnu::noinline]] void RaiseHoldingAGuard() {
    Guard guard;
    lua_pushnumber(1);
    lua_pushnumber(2);
    lua_gettable();
    ADD_FAILURE() << "reading a number as a table returned";
}

void Register(const char* name, lua_CFunction32 fn) {
    lua_pushcfunction(fn);
    lua_setglobal(name);
}

// Each seam, and a script that sets it off at once after `arm()`, inside `call`, then says whether
// `call` came back with the error (nil).
struct Case {
    const char* name;
    void (*install)();
    const char* trigger; // a function's body
};

const Case kCases[] = {
    {"a C function",
     [] {
         Register("holding", [] {
             if (Armed())
                 RaiseHoldingAGuard();
         });
     },
     "arm() holding()"},
    {"the step hook",
     [] {
         SetScriptStepHook(1, [] {
             if (Armed())
                 RaiseHoldingAGuard();
         });
     },
     "arm() local i = 0 while i < 10 do i = i + 1 end"},
    {"the memory gate",
     [] {
         SetScriptMemoryGate([](std::size_t, std::size_t) {
             if (Armed())
                 RaiseHoldingAGuard();
             return true;
         });
     },
     "arm() local t = {1, 2, 3}"},
    // The log is written where the error method itself fails.
    {"the log sink",
     [] {
         SetScriptLogSink([](const std::string&) {
             if (Armed())
                 RaiseHoldingAGuard();
         });
     },
     "_ERRORMESSAGE = function(m) error('no report') end arm() local t = nil return t.x"},
    {"the print sink",
     [] {
         SetScriptPrintSink([](const std::string&) {
             if (Armed())
                 RaiseHoldingAGuard();
         });
     },
     "arm() print('x')"},
    {"the file loader",
     [] {
         SetScriptFileLoader([](const char*) {
             if (Armed())
                 RaiseHoldingAGuard();
             return 0;
         });
     },
     "arm() dofile('any')"},
};

TEST(CallOutTest, AnErrorRaisedInsideACallOutRunsTheCleanupOfItsFramesAndEndsItsCall) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ScriptScope scope;
        Register("arm", [] { g_armed = true; });
        c.install();
        g_guards = 0;
        g_armed = false;
        const std::string script = std::string("function trigger() ") + c.trigger +
                                   " end\n"
                                   "back = call(trigger, {}, 'x', function(m) end) == nil and 1\n";
        EXPECT_EQ(scope.Run(script), 0);
        EXPECT_FALSE(g_armed) << "the seam was never called";
        EXPECT_EQ(g_guards, 0) << "a guard's frame was passed without its cleanup";
        // the error reached `call`, which returned nil, and the script went on
        lua_Object back = lua_getglobal("back");
        EXPECT_EQ(lua_getnumber(back), 1.0f);
        const lua32::State& state = *lua32::CurrentState();
        EXPECT_TRUE(state.frames.empty());
        EXPECT_EQ(state.cCalls, 0);
        EXPECT_EQ(state.protectedDepth, 0);
        EXPECT_EQ(state.jump, nullptr);
        EXPECT_EQ(state.cJump, nullptr);
        SetScriptMemoryGate({});
    }
}

// A "gc" method's error, in a collection the machine's loop set off (a table constructor past the
// threshold), leaves the collector's frames through their cleanup: no collection is left open.
TEST(CallOutTest, AGcMethodsErrorLeavesTheCollectionTheMachineStartedClosed) {
    ScriptScope scope;
    EXPECT_EQ(scope.Run("tag = newtag()\n"
                        "settagmethod(tag, 'gc', function(t) local n = nil return n + 1 end)\n"
                        "function trigger()\n"
                        "  local i = 0\n"
                        "  while i < 1000 do settag({}, tag) i = i + 1 end\n"
                        "end\n"
                        "collectgarbage(1)\n"
                        "r = call(trigger, {}, 'x', function(m) end)\n"),
              0);
    EXPECT_TRUE(lua_isnil(lua_getglobal("r")));
    const lua32::State& state = *lua32::CurrentState();
    EXPECT_EQ(state.gc.depth, 0);
    EXPECT_EQ(state.jump, nullptr);
}

// Whether `raise` (which raises the machine's error) jumped to the target set here, threw, or
// returned.
enum class Outcome { kJumped, kThrew, kReturned };
[[gnu::noinline]] Outcome RaiseUnderATarget(lua32::State& s, void (*raise)(lua32::State&)) {
    lua32::JumpTarget target;
    target.returnAddress = __builtin_return_address(0);
    ++s.protectedDepth;
    if (sigsetjmp(target.buf, 0) != 0) {
        s.jump = nullptr;
        --s.protectedDepth;
        return Outcome::kJumped;
    }
    s.jump = &target;
    Outcome outcome = Outcome::kReturned;
    try {
        raise(s);
    } catch (const lua32::ErrorUnwind&) {
        outcome = Outcome::kThrew;
    }
    s.jump = nullptr;
    --s.protectedDepth;
    return outcome;
}

struct RaisesWhenDestroyed {
    lua32::State& s;
    bool& threw;
    ~RaisesWhenDestroyed() {
        try {
            lua32::RaiseInMachine(s, "raised while unwinding");
        } catch (const lua32::ErrorUnwind&) {
            threw = true;
        }
    }
};

// A jump from a catch handler, or from a destructor a throw runs, would leave that exception behind:
// the error throws there instead, and jumps where nothing is on its way.
TEST(CallOutTest, AnErrorRaisedWhileAnExceptionIsOnItsWayThrowsRatherThanJumps) {
    ScriptScope scope;
    lua32::State& s = *lua32::CurrentState();
    EXPECT_EQ(RaiseUnderATarget(s, [](lua32::State& st) { lua32::RaiseInMachine(st, "plain"); }),
              Outcome::kJumped);
    EXPECT_EQ(RaiseUnderATarget(s,
                                [](lua32::State& st) {
                                    try {
                                        throw std::runtime_error("engine");
                                    } catch (const std::runtime_error&) {
                                        lua32::RaiseInMachine(st, "raised in a handler");
                                    }
                                }),
              Outcome::kThrew);
    EXPECT_EQ(RaiseUnderATarget(s,
                                [](lua32::State& st) {
                                    bool threw = false;
                                    try {
                                        RaisesWhenDestroyed raises{st, threw};
                                        throw std::runtime_error("engine");
                                    } catch (const std::runtime_error&) {
                                    }
                                    if (threw)
                                        throw lua32::ErrorUnwind{};
                                }),
              Outcome::kThrew);
}

// The check: a jump that would pass a frame holding a string ends the process with the rule's words,
// whether it is the machine's error raised through the C interface under a target left set, or a
// jump of its own; a jump past frames that hold nothing passes the check.
[[gnu::noinline]] void JumpHoldingAString(lua32::JumpTarget& target) {
    const std::string held(100, 'h');
    lua32::Jump(target);
}

[[gnu::noinline]] bool JumpPassesCleanupFromHere(const lua32::JumpTarget& target) {
    return lua32::JumpPassesCleanup(target, nullptr);
}

[[gnu::noinline]] bool CheckHoldingAString(const lua32::JumpTarget& target) {
    const std::string held(100, 'h');
    const bool passes = JumpPassesCleanupFromHere(target);
    return passes && !held.empty();
}

TEST(CallOutTest, TheCheckFindsAFrameWithACleanupBetweenARaiseAndItsTarget) {
    lua32::JumpTarget target;
    target.returnAddress = __builtin_return_address(0);
    EXPECT_FALSE(JumpPassesCleanupFromHere(target));
    EXPECT_TRUE(CheckHoldingAString(target));
}

TEST(CallOutTest, AJumpThatWouldPassAFrameWithACleanupEndsTheProcess) {
#ifdef NDEBUG
    GTEST_SKIP() << "the check runs in builds without NDEBUG";
#endif
    EXPECT_DEATH(
        {
            lua32::JumpTarget target;
            target.returnAddress = __builtin_return_address(0);
            if (sigsetjmp(target.buf, 0) == 0)
                JumpHoldingAString(target);
        },
        "would pass a frame with a cleanup");
    EXPECT_DEATH(
        {
            ScriptScope scope;
            RaiseUnderATarget(*lua32::CurrentState(), [](lua32::State&) { RaiseHoldingAGuard(); });
        },
        "would pass a frame with a cleanup");
}

} // namespace
