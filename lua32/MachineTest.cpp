// The machine: the fixtures recorded from the language's interpreter (every operation and its tag
// methods, calls, jumps and the fused runs, the stack's limits with and without debug information),
// run as source and as chunks of each compiler form; the game's own words of a failed comparison;
// the error report's places.
#include "lua32/Machine.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lua32/LuaApi.h"
#include "lua32/State.h"
#include "lua32/testing/ScriptTestSupport.h"

namespace {

using lua32::test::ReadFile;
using lua32::test::ScriptScope;

// lua32/testdata/chunks (tools/lua32/record-machine.sh): NAME.out is what the source printed; a form
// whose chunk printed otherwise has its own NAME-FORM.out.
class MachineFixtureTest : public ::testing::TestWithParam<const char*> {};

TEST_P(MachineFixtureTest, PrintsWhatTheLanguagePrintsInEveryForm) {
    const std::string dir = std::string(BELV_SOURCE_DIR) + "/lua32/testdata/chunks/";
    const std::string name = GetParam();
    const std::string source = ReadFile(dir + name + ".out");
    ASSERT_FALSE(source.empty());
    struct Form {
        const char* file;
        const char* out;
    };
    for (const Form& form : {Form{".lua", ""}, Form{".luc", "-default"}, Form{"-d.luc", "-d"},
                             Form{"-n.luc", "-n"}, Form{"-dnO.luc", "-dnO"}}) {
        const std::string bytes = ReadFile(dir + name + form.file);
        ASSERT_FALSE(bytes.empty()) << name << form.file;
        std::string expected = *form.out ? ReadFile(dir + name + form.out + ".out") : "";
        if (expected.empty())
            expected = source;
        ScriptScope state;
        EXPECT_EQ(state.Run(bytes, "@" + name + form.file), 0) << name << form.file;
        EXPECT_EQ(state.printed, expected) << name << form.file;
    }
}

INSTANTIATE_TEST_SUITE_P(Chunks, MachineFixtureTest,
                         ::testing::Values("arith", "calls", "closures", "control", "depths", "limits",
                                           "lists", "methods", "method_calls"));
// Numerals whose power of ten is infinite or nothing, as literals and through tonumber.
INSTANTIATE_TEST_SUITE_P(Numerals, MachineFixtureTest, ::testing::Values("numerals"));
// A binary event that neither operand's tag has a method for takes tag 0's.
INSTANTIATE_TEST_SUITE_P(Fallback, MachineFixtureTest, ::testing::Values("fallback"));
// Errors of every kind (the machine's, error's, a built-in's) raised in every place (a Lua call, a
// tag method, a built-in's callback, a dostring, a nested call) end at their protected call.
INSTANTIATE_TEST_SUITE_P(ErrorPaths, MachineFixtureTest, ::testing::Values("error_paths"));

// After those errors, jumped or thrown, the state is as a protected call's end leaves it: no
// activation, no C call, no protected call, no jump target left behind.
TEST(MachineTest, ErrorsLeaveNothingOfTheirWayBehind) {
    const std::string dir = std::string(BELV_SOURCE_DIR) + "/lua32/testdata/chunks/";
    for (const char* file : {"error_paths.lua", "error_paths.luc"}) {
        ScriptScope scope;
        EXPECT_EQ(scope.Run(ReadFile(dir + file)), 0) << file;
        const lua32::State& state = *lua32::CurrentState();
        EXPECT_TRUE(state.frames.empty()) << file;
        EXPECT_EQ(state.cCalls, 0) << file;
        EXPECT_EQ(state.protectedDepth, 0) << file;
        EXPECT_EQ(state.jump, nullptr) << file;
        EXPECT_EQ(state.cJump, nullptr) << file;
        EXPECT_FALSE(state.cStackFound) << file;
        EXPECT_TRUE(state.blocks.empty()) << file;
        EXPECT_EQ(state.top, state.stack + state.cs.base) << file;
    }
}

// The recorded sets of lua32/testdata/sets (chunks of every compiler form, each row of EXPECTED with
// the status and what 3.2.2 printed) print what the reference printed, `dofile` reading their
// folder. ChunkSetsTest compares their error reports too.
std::string gFixtureFolder;

int LoadFixtureFile(const char* path) {
    const std::string bytes = ReadFile(gFixtureFolder + path);
    if (bytes.empty())
        return 2;
    const std::string name = std::string("@") + path;
    return lua_dobuffer(bytes.data(), static_cast<int>(bytes.size()), name.c_str()) == 0 ? 0 : 1;
}

TEST(MachineTest, TheRecordedSetsPrintWhatTheReferencePrinted) {
    // wide_list runs for seconds in 3.2.2 itself (getn over 70,000 items at every turn), the "gc"
    // chains for seconds here (2,000 nested collections). call_arguments waits for `call`'s stack.
    const std::set<std::string> waiting = {"wide_list", "gc_chain_overflow", "gc_chain_overflow3",
                                           "call_arguments"};
    const char* const folders[] = {"chunks",          "chunks-2",       "chunks-3",
                                   "chunks-builtins", "chunks-compile", "chunks-gc2",
                                   "chunks-gc3",      "chunks-methods", "chunks-syntax"};
    int ran = 0;
    for (const char* folder : folders) {
        gFixtureFolder = std::string(BELV_SOURCE_DIR) + "/lua32/testdata/sets/" + folder + "/";
        std::istringstream rows(ReadFile(gFixtureFolder + "EXPECTED"));
        std::string line;
        std::getline(rows, line); // the header
        while (std::getline(rows, line)) {
            std::istringstream fields(line);
            std::string chunk;
            int status = 0;
            std::string out;
            fields >> chunk >> status >> out;
            if (waiting.count(chunk.substr(0, chunk.find('.'))))
                continue;
            const std::string bytes = ReadFile(gFixtureFolder + chunk);
            ASSERT_FALSE(bytes.empty()) << folder << "/" << chunk;
            SetScriptFileLoader(LoadFixtureFile);
            {
                ScriptScope state;
                EXPECT_EQ(state.Run(bytes, "@" + chunk), status) << folder << "/" << chunk;
                EXPECT_EQ(state.printed, out == "-" ? "" : ReadFile(gFixtureFolder + out))
                    << folder << "/" << chunk;
            }
            SetScriptFileLoader(nullptr);
            ++ran;
        }
    }
    EXPECT_GT(ran, 300);
}

// The game's words for an order of values that have none: the types' codes of its interpreter.
TEST(MachineTest, AFailedComparisonNamesBothTypes) {
    struct Case {
        const char* expression;
        const char* words;
    };
    const Case cases[] = {
        {"1 < 'x'", "unexpected type in comparison Ltype=-1 & Rtype=-2 "},
        {"{} <= nil", "unexpected type in comparison Ltype=-3 & Rtype=-6 "},
        {"print > 1", "unexpected type in comparison Ltype=-7 & Rtype=-1 "},
        {"function() end >= 1", "unexpected type in comparison Ltype=-7 & Rtype=-1 "},
    };
    for (const Case& c : cases) {
        ScriptScope state;
        const std::string source =
            std::string("_ERRORMESSAGE = function(m) print(m) end\nx = ") + c.expression;
        EXPECT_EQ(state.Run(source), 1) << c.expression;
        EXPECT_EQ(state.printed, std::string(c.words) + "\n") << c.expression;
    }
}

// A concatenation made again gives the string it made before, and one made after a collection
// freed both operands and the result gives its own text, though its operands may lie where the
// freed ones lay.
TEST(MachineTest, ConcatenationsStayTrueAcrossCollections) {
    ScriptScope state;
    EXPECT_EQ(state.Run("i = 10\n"
                        "while i < 100 do\n"
                        "  local a, b = 'a' .. i, 'b' .. i\n"
                        "  local j = a .. b\n"
                        "  if j ~= a .. b then print('not the same') end\n"
                        "  print(j)\n"
                        "  a, b, j = nil, nil, nil\n"
                        "  collectgarbage()\n"
                        "  i = i + 1\n"
                        "end\n"),
              0);
    std::ostringstream expected;
    for (int i = 10; i < 100; ++i)
        expected << 'a' << i << 'b' << i << '\n';
    EXPECT_EQ(state.printed, expected.str());
}

// A concatenation of the same two strings in the other order is a string of its own: the kept
// concatenations tell `b .. a` from `a .. b` (the reference prints this).
TEST(MachineTest, AConcatenationWithItsOperandsSwappedIsItsOwn) {
    ScriptScope state;
    EXPECT_EQ(state.Run("a, b = 'p', 'q'\n"
                        "print(a .. b, b .. a, a .. b, b .. a)\n"
                        "i = 1\n"
                        "while i <= 300 do\n"
                        "  local x, y = 'l' .. i, 'r' .. i\n"
                        "  local xy, yx = x .. y, y .. x\n"
                        "  if xy == yx or yx ~= y .. x or xy ~= x .. y then print('swapped', i) end\n"
                        "  i = i + 1\n"
                        "end\n"
                        "print(b .. a .. b, (b .. a) .. b, a .. a)\n"),
              0);
    EXPECT_EQ(state.printed, "pq\tqp\tpq\tqp\nqpq\tqpq\tpp\n");
}

// Where the error happened and the activations that led there, innermost first, as the game's
// report names them: the lines of compiled source come from its table of lines, a chunk's from its
// SETLINEs (none without debug information).
TEST(MachineTest, TheReportNamesTheLinesOfEachActivation) {
    const std::string source = "function inner()\n"
                               "  local x = nil + 1\n"
                               "end\n"
                               "function outer()\n"
                               "  inner()\n"
                               "end\n"
                               "outer()\n";
    ScriptScope state;
    EXPECT_EQ(state.Run(source, "@places.lua"), 1);
    ASSERT_FALSE(state.log.empty());
    EXPECT_EQ(state.log.front(),
              "lua error: unexpected type in arithmetic operation (file `places.lua' at line 2; "
              "called from file `places.lua' at line 5; called from file `places.lua' at line 7)");
}

// The step count (SetScriptStepHook): a hook that counts its calls and, once armed, ends the script.
int gHookCalls = 0;
bool gHookArmed = false;

void StepHookForTest() {
    ++gHookCalls;
    if (gHookArmed) {
        gHookArmed = false;
        lua_error("too many steps");
    }
}

struct StepHookScope {
    StepHookScope(int every, bool armed) {
        gHookCalls = 0;
        gHookArmed = armed;
        SetScriptStepHook(every, StepHookForTest);
    }
    ~StepHookScope() { SetScriptStepHook(0, nullptr); }
    StepHookScope(const StepHookScope&) = delete;
    StepHookScope& operator=(const StepHookScope&) = delete;
};

// A step is a call of a Lua function, wherever it comes from, a jump back, a C function called by a
// list built-in, a move of tinsert or tremove, 256 bytes of concatenated text, 8 bytes of a load,
// 32 blocks of a collection; the running of the chunk itself is one. (The new state's first
// collection is made before the count.)
TEST(MachineStepTest, CountsCallsOfLuaFunctionsAndJumpsBack) {
    struct Case {
        std::string script;
        int steps;
    };
    const Case cases[] = {
        {"x = 1", 1},
        {"local i = 0 while i < 10 do i = i + 1 end", 11},
        {"n = 0 while n < 10 do n = n + 1 end", 11},
        {"local i = 0 while not (i == 10) do i = i + 1 end", 11},
        {"local i = 0 repeat i = i + 1 until i == 5", 5},
        {"function f() end f() f() f()", 4},
        {"function f() return g() end function g() end f()", 3},
        {"print(1) x = tostring(2)", 1},
        {"foreach({1, 2, 3}, function() end)", 4},
        {"foreach({1, 2, 3}, print)", 4},
        // 1200 and 1201 bytes: 4 steps each
        {"x = \"" + std::string(600, 'a') + "\" y = x .. x z = y .. 1", 9},
        {"x = \"" + std::string(100, 'a') + "\" y = x .. x z = y .. 1", 1},
        {"t = {1, 2, 3, 4} tinsert(t, 1, 0) tremove(t, 1)", 9},
        // a call and the chunk's, and a load's share
        {"dostring('x = 1')", 2 + static_cast<int>(lua32::kLoadSteps)},
        {"t = {} settag(t, newtag()) settagmethod(tag(t), 'index', function() return 1 end) x = t.a", 2},
        // 2 for the collection's 64 to 95 blocks
        {"tg = newtag() settagmethod(tg, 'gc', function() end) local t = {} settag(t, tg) t = nil "
         "collectgarbage()",
         4},
    };
    for (const Case& c : cases) {
        ScriptScope state;
        ASSERT_EQ(state.Run(""), 0); // the new state's first collection comes before the count
        StepHookScope hook(1, false);
        EXPECT_EQ(state.Run(c.script), 0) << c.script;
        // and the load of the source
        EXPECT_EQ(gHookCalls, c.steps + static_cast<int>(c.script.size() / lua32::kLoadBytesPerStep))
            << c.script;
    }
}

TEST(MachineStepTest, TheCountGoesOnAcrossCallsUntilSetAgain) {
    // Texts shorter than a load's step: the calls alone count.
    ScriptScope state;
    ASSERT_EQ(state.Run("function f() end"), 0); // and the new state's first collection, uncounted
    StepHookScope hook(4, false);
    ASSERT_EQ(state.Run("f()"), 0);     // 2 steps
    ASSERT_EQ(state.Run("f() f()"), 0); // 3 more: the hook's first call
    EXPECT_EQ(gHookCalls, 1);
    ASSERT_EQ(state.Run("f() f()"), 0);
    ASSERT_EQ(state.Run("f() f()"), 0);
    ASSERT_EQ(state.Run("f()"), 0); // 8 more
    EXPECT_EQ(gHookCalls, 3);
    // Set again on the open state: the count starts over.
    SetScriptStepHook(3, StepHookForTest);
    ASSERT_EQ(state.Run("f()"), 0); // 2 steps
    EXPECT_EQ(gHookCalls, 3);
    ASSERT_EQ(state.Run("f()"), 0);
    EXPECT_EQ(gHookCalls, 4);
    ASSERT_EQ(state.Run("f() f()"), 0);
    EXPECT_EQ(gHookCalls, 5);
    // Off: 0 or a null hook.
    SetScriptStepHook(0, StepHookForTest);
    ASSERT_EQ(state.Run("local i = 0 while i < 100 do i = i + 1 end"), 0);
    SetScriptStepHook(1, nullptr);
    ASSERT_EQ(state.Run("local i = 0 while i < 100 do i = i + 1 end"), 0);
    EXPECT_EQ(gHookCalls, 5);
}

// Every endless script keeps calling the hook, and its error unwinds as any error: the message
// reaches _ERRORMESSAGE and the state runs the next script.
TEST(MachineStepTest, TheHooksErrorEndsEveryEndlessScript) {
    struct Case {
        const char* script;
        int status; // 0: the script catches the error, as it catches any
    };
    const Case cases[] = {
        {"while 1 do end", 1},
        {"repeat until nil", 1},
        {"local i = 0 while i >= 0 do i = i + 1 end", 1},
        {"n = 0 while n >= 0 do n = n + 1 end", 1},
        // calls alone, within the stack's bound: trees of 2^60 calls
        {"function f(n) if n < 60 then f(n + 1) f(n + 1) end end f(0)", 1},
        {"function f(n) if n < 60 then return g(n + 1) end end "
         "function g(n) f(n) return f(n) end f(0)",
         1},
        {"t = {} settag(t, newtag()) settagmethod(tag(t), 'index', function() while 1 do end end) x = t.a",
         1},
        {"tg = newtag() settagmethod(tg, 'gc', function() while 1 do end end) local t = {} settag(t, tg) "
         "t = nil collectgarbage()",
         1},
        {"call(function() while 1 do end end, {})", 1},
        {"dostring('while 1 do end')", 0},
        // the count runs out inside collections, and inside a chain of methods that collect
        {"t = {} local i = 0 while i < 300 do t[i] = {} i = i + 1 end while 1 do collectgarbage() end", 1},
        {"t = {} local i = 0 while i < 300 do t[i] = {} i = i + 1 end tg = newtag() "
         "settagmethod(tg, 'gc', function() local x = {} settag(x, tg) x = nil collectgarbage() end) "
         "while 1 do local x = {} settag(x, tg) x = nil collectgarbage() end",
         1},
    };
    for (const auto& [script, status] : cases) {
        StepHookScope hook(1000, true);
        ScriptScope state;
        const std::string source =
            std::string("_ERRORMESSAGE = function(m) print('reported: ' .. m) end\n") + script;
        EXPECT_EQ(state.Run(source), status) << script;
        EXPECT_EQ(state.printed, "reported: too many steps\n") << script;
        EXPECT_EQ(gHookCalls, 1) << script;
        state.printed.clear();
        EXPECT_EQ(state.Run("local i = 0 while i < 5000 do i = i + 1 end print(i)"), 0) << script;
        EXPECT_EQ(state.printed, "5000\n") << script;
        EXPECT_GE(gHookCalls, 6) << script;
    }
}

// Work counts in proportion to its size: a load by the bytes it reads, a walk or a long search by
// the nodes or names it passes, cleared ones too, a collection by its blocks, a call by its function's code,
// a jump back by the code it goes back over, a load at least a fixed share. So a budget bounds a loop of
// them, however few calls and jumps back the loop itself makes.
TEST(MachineStepTest, CountsLoadsWalksCollectionsAndCodeByTheirSize) {
    struct Case {
        const char* setup; // run before the count
        const char* work;
        int least; // steps at least
    };
    const char* const cleared = "t = {} local i = 1 while i <= 1600 do t[i] = i i = i + 1 end "
                                "i = 1 while i <= 1600 do t[i] = nil i = i + 1 end";
    const Case cases[] = {
        // 3,072 bytes of source
        {"s = 'x = 1 ' local i = 0 while i < 9 do s = s .. s i = i + 1 end", "dostring(s)", 3072 / 8},
        // 3,203 nodes, all cleared
        {cleared, "x = next(t, nil)", 3203 / 16},
        {cleared, "foreach(t, print)", 3203 / 16},
        // a search from node 2 by steps of 1 passes the run of keys 2 to 1,600: thrice, the last counted
        // at a step after the work
        {cleared, "local n = 0 while n < 3 do x = t[2.5] n = n + 1 end", 2 * 1599 / 16},
        // 1,600 names of globals set to nil (kept, so that they stay on the list)
        {"n = {} local i = 1 while i <= 1600 do n[i] = 'g' .. i setglobal(n[i], 1) i = i + 1 end "
         "i = 1 while i <= 1600 do setglobal('g' .. i, nil) i = i + 1 end",
         "x = nextvar(nil)", 1600 / 16},
        {"t = {} local i = 1 while i <= 3200 do t[i] = {} i = i + 1 end", "collectgarbage()", 3200 / 32},
        // a loop body of 1,000 pairs of stores of 4 instructions, twice round; a function of as many,
        // called twice
        {"s = '' local i = 0 while i < 1000 do s = s .. 'x = 1 y = x ' i = i + 1 end",
         "dostring('local n = 0 while n < 2 do n = n + 1 ' .. s .. ' end')", 2 * 4000 / 32},
        {"s = '' local i = 0 while i < 1000 do s = s .. 'x = 1 y = x ' i = i + 1 end "
         "dostring('function f() ' .. s .. ' end')",
         "f() f()", 2 * 4000 / 32},
        // a load, whatever its size: a text in error is compiled, unwound and reported
        {"", "dostring('x = ]')", 16},
    };
    for (const Case& c : cases) {
        ScriptScope state;
        ASSERT_EQ(state.Run(c.setup), 0) << c.setup;
        StepHookScope hook(1, false);
        ASSERT_EQ(state.Run(c.work), 0) << c.work;
        EXPECT_GE(gHookCalls, c.least) << c.work;
    }
}

} // namespace
