// The 3.2 dialect as scripts see it: snippets and what they print. The facts marked "3.2.2" were
// checked on a 3.2.2 interpreter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lua32/LuaApi.h"
#include "lua32/testing/ScriptTestSupport.h"

namespace {

using lua32::test::ScriptScope;

// Runs small scripts in the interpreter and compares what they print with what the dialect must
// print. A table of source texts and expected lines feeds one parameterised test, which makes a
// new ScriptScope for each entry, runs the source and compares the whole captured text. Further
// tests check the set of global names, how deep each construct may nest, long operator chains and
// the loader behind dofile. Scripts run one after another in the same scope share its globals, its
// log and the printed lines not yet taken, so the order of runs and takes matters there.
struct Snippet {
    // Shown in the failure messages and not part of the script, so it can be reworded freely.
    const char* what;
    // Run as one chunk. A "\n" here is a real line end in the script, which the snippets with $
    // lines and line comments depend on, while "\\n" reaches the script as an escape for its own
    // lexer to read.
    const char* source;
    // One entry for each print call, without the line end that print adds. The values of one call
    // are separated by tabs, so print(x, y, z) giving 1, nil and nil is the single entry
    // "1\tnil\tnil".
    std::vector<std::string> printed;
};

// Some snippets set tag methods for nil, for numbers or for every table, which changes how the
// rest of the state behaves, so no two entries may share a state. An entry that expects an error
// catches it with call(..., 'x', nil), because the run itself must succeed. As an example of the
// numbers, 16777216 is 2^24: adding 1 gives 16777217, which single precision cannot hold, so the
// sum rounds back and x + 1 == x prints 1.
const Snippet kSnippets[] = {
    // No booleans: comparisons and `not` give 1 or nil (3.2.2).
    {"comparison printed", "print(1<2)", {"1"}},
    {"nil equals nil", "print(nil==nil)", {"1"}},
    {"not nil", "print(not nil)", {"1"}},
    {"not 1", "print(not 1)", {"nil"}},
    {"stored comparisons", "x = 1 < 2  y = 2 < 1  z = 'a' ~= 'a'  print(x, y, z)", {"1\tnil\tnil"}},
    {"stored comparison compared", "x = (3 > 2) == 1  print(x, (2 >= 3) == nil)", {"1\t1"}},
    {"comparison as operand", "print((1 < 2) + 1)", {"2"}},
    {"and gives nil for a false comparison", "print(2 < 1 and 5, 1 < 2 and 5)", {"nil\t5"}},
    {"or gives 1 for a true comparison", "print(1 < 2 or 5, 2 < 1 or 5)", {"1\t5"}},
    {"or gives an order method's result",
     "T = newtag() settagmethod(T, 'lt', function() return 7 end) o = settag({}, T)\n"
     "print(o < 1 or 2, 1 == 1 or 2, o < 1 and 3, not (o < 1) or 4, o < 1 or nil)",
     {"7\t1\t3\t4\t7"}},
    {"and and or share one priority, grouped left", "print(1 or nil and nil, nil and 1 or 2)", {"nil\t2"}},
    {"conditions", "if 1 > 2 or not nil then print('yes') end  while nil do end", {"yes"}},
    {"in table fields and arguments", "t = {1 < 2; a = not 1}  print(t[1], t.a, type(t.a))", {"1\tnil\tnil"}},

    // A minus written before a number is part of it, and -0 is the whole number 0; before a
    // parenthesised 0 it is the operator (3.2.2).
    {"minus zero", "print(-0 .. '', -(0) .. '', - -0 .. '', -(0.0) .. '', -(5))", {"0\t-0\t-0\t-0\t-5"}},

    // One value from a call inside an argument list or a constructor (3.2.2).
    {"call in arguments gives one value", "function f() return 1, 2 end  print(f())", {"1"}},
    {"call in constructor gives one value", "function f() return 1, 2 end  t = {f()}  print(getn(t))", {"1"}},
    {"call in assignment gives all", "function f() return 1, 2 end  a, b = f()  print(a, b)", {"1\t2"}},
    {"call returned gives all",
     "function f() return 1, 2 end  function g() return f() end  a, b = g()  print(b)",
     {"2"}},
    {"parentheses keep every value", "function f() return 1, 2 end  a, b = (f())  print(b)", {"2"}},

    // Upvalues copy the value when the closure is made.
    {"upvalue frozen before the variable changes",
     "local a = 1\nf = function() return %a end\na = 2\nprint(f(), a)",
     {"1\t2"}},
    {"upvalue of a global", "g = 'old'  f = function() return %g end  g = 'new'  print(f())", {"old"}},
    {"each closure its own copy",
     "function mk(x) return function() return %x end end  a = mk(1)  b = mk(2)  print(a(), b())",
     {"1\t2"}},
    {"upvalue from the directly enclosing function",
     "function outer()\n  local x = 'outer'\n  local mid = function()\n    local x = 'mid'\n"
     "    return function() return %x end\n  end\n  return mid()()\nend\nprint(outer())",
     {"mid"}},
    {"upvalue in a function statement", "local n = 7\nfunction f() return %n end\nn = 8\nprint(f())", {"7"}},
    {"upvalue table shares its contents",
     "local t = {v = 1}\nf = function() %t.v = 2 end\nf()\nprint(t.v)",
     {"2"}},

    // Names that later versions of the language reserve are names here.
    {"reserved names as globals",
     "true = 1  false = 2  for = 3  in = 4  break = 5  print(true + false, for, in, break)",
     {"3\t3\t4\t5"}},
    {"reserved names as locals and parameters",
     "local true = 9\nfunction f(in, break) return in .. break end\nprint(true, f('a', 'b'))",
     {"9\tab"}},
    {"reserved names as fields",
     "t = {in = 1, for = 2}  t.break = 3  print(t.in, t['for'], t.break)",
     {"1\t2\t3"}},
    {"reserved names as methods",
     "t = {v = 5}  function t:in(x) return self.v + x end  print(t:in(1))",
     {"6"}},

    // Lexical rules.
    {"--[[ is a line comment", "--[[ print('no')\nprint('yes')\n-- ]]", {"yes"}},
    {"long strings nest", "print([[a[[b]]c]])", {"a[[b]]c"}},
    {"a newline after [[ is kept", "s = [[\nx]]  print(strlen ~= nil, s == '\\nx')", {"nil\t1"}},
    {"% is never modulo", "x = call(dostring, {'return 7 % 2'}, 'x', nil)  print(x)", {"nil"}},
    {"escapes", "print('a\\65\\t' .. \"\\\"q\\\"\")", {"aA\t\"q\""}},
    {"a first line starting with # is skipped", "#!/bin/game\nprint('ran')", {"ran"}},

    // $ lines, decided when the chunk loads.
    {"$if on a defined global", "$if print\nprint('a')\n$else\nprint('b')\n$end", {"a"}},
    {"$if on an undefined global", "$if nothing\nprint('a')\n$else\nprint('b')\n$end", {"b"}},
    {"$ifnot", "$ifnot nil\nprint('a')\n$end\n$ifnot 1\nprint('b')\n$end", {"a"}},
    {"$if decided before the chunk runs",
     "flag = 1\n$if flag\nprint('set')\n$end\nprint('after')",
     {"after"}},
    {"$endinput", "print('a')\n$endinput\nprint('b')", {"a"}},
    {"$ lines inside long strings", "s = [[one\n$if nil\ntwo\n$end\nthree]]  print(s)", {"one\nthree"}},
    {"$debug and $nodebug", "$debug\nprint('d')\n$nodebug", {"d"}},

    // Numbers: single precision, written with %.16g.
    {"texts of 3, 0.5 and 1/3", "print(3, 0.5, 1/3)", {"3\t0.5\t0.3333333432674408"}},
    {"0.1 is the single-precision 0.1", "print(0.1, 0.1 + 0.2 == 0.3)", {"0.1000000014901161\t1"}},
    {"concatenation writes %.16g", "print(1/3 .. '|' .. 2 .. 1e10)", {"0.3333333432674408|210000000000"}},
    {"every result is rounded", "x = 16777216  print(x + 1 == x, x * 3 / 3 == x)", {"1\t1"}},
    {"a computed negative zero", "x = 0  print(-x, 0 * -1)", {"-0\t-0"}},
    {"texts convert in arithmetic", "print('10' + 1, ' 2.5 ' * 2, '0.1' + 0 == 0.1)", {"11\t5\t1"}},
    {"0x10 is not a number",
     "print(tonumber('0x10'), tonumber('1e1'), tonumber('.5'), tonumber('5.'))",
     {"nil\t10\t0.5\t5"}},
    {"tonumber with a base",
     "print(tonumber('ff', 16), tonumber('z', 36), tonumber('9', 8))",
     {"255\t35\tnil"}},

    // Built-ins.
    {"tinsert and getn",
     "t = {}  tinsert(t, 'a')  tinsert(t, 1, 'b')  print(getn(t), t[1], t[2], t.n)",
     {"2\tb\ta\t2"}},
    {"getn is n", "print(getn({n = 5}), getn({1, 2; n = '1'}))", {"5\t2"}},
    {"getn is else the largest numeric key",
     "print(getn({1, 2; [7] = 1, [8] = nil, x = 1}), getn({}))",
     {"7\t0"}},
    {"tremove", "t = {'a', 'b', 'c'}  print(tremove(t, 1), tremove(t), getn(t), t[1])", {"a\tc\t1\tb"}},
    {"tremove of an empty list returns nothing", "r = call(tremove, {{}}, 'p')  print(r.n)", {"0"}},
    {"foreach and foreachi",
     "s = ''  foreachi({'x', 'y'}, function(i, v) s = s .. i .. v end)  print(s)",
     {"1x2y"}},
    {"foreach stops on a value", "print(foreach({a = 1}, function(k, v) return k .. v end))", {"a1"}},
    {"sort",
     "t = {3, 1, 2}  sort(t)  u = {'b', 'a'}  sort(u, function(a, b) return a > b end)  "
     "print(t[1]..t[2]..t[3], u[1])",
     {"123\tb"}},
    {"type and tag",
     "print(type(nil), type(1), type(''), type({}), type(print), tag(1), tag({}), tag(nil))",
     {"nil\tnumber\tstring\ttable\tfunction\t-1\t-3\t-6"}},
    {"tostring", "print(tostring(nil), tostring(2), tostring('s'))", {"nil\t2\ts"}},
    {"arg and its n", "function f(a, ...) return arg.n, arg[2] end  print(f(1, 2, nil, 4))", {"3"}},
    {"arg counts all",
     "function f(...) return arg.n, arg[3] end  a, b = f(1, nil, 4)  print(a, b)",
     {"3\t4"}},
    {"getglobal and setglobal", "setglobal('g', 3)  print(getglobal('g'), rawgetglobal('g'))", {"3\t3"}},
    {"nextvar walks the globals", "x = nextvar(nil)  print(type(x))", {"string"}},
    {"dostring returns the chunk's values", "a, b = dostring('return 1, 2')  print(a, b)", {"1\t2"}},
    {"call", "print(call(function(a, b) return a + b end, {1, 2}))", {"3"}},
    {"call packs", "r = call(function() return 4, 5 end, {}, 'p')  print(r.n, r[2])", {"2\t5"}},
    {"call catches with x", "print(call(error, {'boom'}, 'x', nil), 'after')", {"nil\tafter"}},
    {"the repeat condition does not see the body's locals",
     "q = 1  repeat local q = nil until q  print('out')",
     {"out"}},
    {"string and table arguments", "function f(x) return type(x) end  print(f'a', f{})", {"string\ttable"}},
    {"record part before list part", "t = {[1] = 'rec'; 'list'}  print(t[1])", {"list"}},
    {"list part before record part", "t = {'list'; [1] = 'rec'}  print(t[1])", {"rec"}},
    {"empty constructor parts", "t = {;}  u = {1, 2,; a = 1,}  print(getn(t), getn(u), u.a)", {"0\t2\t1"}},

    // Tag methods on metatables.
    {"index on a user tag",
     "tg = newtag()  settagmethod(tg, 'index', function(t, k) return k .. '!' end)  t = settag({a = 1}, tg)  "
     "print(t.x, t.a, tag(t) == tg)",
     {"x!\t1\t1"}},
    {"getglobal for nil",
     "settagmethod(tag(nil), 'getglobal', function(n, v) return 'no ' .. n end)  print(zz)",
     {"no zz"}},
    {"setglobal for nil",
     "settagmethod(tag(nil), 'setglobal', function(n, o, v) rawsetglobal(n, v * 2) end)  k = 4  print(k)",
     {"8"}},
    {"arithmetic method",
     "tg = newtag()  settagmethod(tg, 'add', function(a, b, e) return e end)  "
     "t = settag({}, tg)  print(t + 1, 1 + t)",
     {"add\tadd"}},
    {"pow needs a method",
     "settagmethod(tag(1), 'pow', function(a, b) return a * b end)  print(3 ^ 2)",
     {"6"}},
    {"concat method",
     "tg = newtag()  settagmethod(tg, 'concat', function(a, b) return 'c' end)  "
     "print('x' .. settag({}, tg))",
     {"c"}},
    {"function method",
     "tg = newtag()  settagmethod(tg, 'function', function(t, a) return a + 1 end)  "
     "t = settag({}, tg)  print(t(4))",
     {"5"}},
    // "gettable" as the machine raises it: for the lookup of a method too, before its arguments run.
    {"gettable also for a method's lookup",
     "tg = newtag()  local t = settag({m = function(s) return 'raw' end}, tg)  "
     "settagmethod(tg, 'gettable', function(t, k) return function(s) return 'via ' .. %k end end)  "
     "print(t:m(), t.m(t))",
     {"via m\tvia m"}},
    {"gettable for the method of any object",
     "tg = newtag()  settagmethod(tg, 'gettable', function(t, k) return function(s, a) return 'via ' .. %k "
     ".. (a or '') "
     "end end)  T = settag({m = 1}, tg)  o = {t = T}  n = 0  function get() n = n + 1  return T end  "
     "print(T:m(), o.t:m('x'), get():m('y'), n, T:in())",
     {"via m\tvia mx\tvia my\t1\tvia in"}},
    {"a method is looked up before its arguments run",
     "tg = newtag()  settagmethod(tg, 'gettable', function(t, k) print('get ' .. k)  return function(s, a) "
     "return a "
     "end end)  T = settag({}, tg)  function arg() print('arg')  return 'r' end  print(T:m(arg()))",
     {"get m", "arg", "r"}},
    {"a method looked up after its object set gettable",
     "tg = newtag()  T = settag({m = function(s) return 'raw' end}, tg)  "
     "function mk() settagmethod(tg, 'gettable', function(t, k) return function(s) return 'via' end end)  "
     "return T end  print(mk():m())",
     {"via"}},
    {"index for every table on a method of a field",
     "settagmethod(tag({}), 'index', function(t, k) return function(s) return 'idx ' .. %k end end)  "
     "o = {p = {}}  print(o.p:q())",
     {"idx q"}},
    {"order of mixed types through tag 0",
     "settagmethod(0, 'lt', function(a, b, e) return e end)  print(1 < 'x')",
     {"lt"}},
    {"unordered numbers are greater", "x = 0 / 0  print(x > 1, x >= 1, x < 1, x <= 1)", {"1\t1\tnil\tnil"}},
    {"index for every table",
     "settagmethod(tag({}), 'index', function(t, k) return k .. '?' end)  t = {b = 1}  print(t.a, t.b)",
     {"a?\t1"}},
    {"a call as an operand gives its first result only",
     "function f() return 1, 2 end  t = {5}  print(1 + f() * 2, 'a' .. f() .. type(t), -f(), t[f()])",
     {"3\ta1table\t-1\t5"}},
    {"minus zero is the whole number zero", "print(-0, -0.0, 1 / -0)", {"0\t0\tinf"}},
    {"texts become numbers right operand first",
     "tg = newtag()  settagmethod(tg, 'add', function(a, b) return type(a) .. '/' .. type(b) end)  "
     "t = settag({}, tg)  print('1' + t, t + '1')",
     {"string/table\ttable/number"}},
    {"a long chain of reads",
     "a = {b = {c = {d = {e = {f = 'deep'}}}}}  print(a.b.c.d.e.f, a.b.c.d.e.f < 'z')",
     {"deep\t1"}},
    {"no gettable for every table",
     "print(call(settagmethod, {tag({}), 'gettable', print}, 'x', nil))",
     {"nil"}},
    {"order of equal infinities, between names, globals and beside constants",
     "a = 1 / 0  b = a  local x, y, s = a, -a, 'a'\n"
     "print(a <= b, a > b, x <= x, x > x, y <= y, a <= 1, 1 > a, s <= s, s > s)",
     {"nil\t1\tnil\t1\tnil\tnil\tnil\t1\tnil"}},
    {"gc method set after its tables were tagged, with the freed table",
     "tg = newtag()  t = settag({name = 'a'}, tg)  keep = settag({name = 'kept'}, tg)\n"
     "settagmethod(tg, 'gc', function(t) print('freed', t.name) end)  t = nil  collectgarbage()  "
     "print('end')",
     {"freed\ta", "end"}},
    {"a table tagged again is freed under its new tag only",
     "tg = newtag()  other = newtag()  settagmethod(tg, 'gc', function(t) print('old', t.n) end)\n"
     "moved = settag({n = 2}, tg)  settag(moved, other)  moved = nil  collectgarbage()  print('end')",
     {"end"}},
    {"gc for every table is set and cleared by source",
     "print(call(settagmethod, {tag({}), 'gc', print}, 'x', nil), gettagmethod(tag({}), 'gc') == print)\n"
     "f = function() settagmethod(tag({}), 'gc', nil) end\n"
     "print(call(f, {}, 'x', nil), gettagmethod(tag({}), 'gc'))",
     {"nil\t1", "nil\tnil"}},
    {"plain tables called from a field and from a call's result",
     "settagmethod(tag({}), 'function', function(self, a) return a end)  o = {f = {}}\n"
     "function g() return {} end  local l = {}  print(o.f(7), g()(8), l(9))",
     {"7\t8\t9"}},
    {"plain tables called as methods",
     "settagmethod(tag({}), 'function', function(self, o, a) return a end)  o = {m = {}}  local l = {m = "
     "{}}\n"
     "print(o:m(5), l:m(6))",
     {"5\t6"}},
    {"a method that calls itself ends in an error",
     "tg = newtag()  m = settag({}, tg)  settagmethod(tg, 'function', m)  print(call(m, {}, 'x', nil))",
     {"nil"}},
    {"old method returned",
     "tg = newtag()  settagmethod(tg, 'add', print)  print(settagmethod(tg, 'add', nil) == print)",
     {"1"}},
};

// Carries the parameter and nothing else. The interpreter is made in the test's body, so no state
// passes from one snippet to the next through the fixture.
class DialectTest : public ::testing::TestWithParam<Snippet> {};

// Passes when the run succeeds and the whole printed text matches, so an extra print fails as
// surely as a missing one, and lines in another order fail too.
TEST_P(DialectTest, PrintsWhatTheDialectPrints) {
    const Snippet& s = GetParam();
    ScriptScope state;
    // Stops the test when the run fails, as comparing the text printed before the error would only
    // add a second mismatch. The log may be empty, and back() on an empty container is undefined,
    // hence the check before its last line is shown.
    ASSERT_EQ(state.Run(s.source), 0) << s.what << "\n" << (state.log.empty() ? "" : state.log.back());
    std::string expected; // each print's line (a value may hold line ends), then its line end
    // The entries are joined instead of the output being split, since a split would cut an entry
    // that holds a line end: "one\nthree" comes from one print and becomes "one\nthree\n" here.
    // The entries "freed\ta" and "end" become "freed\ta\nend\n".
    for (const std::string& line : s.printed)
        expected += line + "\n";
    EXPECT_EQ(state.TakeText(), expected) << s.what;
}

// Makes every table entry a test of its own, named by its index, so one can be run alone through a
// filter. Inserting an entry in the middle shifts the names of those after it.
INSTANTIATE_TEST_SUITE_P(Snippets, DialectTest, ::testing::ValuesIn(kSnippets));

// Compares the complete list of globals, so a function added to the library or lost from it fails
// here until the list below is changed.
TEST(DialectGlobalsTest, HoldOnlyThePredefinedFunctions) {
    ScriptScope state;
    // The names are gathered in a local table, reached in the callback as the upvalue %names, so
    // the table does not list itself. The upvalue copies the reference and not the contents, so
    // tinsert fills the same table that is sorted afterwards. The global s is first set once the
    // walk is over and therefore does not appear either.
    ASSERT_EQ(state.Run("local names = {}  foreachvar(function(n, v) tinsert(%names, n) end)  sort(names)  "
                        "s = ''  foreachi(names, function(i, n) s = s .. n .. ' ' end)  print(s)"),
              0);
    // In sorted order, with the underscore names before the lowercase ones and a name before those
    // that extend it, as next before nextvar. The script adds a blank after every name, so each
    // piece of this literal must end in one, the last included.
    const std::string expected =
        "_ALERT _ERRORMESSAGE _VERSION assert call collectgarbage copytagmethods dofile "
        "dostring error foreach foreachi foreachvar getglobal getn gettagmethod newtag "
        "next nextvar print rawgetglobal rawgettable rawsetglobal rawsettable seterrormethod setglobal "
        "settag settagmethod sort tag tinsert tonumber tostring tremove type ";
    EXPECT_EQ(state.TakePrinted(), std::vector<std::string>{expected});
}

// Checks that names known from other versions of the language are unset, and that dofile reads
// nothing by itself. The second part needs the file loader to be unset, which the test that sets
// one restores.
TEST(DialectGlobalsTest, NothingReadsFiles) {
    ScriptScope state;
    // Reading a global that was never set gives nil and raises no error, so the run succeeds and
    // the values show what is absent.
    ASSERT_EQ(state.Run("print(loadstring, loadfile, load, require, io, os, string, getfenv, setmetatable, "
                        "pcall, _G, coroutine, newproxy, module, package, debug)"),
              0);
    // One nil for each of the sixteen names above, so a name added there needs another nil here.
    // Taking the lines also removes them, which is why the check after the next run sees that
    // run's line alone.
    EXPECT_EQ(state.TakePrinted(),
              std::vector<std::string>{
                  "nil\tnil\tnil\tnil\tnil\tnil\tnil\tnil\tnil\tnil\tnil\tnil\tnil\tnil\tnil\tnil"});
    // Without the game's loader, dofile opens nothing and fails quietly.
    ASSERT_EQ(state.Run("print(dofile('/etc/passwd'))"), 0);
    // The path is one that Unix systems normally have, so this nil does not merely mean that there
    // was no such file.
    EXPECT_EQ(state.TakePrinted(), std::vector<std::string>{"nil"});
}

// How deeply each construct nests in a source script: the deepest that runs, and one more, which
// is a syntax error, reported and not fatal. Constructors and calls take stack places: their limits
// are 3.2.2's (the stack's 255 places). Parentheses, blocks and functions take none: 3.2.2 sets no
// bound and crashes past thousands of levels; ours are about 1000 levels of the compiler's
// recursion. The README lists them.
struct Nesting {
    // Added to the failure messages through SCOPED_TRACE, since one test goes through all the
    // constructs in a loop.
    const char* what;
    // Builds a script with the construct nested `depth` times. It is a plain function pointer, so
    // the lambdas given for it cannot capture anything. The script must call print exactly once
    // when it runs, as the test counts the lines.
    std::string (*source)(int depth);
    // The greatest depth that still runs. The test tries this depth and the next one, so a limit
    // that moves either way is noticed.
    int deepest;
};

// Joins n copies of s with nothing between them, so a caller that needs a blank puts it in s. Zero
// or a negative n gives an empty string.
std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// The limits of constructors and calls agree with 255 stack places: 254 open lists and the
// innermost 1 make 255, and a keyed level takes two places, its table and its key, so 2 * 127 + 1
// is 255 as well. The blank in the unary minus source is needed, because two minus signs together
// would start a comment.
const Nesting kNestings[] = {
    {"parentheses", [](int n) { return "x = " + Repeat("(", n) + "1" + Repeat(")", n) + " print(x)"; }, 997},
    {"list constructors",
     [](int n) { return "x = " + Repeat("{", n) + "1" + Repeat("}", n) + " print(type(x))"; }, 254},
    {"keyed constructors",
     [](int n) { return "x = " + Repeat("{a=", n) + "1" + Repeat("}", n) + " print(type(x))"; }, 127},
    {"blocks", [](int n) { return Repeat("do ", n) + "x = 1" + Repeat(" end", n) + " print(x)"; }, 997},
    {"if", [](int n) { return Repeat("if 1 then ", n) + "x = 1" + Repeat(" end", n) + " print(x)"; }, 997},
    {"while",
     [](int n) {
         // The innermost body clears y, so every enclosing loop finds its condition false when it
         // tests it again. Without that the script would never end. With n = 2 the inner loop
         // stops first, then the outer one, and x is printed once.
         return "y = 1 " + Repeat("while y do ", n) + "x = 1 y = nil" + Repeat(" end", n) + " print(x)";
     },
     997},
    {"repeat", [](int n) { return Repeat("repeat ", n) + "x = 1" + Repeat(" until 1", n) + " print(x)"; },
     997},
    {"functions",
     [](int n) {
         // The functions are compiled but none is called: x holds the outermost one and its type
         // is printed. This measures the nesting of the compiler and not of calls.
         return "x = " + Repeat("function() return ", n) + "1" + Repeat(" end", n) + " print(type(x))";
     },
     997},
    {"unary minus", [](int n) { return "x = " + Repeat("- ", n) + "1 print(x)"; }, 20},
    {"not", [](int n) { return "x = " + Repeat("not ", n) + "1 print(x)"; }, 20},
    {"calls",
     [](int n) {
         // An argument is evaluated before its call is made, so the innermost f runs first and
         // returns before the next one starts. The depth is in the functions waiting on the stack
         // for their arguments, not in calls running inside each other. As f returns its argument,
         // the printed value stays 1.
         return "function f(x) return x end x = " + Repeat("f(", n) + "1" + Repeat(")", n) + " print(x)";
     },
     254},
};

// Runs each construct at its limit and then one level deeper in the same state, so the second run
// also shows that a source too deep is turned down with a result the caller can handle.
TEST(DialectNestingTest, EachConstructNestsToItsLimitThenIsASyntaxError) {
    for (const Nesting& c : kNestings) {
        SCOPED_TRACE(c.what);
        // A new state for each construct, so that globals set by one script, such as y or f,
        // cannot affect another.
        ScriptScope state;
        EXPECT_EQ(state.Run(c.source(c.deepest)), 0) << (state.log.empty() ? "" : state.log.back());
        // Counts the lines without looking at them: one line shows that the script got through its
        // nested part to the print at its end.
        EXPECT_EQ(state.TakePrinted().size(), 1u);
        // Empties the log so that the message looked for below can come only from the deeper run.
        state.log.clear();
        EXPECT_EQ(state.Run(c.source(c.deepest + 1)), 1);
        bool reported = false;
        // Searches every line, as the message need not be the first or the last one logged. The
        // doubled backslash in the literal is a single one in the log.
        for (const std::string& line : state.log)
            reported = reported || line.find("( LUA \\ luaX_syntaxerror ) ") != std::string::npos;
        EXPECT_TRUE(reported);
    }
}

// Chains of one operator have no such limit, and the steps of a chain are made in the dialect's
// order, each before the operand after it is evaluated (3.2.2).
TEST(DialectNestingTest, LongChainsRunAndMakeTheirStepsInOrder) {
    // One state serves all the runs below. The three long sources are checked for their values,
    // then a short script with printing tag methods shows the order of the steps.
    ScriptScope state;
    // The chain has 1 + 8191 = 8192 operands, and the loop appends 'a' the same 8192 times one
    // step at a time. Equal strings print as 1, which is what a true comparison gives here.
    std::string concat = "x = 'a'" + Repeat(" .. 'a'", 8191) +
                         " y = '' i = 0 while i < 8192 do y = y .. 'a' i = i + 1 end print(x == y)";
    // Adds 8192 ones. Every partial sum is a whole number far below 2^24, so single precision
    // holds it exactly and the result is 8192 without rounding.
    std::string sum = "local a = 1 x = a" + Repeat(" + a", 8191) + " print(x)";
    // The two operators share one priority and group to the left, so this is a single chain of 1 +
    // 8191 + 8191 = 16383 operands. All of them are 1, and so is the result.
    std::string ands = "a = 1 x = a" + Repeat(" and a", 8191) + Repeat(" or a", 8191) + " print(x)";
    for (const std::string& source : {concat, sum, ands})
        EXPECT_EQ(state.Run(source), 0);
    // The lines of the three runs have piled up in order, one from each. Taking them here leaves
    // none to mix with the order check that follows.
    EXPECT_EQ(state.TakePrinted(), (std::vector<std::string>{"1", "8192", "1"}));
    // Both methods return their left operand, the tagged table, so the next step of the chain has
    // the table on its left again and calls the method again. f prints when it is called, which
    // places the evaluation of its operand among the steps.
    ASSERT_EQ(state.Run("T = newtag()\n"
                        "settagmethod(T, 'add', function(a, b) print('add') return a end)\n"
                        "settagmethod(T, 'concat', function(a, b) print('concat') return a end)\n"
                        "function f(x) print('f') return x end\n"
                        "a = settag({}, T)\n"
                        "x = a + 1 + f(2) + 3 + f(4)\n"
                        "x = a .. 's' .. f('t') .. 'u' .. 'v' .. f('w')"),
              0);
    // For a + 1 + f(2) + 3 + f(4): a + 1 prints add, f(2) prints f and its sum add, + 3 prints
    // add, then f(4) prints f and add. In the second chain 'u' and 'v' each give a concat of their
    // own, so joining the two constants beforehand would lose a line.
    EXPECT_EQ(state.TakePrinted(),
              (std::vector<std::string>{"add", "f", "add", "add", "f", "add", "concat", "f", "concat",
                                        "concat", "concat", "f", "concat"}));
}

// Counts the calls of FakeLoader. It is a global because the loader is a plain function with no
// place for a context, and the test sets it to zero first so that running the test again in one
// process still counts from there.
int g_loads = 0;
// Opens no file: it runs a chunk that returns the path it was given and a 2. The script can then
// see both that the path arrived unchanged and that more than one value comes back through dofile.
int FakeLoader(const char* path) {
    ++g_loads;
    std::string chunk = std::string("return '") + (path ? path : "none") + "', 2";
    // The result code of the nested run is passed on as the loader's own, and the chunk's values
    // become those of dofile in the calling script.
    return lua_dostring(chunk.c_str());
}

TEST(DialectGlobalsTest, DofileGoesThroughTheGameLoader) {
    ScriptScope state;
    SetScriptFileLoader(FakeLoader);
    g_loads = 0;
    EXPECT_EQ(state.Run("a, b = dofile('Data/x.scp')  print(a, b)"), 0);
    // Unset before the checks, so that later tests find no loader, as the one that calls dofile
    // without it requires. The run above is checked with EXPECT and not ASSERT, because an early
    // return would skip this line.
    SetScriptFileLoader(nullptr);
    // Exactly one call: dofile must reach the loader and must not ask it twice for the same file.
    EXPECT_EQ(g_loads, 1);
    EXPECT_EQ(state.TakePrinted(), std::vector<std::string>{"Data/x.scp\t2"});
}

} // namespace
