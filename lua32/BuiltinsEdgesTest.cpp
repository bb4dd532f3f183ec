// The predefined functions where a slip gives a wrong result and no error: the second result of
// `type`, the list size every list function reads, the text `_ALERT` receives, `next`'s index; and
// the step count that bounds their loops and walks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lua32/LuaApi.h"
#include "lua32/testing/ScriptTestSupport.h"

namespace {

using lua32::test::CountHookCalls;
using lua32::test::ScriptScope;
using lua32::test::SetCountBudget;

struct Snippet {
    const char* what;
    const char* source;
    std::vector<std::string> printed;
};

// Each error the scripts raise is shown as "caught: MESSAGE" by this _ERRORMESSAGE.
constexpr const char* kShowErrors = "_ERRORMESSAGE = function(m) print('caught: ' .. m) end\n";

const Snippet kSnippets[] = {
    // type gives the type's name and the value's tag.
    {"type's tag of the basic types",
     "a, b = type(1)  c, d = type('s')  e, f = type({})  g, h = type(nil)  print(a, b, c, d, e, f, g, h)",
     {"number\t-1\tstring\t-2\ttable\t-3\tnil\t-6"}},
    {"type's tag is the user tag of a tagged table",
     "tg = newtag()  t = settag({}, tg)  a, b = type(t)  print(a, b == tg, b ~= tag({}))",
     {"table\t1\t1"}},
    {"type's tag of functions and userdata is tag's",
     "function f() end  a, b = type(f)  c, d = type(print)  print(a, b == tag(f), c, d == tag(print))",
     {"function\t1\tfunction\t1"}},
    {"type's tag of a comparison's result",
     "a, b = type(1 < 2)  c, d = type(2 < 1)  print(a, b, c, d)",
     {"number\t-1\tnil\t-6"}},
    {"type's second result in a packed call",
     "r = call(type, {'x'}, 'p')  print(r.n, r[1], r[2])",
     {"2\tstring\t-2"}},

    // getn: the field n when it is a number, kept as it is; else the largest numeric key.
    {"getn keeps a fractional n", "print(getn({n = 2.5}), getn({1, 2, 3; n = 0.25}))", {"2.5\t0.25"}},
    {"getn keeps a negative n", "print(getn({1, 2; n = -3}))", {"-3"}},
    {"getn does not read a text n as a number",
     "print(getn({1, 2, 3; n = '1'}), getn({n = '7'}), getn({'a'; n = '2.5'}))",
     {"3\t0\t1"}},
    {"getn of a text n that is not numeric", "print(getn({'a', 'b'; n = 'x'}))", {"2"}},

    // The list functions read the same size; where they count, they cut it to a whole number.
    {"tinsert past a text n",
     "t = {'a', 'b'; n = '5'}  tinsert(t, 'c')  print(t.n, t[3], t[6])",
     {"3\tc\tnil"}},
    {"tinsert at a position past a text n",
     "t = {'a', 'b'; n = '9'}  tinsert(t, 1, 'z')  print(t.n, t[1], t[2], t[3])",
     {"3\tz\ta\tb"}},
    {"tinsert cuts a fractional n", "t = {'a', 'b'; n = 2.75}  tinsert(t, 'c')  print(t.n, t[3])", {"3\tc"}},
    {"tremove from the end with a text n",
     "t = {'a', 'b', 'c'; n = '1'}  print(tremove(t), t.n, t[3])",
     {"c\t2\tnil"}},
    {"tremove cuts a fractional n",
     "t = {'a', 'b', 'c'; n = 2.5}  print(tremove(t), t.n, t[3])",
     {"b\t1\tc"}},
    {"foreachi walks past a text n",
     "s = ''  foreachi({'x', 'y', 'z'; n = '1'}, function(i, v) s = s .. i .. v end)  print(s)",
     {"1x2y3z"}},
    {"foreachi cuts a fractional n",
     "s = ''  foreachi({'x', 'y', 'z'; n = 2.9}, function(i, v) s = s .. i .. v end)  print(s)",
     {"1x2y"}},
    {"sort sorts past a text n", "t = {3, 1, 2; n = '2'}  sort(t)  print(t[1], t[2], t[3])", {"1\t2\t3"}},
    {"sort cuts a fractional n", "t = {3, 1, 2; n = 2.5}  sort(t)  print(t[1], t[2], t[3])", {"1\t3\t2"}},
    {"call passes every argument past a text n",
     "function f(...) return arg.n end  print(call(f, {1, 2, 3; n = '1'}))",
     {"3"}},
    {"call cuts a fractional n",
     "function f(...) return arg.n end  print(call(f, {1, 2, 3; n = 2.9}))",
     {"2"}},

    // next needs its index; a nil passed as the index starts the walk.
    {"next without its index is an error",
     "print(call(next, {{a = 1}}, 'x'))",
     {"caught: bad argument #2 to function `next' (value expected)", "nil"}},
    {"next with a nil index", "k, v = next({a = 1}, nil)  print(k, v)", {"a\t1"}},
    {"next of an empty table", "print(next({}, nil))", {"nil"}},
    {"next walks to the end", "t = {'x'}  k, v = next(t, nil)  print(k, v, next(t, k))", {"1\tx\tnil"}},
};

class BuiltinsEdgesTest : public ::testing::TestWithParam<Snippet> {};

TEST_P(BuiltinsEdgesTest, PrintsWhatTheLanguagePrints) {
    const Snippet& s = GetParam();
    ScriptScope state;
    ASSERT_EQ(state.Run(std::string(kShowErrors) + s.source), 0)
        << s.what << "\n"
        << (state.log.empty() ? "" : state.log.back());
    EXPECT_EQ(state.TakePrinted(), s.printed) << s.what;
}

INSTANTIATE_TEST_SUITE_P(Snippets, BuiltinsEdgesTest, ::testing::ValuesIn(kSnippets));

// The default error report hands _ALERT one line that ends with its newline, for errors that a
// call catches and for those that stop the chunk.
TEST(AlertTest, GetsTheReportWithItsNewline) {
    ScriptScope state;
    EXPECT_EQ(state.Run("_ALERT = function(s) print(s) end\n"
                        "call(error, {'caught one'}, 'x')\n"
                        "error('uncaught')\n"),
              1);
    // each report's own line end, then print's
    EXPECT_EQ(state.TakeText(), "lua error: caught one (file `Test.scp' at line 2)\n\n"
                                "lua error: uncaught (file `Test.scp' at line 3)\n\n");
}

// The game's own _ALERT writes the report as one log line, without the newline.
TEST(AlertTest, DefaultWritesOneLogLine) {
    ScriptScope state;
    EXPECT_EQ(state.Run("call(error, {'logged'}, 'x')\n_ALERT('given\\n')  _ALERT('bare')\n"), 0);
    EXPECT_EQ(state.log,
              (std::vector<std::string>{"lua error: logged (file `Test.scp' at line 1)", "given", "bare"}));
}

// The list functions move items and call functions as often as a size from the table or a position
// says; the state's count hook sees those steps, as it sees instructions, so that a run bounded by
// it cannot run on in them (a size near 2^31 ran for minutes).
TEST(BuiltinsBudgetTest, TheStatesCountHookBoundsTheListFunctionsLoops) {
    const char* const kLoops[] = {
        "tinsert({n = 1000000}, 1, 'x')", "tremove({'a'; n = 1}, -1000000)",
        "foreachi({n = 1000000}, getglobal)",
        "sort({n = 20000}, print)", // never less: a long valid sort
    };
    for (const char* loop : kLoops) {
        ScriptScope state;
        SetCountBudget(100, 50);
        EXPECT_EQ(state.Run(loop), 1) << loop;
        EXPECT_GT(CountHookCalls(), 50) << loop;
        EXPECT_EQ(state.Matching("budget spent").size(), 1u) << loop;
    }
}

// getn without `n`, foreach and foreachvar walk a whole table in one call (a loop testing
// `i <= getn(big)` over 70000 items ran for half a minute inside its budget): the walk counts steps.
TEST(BuiltinsBudgetTest, TheStatesCountHookBoundsTheWalksOfWholeTables) {
    const char* const kWalks[] = {
        "getn(big)",
        "foreach(big, print)",
        "foreachvar(print)",
    };
    for (const char* walk : kWalks) {
        ScriptScope state;
        ASSERT_EQ(
            state.Run("big = {}\n"
                      "local i = 1 while i <= 70000 do big[i] = i  setglobal('g' .. i, i)  i = i + 1 end\n"),
            0);
        SetCountBudget(100, 50);
        EXPECT_EQ(state.Run(walk), 1) << walk;
        EXPECT_GT(CountHookCalls(), 50) << walk;
        EXPECT_EQ(state.Matching("budget spent").size(), 1u) << walk;
    }
}

} // namespace

namespace {

// An endless "gc" method stops with the state's count budget, inside collectgarbage and at the
// close of the state: of a user tag's table and of nil.
TEST(BuiltinsBudgetTest, TheStatesCountHookBoundsGcMethods) {
    struct Case {
        const char* what;
        const char* setup;
    };
    const Case cases[] = {
        {"a user tag's table", "T = newtag()  settagmethod(T, 'gc', function(t) while 1 do end end)\n"
                               "keep = settag({}, T)  settag({}, T)"},
        {"nil", "settagmethod(tag(nil), 'gc', function(x) while 1 do end end)"},
    };
    for (const Case& c : cases) {
        ScriptScope state;
        ASSERT_EQ(state.Run(c.setup), 0) << c.what;
        SetCountBudget(100, 50);
        EXPECT_EQ(state.Run("collectgarbage()  print('went on')"), 1) << c.what;
        EXPECT_TRUE(state.TakePrinted().empty()) << c.what;
        EXPECT_GT(CountHookCalls(), 50) << c.what;
        lua_close(); // the methods of what is left run, stopped by the spent budget
        EXPECT_GE(state.Matching("budget spent").size(), 1u) << c.what;
    }
}

} // namespace
