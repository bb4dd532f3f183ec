// "gc" methods and tags: the lowest tag, the limit of nested collections met inside protected
// calls, the count hook in collections, the C interface inside and around "gc" methods, and the
// paths by which tables reach a method of every table.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "lua32/LuaApi.h"
#include "lua32/State.h"
#include "lua32/Tags.h"
#include "lua32/testing/ScriptTestSupport.h"

namespace {

using lua32::test::CountHookCalls;
using lua32::test::ReadFile;
using lua32::test::ScriptScope;
using lua32::test::SetCountBudget;

const std::string kChunksGc2 = std::string(BELV_SOURCE_DIR) + "/lua32/testdata/sets/chunks-gc2/";

// A helper chunk of the set, by its bare name, as the scripts' dofile names it.
int RunChunk(const char* path) {
    const std::string bytes = ReadFile(kChunksGc2 + (path ? path : ""));
    if (!path || bytes.empty())
        return 2;
    const std::string name = std::string("@") + path;
    return lua_dobuffer(bytes.data(), static_cast<int>(bytes.size()), name.c_str());
}

// A state whose dofile runs the set's helper chunks (gc_chain_budget.luc, gc_setter.luc) by name.
class ChunkScope : public ScriptScope {
public:
    ChunkScope() { SetScriptFileLoader(RunChunk); }
};

class TagMethodsTest : public ::testing::Test {
protected:
    static int RunFile(const std::string& name) { return RunChunk(name.c_str()); }
};

// A table handed to its "gc" method is freed: a script that kept it and tags it again, with a tag
// that has a "gc" method or one that gets it later, never hands it to a method again.
TEST_F(TagMethodsTest, AFreedTableKeptAndTaggedAgainIsNeverHandedAgain) {
    ChunkScope state;
    ASSERT_EQ(
        state.Run("T = newtag()  U = newtag()  V = newtag()\n"
                  "settagmethod(T, 'gc', function(t) keep = t end)\n"
                  "settagmethod(U, 'gc', function(t) print('U', t.id) end)\n"
                  "settag({id = 'x'}, T)  collectgarbage()\n"
                  "settag(keep, U)  collectgarbage()  settag(keep, V)  keep = nil  collectgarbage()\n"
                  "settagmethod(V, 'gc', function(t) print('V', t.id) end)  collectgarbage()  print('end')"),
        0);
    EXPECT_EQ(state.TakePrinted(), std::vector<std::string>{"end"});
}

// Every tag's methods are found through one index by tag and event, which holds each method of every
// tag down to the lowest one in an int: one tag lower would leave it.
static_assert((-static_cast<long long>(lua32::kLowestTag) + 1) * lua32::kEventCount - 1 <=
              std::numeric_limits<int>::max());
static_assert((-static_cast<long long>(lua32::kLowestTag) + 2) * lua32::kEventCount - 1 >
              std::numeric_limits<int>::max());

// newtag, from the C interface and from the script, stops at the lowest tag; the tags made before
// keep their methods.
TEST_F(TagMethodsTest, NewtagStopsAtTheLowestTag) {
    ChunkScope state;
    ASSERT_EQ(state.Run("T = newtag()  settagmethod(T, 'index', function(t, k) return 'T' end)"), 0);
    lua32::CurrentState()->tags.lastTag = lua32::kLowestTag + 1;
    EXPECT_EQ(lua_newtag(), lua32::kLowestTag);
    ASSERT_EQ(state.Run("print(settag({}, T).x)  print(call(newtag, {}, 'x', function(m) print(m) end))"), 0);
    EXPECT_EQ(state.TakePrinted(),
              (std::vector<std::string>{"T", "internal array bigger than `int' limit", "nil"}));
    EXPECT_EQ(lua_newtag(), 0);
    EXPECT_EQ(lua32::CurrentState()->tags.lastTag, lua32::kLowestTag);
}

// A run of newtag and settagmethod grows the table of methods as a vector grows: its room is
// made anew a few times, not once for each new tag (which made such a loop take quadratic time).
TEST_F(TagMethodsTest, ARunOfNewTagsGrowsTheMethodsAFewTimes) {
    ChunkScope state;
    const std::vector<lua32::Value>& methods = lua32::CurrentState()->tags.methods;
    ASSERT_EQ(state.Run("function gm(o) end"), 0);
    int grown = 0;
    for (int n = 0; n < 4000; ++n) {
        const std::size_t room = methods.capacity();
        ASSERT_EQ(state.Run("settagmethod(newtag(), 'gc', gm)"), 0);
        grown += methods.capacity() != room;
    }
    EXPECT_LE(grown, 16);
}

// A "settable" method set after a table was watched reaches the engine's lua_settable on it.
TEST_F(TagMethodsTest, AMethodSetAfterATableWasWatchedReachesTheCInterface) {
    ChunkScope state;
    ASSERT_EQ(state.Run("T = newtag()  settagmethod(T, 'gc', function(t) end)  t = settag({}, T)\n"
                        "settagmethod(T, 'settable', function(t, k, v) rawsettable(t, k, v .. '!') end)"),
              0);
    auto set = [](const char* key, const char* value) {
        lua_beginblock();
        lua_pushobject(lua_getglobal("t"));
        lua_pushstring(key);
        lua_pushstring(value);
        lua_settable();
        lua_endblock();
    };
    set("k", "v");
    ASSERT_EQ(state.Run("settagmethod(T, 'settable', nil)"), 0);
    set("l", "w");
    ASSERT_EQ(state.Run("print(rawgettable(t, 'k'), rawgettable(t, 'l'))"), 0);
    EXPECT_EQ(state.TakePrinted(), std::vector<std::string>{"v!\tw"});
}

// The engine's reads and stores of a tagged table raise its tag's "gettable" and "settable" for
// every key, held or not, and "index" only for a key it does not hold, as the machine does.
TEST_F(TagMethodsTest, TheCInterfaceRaisesATaggedTablesEventsForEveryKey) {
    ChunkScope state;
    ASSERT_EQ(
        state.Run("log = ''  G = newtag()  I = newtag()\n"
                  "settagmethod(G, 'gettable', function(t, k) log = log .. 'get ' .. k .. ' '"
                  "  return rawgettable(t, k) end)\n"
                  "settagmethod(G, 'settable', function(t, k, v) log = log .. 'set ' .. k .. ' '"
                  "  rawsettable(t, k, v) end)\n"
                  "settagmethod(I, 'index', function(t, k) log = log .. 'index ' .. k .. ' '  return 7 end)\n"
                  "g = settag({own = 1}, G)  i = settag({own = 2}, I)"),
        0);
    auto get = [](const char* table, const char* key) {
        lua_beginblock();
        lua_pushobject(lua_getglobal(table));
        lua_pushstring(key);
        double value = lua_getnumber(lua_gettable());
        lua_endblock();
        return value;
    };
    auto set = [](const char* table, const char* key, double value) {
        lua_beginblock();
        lua_pushobject(lua_getglobal(table));
        lua_pushstring(key);
        lua_pushnumber(value);
        lua_settable();
        lua_endblock();
    };
    EXPECT_EQ(get("g", "own"), 1.0);
    set("g", "own", 5);
    set("g", "new", 6);
    EXPECT_EQ(get("g", "new"), 6.0);
    EXPECT_EQ(get("i", "own"), 2.0);
    EXPECT_EQ(get("i", "none"), 7.0);
    set("i", "own", 8);
    ASSERT_EQ(state.Run("print(log)  print(rawgettable(g, 'own'), rawgettable(i, 'own'))"), 0);
    EXPECT_EQ(state.TakePrinted(),
              (std::vector<std::string>{"get own set own set new get new index none ", "5\t8"}));
}

// Source compiles to the machine's code, whose constructors are watched: any script, source or
// chunk, may set "gc" for the tag of all tables, whoever runs it, and so may the engine.
TEST_F(TagMethodsTest, AnyScriptOrTheEngineSetsGcForEveryTable) {
    struct Case {
        const char* what;
        const char* code;
    };
    const Case cases[] = {
        {"source", "settagmethod(tag({}), 'gc', F)"},
        {"source through call", "call(settagmethod, {tag({}), 'gc', F})"},
        {"source through dostring", "dostring(\"settagmethod(tag({}), 'gc', F)\")"},
        {"source through copytagmethods",
         "T = newtag()  settagmethod(T, 'gc', F)  copytagmethods(tag({}), T)"},
        {"a chunk run by source", "SETNOW = 1  dofile('gc_setter.luc')"},
        {"a chunk's function called by source", "dofile('gc_setter.luc')  SetAll(F)"},
        {"a chunk's function through call", "dofile('gc_setter.luc')  call(SetAll, {F})"},
        {"source run by a chunk's dostring",
         "dofile('gc_setter.luc')  DoSource(\"settagmethod(tag({}), 'gc', F)\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChunkScope state;
        ASSERT_EQ(state.Run("F = function(t) end"), 0);
        state.Run(c.code);
        ASSERT_EQ(state.Run("print(gettagmethod(tag({}), 'gc') == F)"), 0);
        EXPECT_EQ(state.TakePrinted(), std::vector<std::string>{"1"});
        EXPECT_EQ(state.Matching("lua error").size(), 0u);
    }
    // the engine, through the C interface
    ChunkScope state;
    ASSERT_EQ(state.Run("F = function(t) end"), 0);
    lua_beginblock();
    lua_pushnumber(static_cast<float>(lua32::kTagTable));
    lua_pushstring("gc");
    lua_pushobject(lua_getglobal("F"));
    EXPECT_EQ(lua_callfunction(lua_getglobal("settagmethod")), 0);
    lua_endblock();
    ASSERT_EQ(state.Run("print(gettagmethod(tag({}), 'gc') == F)"), 0);
    EXPECT_EQ(state.TakePrinted(), std::vector<std::string>{"1"});
}

// A table the C interface makes reaches the "gc" method of every table that is set when it dies,
// once, whether it was made before or after the method was set; none once the method is cleared;
// one tagged meanwhile reaches its tag's method only.
TEST_F(TagMethodsTest, TablesOfTheCInterfaceReachTheMethodOfEveryTableSetWhenTheyDie) {
    struct Case {
        const char* what;
        const char* before; // run before the C interface makes the table, kept as global `c`
        const char* after;  // run after
        const char* seen;   // what the methods counted
    };
    const Case cases[] = {
        {"made while set", "SETNOW = 1  dofile('gc_setter.luc')", "", "1\tnil"},
        {"made before it was set", "", "SETNOW = 1  dofile('gc_setter.luc')", "1\tnil"},
        {"made after it was cleared", "SETNOW = 1  dofile('gc_setter.luc')  settagmethod(tag({}), 'gc', nil)",
         "", "nil\tnil"},
        {"made while set, then tagged", "SETNOW = 1  dofile('gc_setter.luc')",
         "T = newtag()  settagmethod(T, 'gc', function(t) if t.c then byT = (byT or 0) + 1 end end)  "
         "settag(c, T)",
         "nil\t1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChunkScope state;
        ASSERT_EQ(state.Run("F = function(t) if t.c then seen = (seen or 0) + 1 end end"), 0);
        ASSERT_EQ(state.Run(c.before), 0);
        lua_beginblock();
        lua_Object t = lua_createtable();
        lua_pushobject(t);
        lua_pushstring("c");
        lua_pushnumber(1);
        lua_settable();
        lua_pushobject(t);
        lua_setglobal("c");
        lua_endblock();
        ASSERT_EQ(state.Run(c.after), 0);
        ASSERT_EQ(state.Run("c = nil  collectgarbage()  collectgarbage()  print(seen, byT)"), 0);
        EXPECT_EQ(state.TakePrinted(), std::vector<std::string>{c.seen});
    }
}

// The engine's C functions called by a "gc" method work on the stack the method runs on: its own
// thread under a count hook, the state's otherwise.
void CProbe() {
    lua_Object what = lua_getparam(1);
    const std::string probe = lua_isstring(what) ? lua_getstring(what) : "";
    if (probe == "double") {
        lua_pushnumber(lua_getnumber(lua_getparam(2)) * 2);
    } else if (probe == "table") {
        lua_Object t = lua_createtable();
        lua_pushobject(t);
        lua_pushstring("x");
        lua_pushobject(lua_getparam(2));
        lua_settable();
        lua_pushobject(t);
    } else if (probe == "call") {
        lua_pushobject(lua_getparam(2));
        if (lua_callfunction(lua_getglobal("Twice")) == 0)
            lua_pushobject(lua_getresult(1));
    } else if (probe == "globals") {
        lua_pushobject(lua_getglobal("g"));
        lua_setglobal("h");
    } else if (probe == "error") {
        lua_error("from C");
    }
}

TEST_F(TagMethodsTest, TheCInterfaceInsideAGcMethodWorksOnTheMethodsStack) {
    struct Case {
        const char* what;
        const char* method; // the body of the method of T, which gets t; t.n is 21
        const char* printed;
    };
    const Case cases[] = {
        {"a parameter and a result", "r = CProbe('double', t.n)", "42"},
        {"a table made and returned", "r = CProbe('table', t.n).x", "21"},
        {"a call back into the script", "r = CProbe('call', t.n)", "42"},
        {"globals read and written", "g = t.n  CProbe('globals')  r = h", "21"},
        {"an error", "r = 1  CProbe('error')  r = 2", "1"},
    };
    for (bool hook : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (hook ? ", under a count hook" : ""));
            ChunkScope state;
            lua_pushcfunction(CProbe);
            lua_setglobal("CProbe");
            ASSERT_EQ(state.Run(std::string("Twice = function(x) return x * 2 end  T = newtag()\n"
                                            "settagmethod(T, 'gc', function(t) ") +
                                c.method + " end)  settag({n = 21}, T)"),
                      0);
            if (hook)
                SetCountBudget(1, 1 << 30);
            state.Run("collectgarbage()");
            SetScriptStepHook(0, nullptr);
            ASSERT_EQ(state.Run("print(r)"), 0);
            EXPECT_EQ(state.TakePrinted(), std::vector<std::string>{c.printed});
            EXPECT_EQ(state.Matching("from C").size(), std::string(c.what) == "an error" ? 1u : 0u);
        }
    }
}

// Collections chained by "gc" methods deep inside nested protected calls: the chain stops with an
// overflow sooner than it would at the top (1,881 nested collections, not 1,988), the innermost
// call gets the error and nothing after it runs.
TEST_F(TagMethodsTest, AChainOfCollectionsDeepInProtectedCallsStopsSooner) {
    for (bool hook : {false, true}) {
        SCOPED_TRACE(hook ? "under a count hook" : "no hook");
        ChunkScope state;
        if (hook)
            SetCountBudget(1000, 1 << 30);
        EXPECT_EQ(
            state.Run("T = newtag()  d = 0\n"
                      "settagmethod(T, 'gc', function(o) d = d + 1  settag({}, T)  collectgarbage() end)\n"
                      "n = 0\n"
                      "function deep() n = n + 1 if n < 80 then return dostring('return deep()') end\n"
                      "  settag({}, T)  collectgarbage()  wentOn = 1 end\n"
                      "deep()"),
            0); // the innermost dostring gets the error
        ASSERT_EQ(state.Run("print(n, wentOn, d)"), 0);
        EXPECT_EQ(state.TakePrinted(), (std::vector<std::string>{"80\tnil\t1881"}));
        EXPECT_EQ(state.Matching("stack overflow").size() + state.Matching("stack size overflow").size(), 1u);
    }
}

// A method that collects at once, for a chain of fresh tables: the chain ends with "stack size
// overflow" after 1,988 nested collections, reported once.
TEST_F(TagMethodsTest, AChainOfCollectionsStopsWithStackSizeOverflow) {
    ChunkScope state;
    EXPECT_EQ(state.Run("T = newtag()  d = 0\n"
                        "settagmethod(T, 'gc', function(o) d = d + 1  settag({}, T)  collectgarbage() end)\n"
                        "settag({}, T)  collectgarbage()"),
              1);
    ASSERT_EQ(state.Run("print(d)"), 0);
    EXPECT_EQ(state.TakePrinted(), std::vector<std::string>{"1988"});
    EXPECT_EQ(state.Matching("stack size overflow").size(), 1u);
}

// Under a count hook the "gc" methods' steps count together with the script's: methods shorter than
// the hook's period are counted all the same.
TEST_F(TagMethodsTest, TheCountHookCountsGcMethodsShorterThanItsPeriodTogether) {
    ChunkScope state;
    ASSERT_EQ(
        state.Run(
            "T = newtag()  settagmethod(T, 'gc', function(t) local i = 0 while i < 20 do i = i + 1 end end)\n"
            "keep = {}  local i = 1  while i <= 50 do keep[i] = settag({}, T)  i = i + 1 end"),
        0);
    SetCountBudget(100, 1000); // 50 methods of 21 steps each (a call, 20 jumps back)
    EXPECT_EQ(state.Run("keep = nil  collectgarbage()"), 0);
    SetScriptStepHook(0, nullptr);
    EXPECT_GE(CountHookCalls(), 7);  // 10 here; none when each method's count was fresh
    EXPECT_LE(CountHookCalls(), 20); // one call per instruction would be hundreds
}

// Once the hook has raised (a spent budget), the count stays due: every later method stops at its
// first step, rather than running a period more.
TEST_F(TagMethodsTest, OnceTheBudgetIsSpentEveryGcMethodStopsAtOnce) {
    ChunkScope state;
    ASSERT_EQ(
        state.Run(
            "ran = 0  T = newtag()\n"
            "settagmethod(T, 'gc', function(t) local i = 0 while i < 60 do i = i + 1 end ran = ran + 1 end)\n"
            "keep = {}  local i = 1  while i <= 50 do keep[i] = settag({}, T)  i = i + 1 end"),
        0);
    SetCountBudget(100, 0); // 61 steps a method: the hook's first call, which raises, is in the second
    EXPECT_EQ(state.Run("keep = nil  collectgarbage()"), 1);
    SetScriptStepHook(0, nullptr);
    ASSERT_EQ(state.Run("print(ran <= 2)"), 0); // a period more for each would let every one run
    EXPECT_EQ(state.TakePrinted(), std::vector<std::string>{"1"});
}

// Every freed table's method makes two tables and a sort's order function collects at every
// comparison: the work doubles at each one. The budget stops it, and once spent it stops every
// method at its first instruction.
TEST_F(TagMethodsTest, TheCountHookBoundsAChainOfGcMethodsUnderASort) {
    ChunkScope state;
    SetCountBudget(20, 50); // some 5 methods of 201 steps each
    EXPECT_EQ(RunFile("gc_chain_budget.luc"), 1);
    SetScriptStepHook(0, nullptr);
    ASSERT_EQ(state.Run("print(made <= 40)"), 0);
    EXPECT_EQ(state.TakePrinted(), std::vector<std::string>{"1"});
    EXPECT_GE(state.Matching("budget spent").size(), 1u);
}

// A method's error in a collection the script did not ask for raises where the collection is, as
// 3.2's does: the loop that made the tables stops, reported once. It was reported and the script
// went on.
TEST_F(TagMethodsTest, AMethodsErrorInACollectionTheScriptDidNotAskForStopsIt) {
    ChunkScope state;
    EXPECT_EQ(state.Run("T = newtag()  settagmethod(T, 'gc', function(t) error('in gc') end)\n"
                        "i = 1  while i <= 2000 do settag({}, T)  i = i + 1 end"),
              1);
    ASSERT_EQ(state.Run("print(i < 2000)"), 0);
    EXPECT_EQ(state.TakePrinted(), std::vector<std::string>{"1"});
    EXPECT_EQ(state.Matching("in gc").size(), 1u);
}

} // namespace

namespace {

// Tagged tables that die at once and garbage that is no table keep the state small, with and
// without "gc" methods: the collector keeps pace with the script.
TEST(CollectorPaceTest, TaggedTablesAndOtherGarbageKeepTheStateSmall) {
    const struct {
        const char* name;
        const char* script;
    } cases[] = {
        {"tagged, no method", "T = newtag()  i = 1  while i <= 150000 do settag({i}, T)  i = i + 1 end"},
        {"tagged, a method", "T = newtag()  n = 0  settagmethod(T, 'gc', function(t) n = n + 1 end)\n"
                             "i = 1  while i <= 150000 do settag({i}, T)  i = i + 1 end"},
        {"strings, a method", "T = newtag()  settagmethod(T, 'gc', function(t) end)  keep = settag({}, T)\n"
                              "i = 1  while i <= 150000 do local s = 'key ' .. i  i = i + 1 end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t peak = 0;
        SetScriptMemoryGate([&peak](std::size_t inUse, std::size_t asked) {
            peak = std::max(peak, inUse + asked);
            return true;
        });
        {
            ScriptScope state;
            ASSERT_EQ(state.Run(c.script), 0);
        }
        SetScriptMemoryGate(nullptr);
        EXPECT_LT(peak, std::size_t{8} << 20);
    }
}

} // namespace
