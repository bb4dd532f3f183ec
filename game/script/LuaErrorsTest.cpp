// Script errors: one log line with the file, the line and the callers' lines; the game goes on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/script/LuaApi.h"
#include "game/script/testing/ScriptTestSupport.h"

namespace {

// One script run and what it must leave behind: the test runs `source` as a chunk named
// Data\Test.scp, then compares the single report in the log with `line` and the result of the run
// with `status`.
struct ErrorCase {
    const char* what;
    const char* source;
    // Compared as a prefix of the logged line. A row that ends in `)' therefore fixes the whole
    // chain of callers, while the recursion rows stop before the place, whose list of callers is
    // long and is cut after kMaxFrames entries.
    const char* line; // the one "lua error" line expected in the log
    // Stays 1 when the error ends the chunk. The dostring rows give 0, because dostring catches
    // the error and the chunk around it runs to its end.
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

class LuaErrorsTest : public ::testing::TestWithParam<ErrorCase> {};

// Each row gets a fresh state. The log capture is declared before the state and so outlives it.
TEST_P(LuaErrorsTest, AreLoggedOnceWithTheirPlace) {
    const ErrorCase& c = GetParam();
    CScriptLogCapture log;
    CScriptStateScope state;
    EXPECT_EQ(state.Run(c.source, "@Data\\Test.scp"), c.status) << c.what;
    std::vector<std::string> errors = log.Matching("lua error:");
    // An assertion, not an expectation, since errors[0] is read next. A second entry would mean
    // that an error passing through nested protected calls was reported again on its way out.
    ASSERT_EQ(errors.size(), 1u) << c.what;
    EXPECT_EQ(errors[0].substr(0, std::string(c.line).size()), c.line) << c.what;
    // That text is written by Unrecoverable, for errors outside every protected call; the run
    // itself has to be a protected one.
    EXPECT_TRUE(log.Matching("Unable to recover").empty()) << c.what;
    // The state goes on.
    EXPECT_EQ(state.Run("print('next')"), 0) << c.what;
    EXPECT_EQ(state.TakePrinted(), std::vector<std::string>{"next"}) << c.what;
}

// gtest names these tests by the row's index, so a row inserted in the middle renumbers the ones
// after it.
INSTANTIATE_TEST_SUITE_P(Errors, LuaErrorsTest, ::testing::ValuesIn(kErrors));

TEST(LuaErrorPathTest, ScriptsReplaceTheReportersAndSilenceErrors) {
    CScriptLogCapture log;
    CScriptStateScope state;
    // The default reporter is kept in a script global so that a later step can put it back.
    // ReportError looks up _ERRORMESSAGE by name at each error, so an assignment takes effect from
    // the next error on.
    ASSERT_EQ(state.Run("default = _ERRORMESSAGE  _ERRORMESSAGE = function(m) print('caught: ' .. m) end"),
              0);
    EXPECT_EQ(state.Run("error('one')"), 1);
    EXPECT_EQ(state.TakePrinted(), std::vector<std::string>{"caught: one"});

    // With no function in _ERRORMESSAGE, ReportError drops the message, but the chunk still fails
    // with 1.
    ASSERT_EQ(state.Run("_ERRORMESSAGE = nil"), 0);
    EXPECT_EQ(state.Run("error('two')"), 1);
    EXPECT_TRUE(state.TakePrinted().empty());
    EXPECT_TRUE(log.Matching("two").empty());

    // error() without a message fails without a report.
    ASSERT_EQ(state.Run("_ERRORMESSAGE = default  _ALERT = function(m) print('alert: ' .. m) end"), 0);
    EXPECT_EQ(state.Run("error()"), 1);
    EXPECT_TRUE(state.TakePrinted().empty());
    EXPECT_EQ(state.Run("error('three')"), 1);
    // The newline belongs to the text that the default reporter hands to _ALERT. The built-in
    // _ALERT strips it before logging, so a replacement sees it.
    EXPECT_EQ(state.TakePrinted(),
              std::vector<std::string>{"alert: lua error: three (file `Test.scp' at line 1)\n"});
    // Called by a script without a text, the default reporter refuses its argument: that error is
    // reported in turn, and the call that caught it gives nil.
    EXPECT_EQ(state.Run("print(call(_ERRORMESSAGE, {}, 'xp'))"), 0);
    EXPECT_EQ(
        state.TakePrinted(),
        (std::vector<std::string>{"alert: lua error: bad argument #1 to function `_ERRORMESSAGE' (string "
                                  "expected) (file `Test.scp' at line 1)\n",
                                  "nil"}));
    // The replaced _ALERT took each report of the default reporter, so nothing reached the debug
    // log.
    EXPECT_TRUE(log.Lines().empty());
}

TEST(LuaErrorPathTest, CallWithItsOwnHandler) {
    CScriptLogCapture log;
    CScriptStateScope state;
    // The fourth argument of call is the error handler for that call alone: an explicit nil
    // silences the error, a function receives the bare message without a place. The last value
    // printed shows that the first call's nil did not stay in _ERRORMESSAGE.
    ASSERT_EQ(state.Run("r = call(error, {'quiet'}, 'x', nil)\n"
                        "s = call(error, {'loud'}, 'x', function(m) print('handled ' .. m) end)\n"
                        "print(r, s, _ERRORMESSAGE ~= nil)"),
              0);
    EXPECT_EQ(state.TakePrinted(), (std::vector<std::string>{"handled loud", "nil\tnil\t1"}));
    EXPECT_TRUE(log.Lines().empty());
}

// An _ERRORMESSAGE that raises is not called again for its own error (3.2 calls it again, without
// end when it always raises): the error it was given is logged as it stands.
TEST(LuaErrorPathTest, AFailingReporterStillLeavesTheError) {
    CScriptLogCapture log;
    CScriptStateScope state;
    // ReportError runs the reporter in a protected call that has no handler of its own, with
    // `reporting` set, so 'again' is dropped and the counter stops at 1.
    ASSERT_EQ(state.Run("calls = 0  _ERRORMESSAGE = function(m) calls = calls + 1  error('again') end"), 0);
    EXPECT_EQ(state.Run("error('first')"), 1);
    // This fallback line is written by ReportError itself and carries no place, as the default
    // reporter that would add one never runs.
    EXPECT_EQ(log.Matching("lua error: first").size(), 1u);
    EXPECT_TRUE(log.Matching("again").empty());
    ASSERT_EQ(state.Run("_ERRORMESSAGE = nil  print(calls)"), 0);
    EXPECT_EQ(state.TakePrinted(), std::vector<std::string>{"1"});
}

// The engine keeps C++ objects (texts, scopes that give state back) on frames that a script error
// unwinds: an error raised in an engine function runs their destructors on its way out.
bool g_unwound = false;

// The error leaves this function while `marker` is alive. Its destructor runs only if the error
// travels as a C++ exception; a plain longjmp would skip it.
void RaiseOverAnObject() {
    struct Marker {
        ~Marker() { g_unwound = true; }
    } marker;
    lua_error("raised");
}

TEST(LuaErrorPathTest, AnErrorUnwindsTheEnginesFrames) {
    CScriptLogCapture log;
    CScriptStateScope state;
    // The flag is a global and must be cleared first, or a repeated run in the same process would
    // pass on the old value.
    g_unwound = false;
    lua_pushcfunction(RaiseOverAnObject);
    lua_setglobal("raise");
    EXPECT_EQ(state.Run("raise()"), 1);
    EXPECT_EQ(log.Matching("lua error: raised").size(), 1u);
    EXPECT_TRUE(g_unwound);
}

} // namespace
