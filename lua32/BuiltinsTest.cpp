// The built-in functions and the error report: the fixtures recorded from the language's interpreter
// (what each built-in gives and raises), run as source and as chunks of each compiler form, and the
// game's own report and mends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lua32/LuaApi.h"
#include "lua32/testing/ScriptTestSupport.h"

namespace {

using lua32::test::ReadFile;
using lua32::test::ScriptScope;

// The fixtures of lua32/testdata/api (tools/lua32/record-api.sh): each prints what the language's
// interpreter printed, as source and as each form of chunk.
class BuiltinsFixtureTest : public ::testing::TestWithParam<const char*> {};

TEST_P(BuiltinsFixtureTest, PrintsWhatTheLanguagePrints) {
    const std::string dir = std::string(BELV_SOURCE_DIR) + "/lua32/testdata/api/";
    const std::string name = GetParam();
    const std::string expected = ReadFile(dir + name + ".out");
    ASSERT_FALSE(expected.empty());
    for (const char* form : {".lua", ".luc", "-d.luc", "-n.luc", "-dnO.luc"}) {
        const std::string bytes = ReadFile(dir + name + form);
        ASSERT_FALSE(bytes.empty()) << name << form;
        ScriptScope state;
        const std::string chunkName = "@" + name + form;
        EXPECT_EQ(state.Run(bytes, chunkName.c_str()), 0) << name << form;
        EXPECT_EQ(state.printed, expected) << name << form;
    }
}

INSTANTIATE_TEST_SUITE_P(Api, BuiltinsFixtureTest,
                         ::testing::Values("builtins", "tags", "arg_order", "errors", "globals",
                                           "call_limit"));
// foreach and next over NaN keys, each a key of its own.
INSTANTIATE_TEST_SUITE_P(NanKeys, BuiltinsFixtureTest, ::testing::Values("nan_keys"));

struct ErrorCase {
    const char* what;
    const char* source;
    const char* line; // the one "lua error" line expected in the log
    int status = 1;   // of the chunk
};

const ErrorCase kErrors[] = {
    {"runtime error at its line", "x = 1\n\nfoo()\n",
     "lua error: call expression not a function (file `Data\\Test.scp' at line 3)"},
    {"syntax error at its line", "x = 1\ny = \n\n= 3\n",
     "lua error: ( LUA \\ luaX_syntaxerror ) <expression> expected; last token read: `=' at line 4 in file "
     "`Data\\Test.scp'"},
    {"callers' lines",
     "function f()\n  local x = nil\n  return x.y\nend\nfunction g()\n  return f()\nend\n\ng()\n",
     "lua error: indexed expression not a table (file `Data\\Test.scp' at line 3; called from file "
     "`Data\\Test.scp' at line 6; called from file `Data\\Test.scp' at line 9)"},
    {"arithmetic on a table", "x = 1\n\ny = {} + x\n",
     "lua error: unexpected type in arithmetic operation (file `Data\\Test.scp' at line 3)"},
    {"a text that is not a number", "y = '0x10' * 2\n",
     "lua error: unexpected type in arithmetic operation (file `Data\\Test.scp' at line 1)"},
    {"power without a method", "y = 2 ^ 3\n",
     "lua error: undefined operation (file `Data\\Test.scp' at line 1)"},
    {"concatenation of nil", "\ny = 'a' .. nil\n",
     "lua error: unexpected type for concatenation (file `Data\\Test.scp' at line 2)"},
    {"comparison in the game's wording", "if 1 < nil then end\n",
     "lua error: unexpected type in comparison Ltype=-1 & Rtype=-6  (file `Data\\Test.scp' at line 1)"},
    {"greater keeps the operands' order", "x = {} > 1\n",
     "lua error: unexpected type in comparison Ltype=-3 & Rtype=-1  (file `Data\\Test.scp' at line 1)"},
    {"error()", "\n\nerror('boom')\n", "lua error: boom (file `Data\\Test.scp' at line 3)"},
    {"assert", "assert(nil, 'why')\n", "lua error: assertion failed!  why (file `Data\\Test.scp' at line 1)"},
    {"bad argument", "tinsert(nil, 1)\n",
     "lua error: bad argument #1 to function `tinsert' (table expected) (file `Data\\Test.scp' at line 1)"},
    {"error inside dostring, reported once", "x = 1\ndostring('y = nil + 1')\n",
     "lua error: unexpected type in arithmetic operation (string `y = nil + 1' at line 1; called from file "
     "`Data\\Test.scp' at line 2)",
     0},
    {"syntax error inside dostring", "dostring('x = = 1')\n",
     "lua error: ( LUA \\ luaX_syntaxerror ) <expression> expected; last token read: `=' at line 1 in string "
     "`x = = 1' (file `Data\\Test.scp' at line 1)",
     0},
    {"call re-raises without a second report", "function f() error('inner') end\ncall(f, {})\n",
     "lua error: inner (file `Data\\Test.scp' at line 1; called from file `Data\\Test.scp' at line 2)"},
    {"a method read through \"gettable\" that is not a function",
     "tg = newtag()\nsettagmethod(tg, 'gettable', function() end)\no = {t = settag({}, tg)}\n\no.t:m()\n",
     "lua error: call expression not a function (file `Data\\Test.scp' at line 5)"},
    {"deep recursion", "function f(n) return f(n + 1) + 1 end\nf(1)\n", "lua error: stack size overflow"},
    {"deep recursion through C", "function f() return call(f, {}) end\nf()\n",
     "lua error: stack size overflow"},
    {"deep recursion through foreach", "function f() foreach({1}, f) end\nf()\n",
     "lua error: stack size overflow"},
};

class ErrorReportTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorReportTest, IsLoggedOnceWithItsPlace) {
    const ErrorCase& c = GetParam();
    ScriptScope state;
    EXPECT_EQ(state.Run(c.source, "@Data\\Test.scp"), c.status) << c.what;
    std::vector<std::string> errors = state.Matching("lua error:");
    ASSERT_EQ(errors.size(), 1u) << c.what;
    EXPECT_EQ(errors[0].substr(0, std::string(c.line).size()), c.line) << c.what;
    EXPECT_TRUE(state.Matching("Unable to recover").empty()) << c.what;
    // The state goes on.
    state.printed.clear();
    EXPECT_EQ(state.Run("print('next')"), 0) << c.what;
    EXPECT_EQ(state.printed, "next\n") << c.what;
}

INSTANTIATE_TEST_SUITE_P(Errors, ErrorReportTest, ::testing::ValuesIn(kErrors));

TEST(ErrorPathTest, ScriptsReplaceTheReportersAndSilenceErrors) {
    ScriptScope state;
    ASSERT_EQ(state.Run("default = _ERRORMESSAGE  _ERRORMESSAGE = function(m) print('caught: ' .. m) end"),
              0);
    EXPECT_EQ(state.Run("error('one')"), 1);
    EXPECT_EQ(state.printed, "caught: one\n");

    state.printed.clear();
    ASSERT_EQ(state.Run("_ERRORMESSAGE = nil"), 0);
    EXPECT_EQ(state.Run("error('two')"), 1);
    EXPECT_EQ(state.printed, "");
    EXPECT_TRUE(state.Matching("two").empty());

    // error() without a message fails without a report.
    ASSERT_EQ(state.Run("_ERRORMESSAGE = default  _ALERT = function(m) print('alert: ' .. m) end"), 0);
    EXPECT_EQ(state.Run("error()"), 1);
    EXPECT_EQ(state.printed, "");
    EXPECT_EQ(state.Run("error('three')"), 1);
    EXPECT_EQ(state.printed, "alert: lua error: three (file `Test.scp' at line 1)\n\n");
    // Called by a script without a text, the default reporter refuses its argument: that error is
    // reported in turn, and the call that caught it gives nil.
    state.printed.clear();
    EXPECT_EQ(state.Run("print(call(_ERRORMESSAGE, {}, 'xp'))"), 0);
    EXPECT_EQ(state.printed,
              "alert: lua error: bad argument #1 to function `_ERRORMESSAGE' (string expected) "
              "(file `Test.scp' at line 1)\n\nnil\n");
    EXPECT_TRUE(state.log.empty());
}

TEST(ErrorPathTest, CallWithItsOwnHandler) {
    ScriptScope state;
    ASSERT_EQ(state.Run("r = call(error, {'quiet'}, 'x', nil)\n"
                        "s = call(error, {'loud'}, 'x', function(m) print('handled ' .. m) end)\n"
                        "print(r, s, _ERRORMESSAGE ~= nil)"),
              0);
    EXPECT_EQ(state.TakePrinted(), (std::vector<std::string>{"handled loud", "nil\tnil\t1"}));
    EXPECT_TRUE(state.log.empty());
}

// An _ERRORMESSAGE that raises is not called again for its own error (the language calls it again,
// without end when it always raises): the error it was given is logged as it stands.
TEST(ErrorPathTest, AFailingReporterStillLeavesTheError) {
    ScriptScope state;
    ASSERT_EQ(state.Run("calls = 0  _ERRORMESSAGE = function(m) calls = calls + 1  error('again') end"), 0);
    EXPECT_EQ(state.Run("error('first')"), 1);
    EXPECT_EQ(state.Matching("lua error: first").size(), 1u);
    EXPECT_TRUE(state.Matching("again").empty());
    ASSERT_EQ(state.Run("_ERRORMESSAGE = nil  print(calls)"), 0);
    EXPECT_EQ(state.printed, "1\n");
}

// The engine keeps C++ objects (texts, scopes that give state back) on frames that a script error
// unwinds: an error raised in an engine function runs their destructors on its way out.
bool g_unwound = false;

void RaiseOverAnObject() {
    struct Marker {
        ~Marker() { g_unwound = true; }
    } marker;
    lua_error("raised");
}

TEST(ErrorPathTest, AnErrorUnwindsTheEnginesFrames) {
    ScriptScope state;
    g_unwound = false;
    lua_pushcfunction(RaiseOverAnObject);
    lua_setglobal("raise");
    EXPECT_EQ(state.Run("raise()"), 1);
    EXPECT_EQ(state.Matching("lua error: raised").size(), 1u);
    EXPECT_TRUE(g_unwound);
}

// An order function whose scan always stops one place past the range (at the value it keeps there)
// leaves the range as it was, round after round: the language's sort never ends on it. Ours gives
// up with the error of an invalid order after a few such rounds.
TEST(SortTest, AnOrderThatLeavesTheRangeAsItWasEnds) {
    ScriptScope state;
    ASSERT_EQ(state.Run("_ERRORMESSAGE = function(m) print('caught: ' .. m) end\n"
                        "n = 10  t = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}  t[n + 1] = 0  calls = 0\n"
                        "function cmp(a, b)\n"
                        "  calls = calls + 1  if calls > 100000 then error('endless') end\n"
                        "  if a == nil or b == nil or a == rawgettable(t, n + 1) then return nil end\n"
                        "  return 1\n"
                        "end\n"
                        "r = call(sort, {t, cmp}, 'x')  print(r, calls < 1000)\n"),
              0);
    EXPECT_EQ(state.printed, "caught: invalid order function for sorting\nnil\t1\n");
}

// An order function that grows the stack at each call (a recursion deeper each time) sorts right:
// the pivot is held off the stack. 3.2.2 holds it through a pointer into the stack that the growth
// leaves behind, and raises "unexpected type in comparison" here; without the recursion it prints
// what this prints.
TEST(SortTest, AnOrderThatGrowsTheStackSortsRight) {
    ScriptScope state;
    ASSERT_EQ(state.Run("function deep(n) if n > 0 then return deep(n - 1) + 1 end return 0 end\n"
                        "junk = {}  grown = 0\n"
                        "function cmp(a, b)\n"
                        "  grown = grown + 1  if grown < 300 then junk[grown] = {grown}  deep(grown) end\n"
                        "  return a < b\n"
                        "end\n"
                        "t = {}  i = 1  v = 7\n"
                        "while i <= 200 do\n"
                        "  v = v * 13 - 100 * 13 * 13 * 2\n"
                        "  while v > 1000 do v = v - 1000 end  while v < 0 do v = v + 1000 end\n"
                        "  t[i] = 's' .. v  i = i + 1\n"
                        "end\n"
                        "sort(t, cmp)\n"
                        "ok = 1  i = 2\n"
                        "while i <= 200 do if t[i - 1] > t[i] then ok = nil end i = i + 1 end\n"
                        "print(ok, t[1], t[200])\n"),
              0);
    EXPECT_EQ(state.printed, "1\ts103\ts99\n");
}

// The game's print does nothing at all: it reads no `tostring` (no "getglobal" method runs), calls
// none, and takes any number of values without an error.
TEST(PrintTest, WithoutItsSinkReadsAndCallsNothing) {
    ScriptScope state;
    SetScriptPrintSink({});
    EXPECT_EQ(state.Run("seen = ''  tostring = function(x) seen = seen .. x  error('boom') end\n"
                        "print(1, 2, 'three')\n"
                        "T = newtag()  tostring = settag({}, T)\n"
                        "settagmethod(T, 'getglobal', function() seen = seen .. 'read' end)\n"
                        "settagmethod(T, 'function', function() seen = seen .. 'called' end)\n"
                        "print(1)  tostring = nil  print(2)\n"
                        "print(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,\n"
                        "      29,30,31,32,33,34,35,36,37,38,39,40,41,42)\n"
                        "call(print, {n = 100})\n"),
              0);
    EXPECT_EQ(state.Run("assert(seen == '')"), 0);
}

} // namespace
