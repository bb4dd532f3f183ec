// The 3.2 C interface as the engine and its script functions use it, and the seams the game plugs
// into it: the print and log sinks, the file loader, the memory gate, the check of chunks.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "lua32/Api.h"
#include "lua32/Compiler.h"
#include "lua32/LuaApi.h"
#include "lua32/State.h"
#include "lua32/testing/ScriptTestSupport.h"

namespace {

using lua32::test::ReadFile;
using lua32::test::ScriptScope;

// What a C function saw of its first argument.
struct Seen {
    bool missing = false;
    bool isNil = false;
    float number = -99;
    bool hasText = false;
    std::string text;
    void* userdata = nullptr;
    int tag = 1234;
};
std::vector<Seen> g_seen;

void RecordFirstArgument() {
    lua_Object o = lua_getparam(1);
    Seen s;
    s.missing = o == LUA_NOOBJECT;
    s.isNil = lua_isnil(o) != 0;
    s.number = lua_getnumber(o);
    const char* text = lua_getstring(o);
    s.hasText = text != nullptr;
    s.text = text ? text : "";
    s.userdata = lua_getuserdata(o);
    s.tag = lua_tag(o);
    g_seen.push_back(s);
}

int g_object;
int g_other;

void PushValues() {
    lua_pushnumber(0.1f);
    lua_pushstring("text");
    lua_pushusertag(&g_object, 0);
    lua_pushusertag(&g_object, 0);
    lua_pushusertag(&g_other, 0);
    lua_pushstring(nullptr);
}

void Raising() {
    lua_error("bad thing");
}

void Throwing() {
    throw std::runtime_error("disk on fire");
}

void UpvalueEcho() {
    // Two arguments, then the upvalue.
    lua_pushobject(lua_getparam(3));
}

void Register(const char* name, lua_CFunction32 fn) {
    lua_pushcfunction(fn);
    lua_setglobal(name);
}

class LuaApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_seen.clear();
        Register("Record", RecordFirstArgument);
        Register("Push", PushValues);
        Register("Raising", Raising);
        Register("Throwing", Throwing);
    }

    ScriptScope m_state;
};

TEST(LuaApiStateTest, CloseWithoutStateDoesNothingAndOpenKeepsAnOpenState) {
    lua_close();
    lua_close();
    EXPECT_FALSE(lua_isopen());
    lua_open();
    ASSERT_TRUE(lua_isopen());
    ASSERT_EQ(lua_dostring("kept = 5"), 0);
    lua_open();
    EXPECT_EQ(lua_getnumber(lua_rawgetglobal("kept")), 5.0f);
    lua_close();
    EXPECT_FALSE(lua_isopen());
    // Without a state every call is harmless.
    EXPECT_EQ(lua_getglobal("kept"), LUA_NOOBJECT);
    EXPECT_EQ(lua_dostring("x = 1"), 1);
    EXPECT_EQ(lua_getnumber(lua_getparam(1)), 0.0f);
    EXPECT_EQ(lua_newtag(), 0);
    lua_beginblock();
    lua_endblock();
}

TEST_F(LuaApiTest, ArgumentsAsTheFunctionsReadThem) {
    struct Case {
        const char* call;
        bool missing;
        bool isNil;
        float number;
        bool hasText;
        const char* text;
    };
    const Case cases[] = {
        {"Record()", true, true, 0, false, ""},
        {"Record(nil)", false, true, 0, false, ""},
        {"Record(0.1)", false, false, 0.1f, true, "0.1000000014901161"},
        {"Record(3)", false, false, 3, true, "3"},
        {"Record('12')", false, false, 12, true, "12"},
        {"Record(' 1e2 ')", false, false, 100, true, " 1e2 "},
        {"Record('x')", false, false, 0, true, "x"},
        {"Record('0x10')", false, false, 0, true, "0x10"},
        {"Record({})", false, false, 0, false, ""},
        {"Record(1 < 2)", false, false, 1, true, "1"},
        {"Record(2 < 1)", false, true, 0, false, ""},
        {"Record(-16777217)", false, false, -16777216, true, "-16777216"},
    };
    for (const Case& c : cases) {
        g_seen.clear();
        ASSERT_EQ(m_state.Run(c.call), 0) << c.call;
        ASSERT_EQ(g_seen.size(), 1u) << c.call;
        const Seen& s = g_seen[0];
        EXPECT_EQ(s.missing, c.missing) << c.call;
        EXPECT_EQ(s.isNil, c.isNil) << c.call;
        EXPECT_EQ(s.number, c.number) << c.call;
        EXPECT_EQ(s.hasText, c.hasText) << c.call;
        EXPECT_EQ(s.text, c.text) << c.call;
        EXPECT_EQ(s.userdata, nullptr) << c.call;
    }
}

TEST_F(LuaApiTest, UserdataKeepPointerAndTagAndCompareByBoth) {
    ASSERT_EQ(m_state.Run("a, b, c, d, e, f = Push()\n"
                          "print(a == 0.1, b, type(c), tag(c), c == d, c == e, f)\n"
                          "Record(c)"),
              0);
    EXPECT_EQ(m_state.TakePrinted(), std::vector<std::string>{"1\ttext\tuserdata\t0\t1\tnil\tnil"});
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].userdata, &g_object);
    EXPECT_EQ(g_seen[0].tag, 0);
    EXPECT_FALSE(g_seen[0].hasText);
    EXPECT_EQ(g_seen[0].number, 0.0f);

    // A tag made by newtag travels with the pointer; the same pointer with another tag is another
    // value.
    ASSERT_EQ(m_state.Run("userTag = newtag()"), 0);
    int userTag = static_cast<int>(lua_getnumber(lua_getglobal("userTag")));
    lua_pushusertag(&g_object, userTag);
    lua_setglobal("u");
    ASSERT_EQ(m_state.Run("print(tag(u) == userTag, u == c)  Record(u)"), 0);
    EXPECT_EQ(m_state.TakePrinted(), std::vector<std::string>{"1\tnil"});
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[1].userdata, &g_object);
    EXPECT_EQ(g_seen[1].tag, userTag);

    // A negative tag that newtag never gave is an error of the caller.
    EXPECT_THROW(lua_pushusertag(&g_object, -100), CScriptError);
    EXPECT_EQ(m_state.Matching("lua error: tag -100 was not created by `newtag'").size(), 1u);
}

TEST_F(LuaApiTest, BlocksFreeWhatTheyMade) {
    lua_Object before = lua_createtable();
    lua_beginblock();
    lua_getglobal("print");
    lua_createtable();
    lua_pushnumber(1);
    lua_pushstring("left over");
    lua_beginblock();
    lua_rawgetglobal("type");
    lua_endblock();
    lua_endblock();
    EXPECT_EQ(lua_createtable(), before + 1);

    // An unmatched lua_endblock leaves the stack alone.
    lua_endblock();
    EXPECT_EQ(lua_createtable(), before + 2);
}

TEST_F(LuaApiTest, CallFunctionGivesTheResults) {
    ASSERT_EQ(m_state.Run("function f(a, b) return a + b, a .. b end  function none() end"), 0);
    lua_beginblock();
    lua_Object f = lua_getglobal("f");
    lua_pushnumber(1);
    lua_pushstring("2");
    ASSERT_EQ(lua_callfunction(f), 0);
    EXPECT_EQ(lua_getnumber(lua_getresult(1)), 3.0f);
    EXPECT_STREQ(lua_getstring(lua_getresult(2)), "12");
    EXPECT_EQ(lua_getresult(3), LUA_NOOBJECT);
    lua_endblock();

    lua_beginblock();
    ASSERT_EQ(lua_callfunction(lua_getglobal("none")), 0);
    EXPECT_EQ(lua_getresult(1), LUA_NOOBJECT);
    lua_endblock();

    EXPECT_EQ(lua_callfunction(LUA_NOOBJECT), 1);
    lua_beginblock();
    EXPECT_EQ(lua_callfunction(lua_getglobal("undefined")), 1);
    EXPECT_EQ(lua_getresult(1), LUA_NOOBJECT);
    lua_endblock();
    EXPECT_EQ(m_state.Matching("lua error: call expression not a function").size(), 1u);

    // A built-in called by the engine, with the interface's convention.
    lua_beginblock();
    lua_pushstring("abc");
    ASSERT_EQ(lua_callfunction(lua_getglobal("type")), 0);
    EXPECT_STREQ(lua_getstring(lua_getresult(1)), "string");
    lua_endblock();
}

// The engine calls a table as a script does: through its tag's "function" method, with the table
// first; a table whose tag has none is no function.
TEST_F(LuaApiTest, CallFunctionCallsATableThroughItsTagsMethod) {
    ASSERT_EQ(m_state.Run("T = newtag()  U = newtag()\n"
                          "settagmethod(T, 'function', function(self, a) return self.name .. a end)\n"
                          "t = settag({name = 't'}, T)  u = settag({}, U)"),
              0);
    lua_beginblock();
    lua_pushstring("1");
    ASSERT_EQ(lua_callfunction(lua_getglobal("t")), 0);
    EXPECT_STREQ(lua_getstring(lua_getresult(1)), "t1");
    lua_endblock();
    lua_beginblock();
    EXPECT_EQ(lua_callfunction(lua_getglobal("u")), 1);
    lua_endblock();
    EXPECT_EQ(m_state.Matching("lua error: call expression not a function").size(), 1u);
}

TEST_F(LuaApiTest, DostringLeavesItsResults) {
    lua_beginblock();
    ASSERT_EQ(lua_dostring("return 0.1, 'a', nil, 1 < 2"), 0);
    EXPECT_STREQ(lua_getstring(lua_getresult(1)), "0.1000000014901161");
    EXPECT_EQ(lua_getnumber(lua_getresult(1)), 0.1f);
    EXPECT_STREQ(lua_getstring(lua_getresult(2)), "a");
    EXPECT_TRUE(lua_isnil(lua_getresult(3)));
    EXPECT_EQ(lua_getnumber(lua_getresult(4)), 1.0f);
    lua_endblock();
}

TEST_F(LuaApiTest, TablesWithAndWithoutTagMethods) {
    ASSERT_EQ(m_state.Run("tg = newtag()  settagmethod(tg, 'index', function(t, k) return 'tm ' .. k end)\n"
                          "t = settag({own = 1}, tg)\n"
                          "settagmethod(tag(nil), 'getglobal', function(n) return 'global ' .. n end)"),
              0);
    lua_beginblock();
    lua_Object t = lua_getglobal("t");
    lua_pushobject(t);
    lua_pushstring("k");
    EXPECT_STREQ(lua_getstring(lua_gettable()), "tm k");
    lua_pushobject(t);
    lua_pushstring("k");
    EXPECT_TRUE(lua_isnil(lua_rawgettable()));
    lua_pushobject(t);
    lua_pushstring("own");
    EXPECT_EQ(lua_getnumber(lua_gettable()), 1.0f);

    lua_pushobject(t);
    lua_pushstring("k");
    lua_pushnumber(2);
    lua_settable();
    lua_pushobject(t);
    lua_pushstring("r");
    lua_pushnumber(3);
    lua_rawsettable();
    lua_endblock();
    ASSERT_EQ(m_state.Run("print(rawgettable(t, 'k'), rawgettable(t, 'r'))"), 0);
    EXPECT_EQ(m_state.TakePrinted(), std::vector<std::string>{"2\t3"});

    EXPECT_STREQ(lua_getstring(lua_getglobal("nowhere")), "global nowhere");
    EXPECT_TRUE(lua_isnil(lua_rawgetglobal("nowhere")));
}

// lua_getglobal and lua_setglobal raise the "getglobal" and "setglobal" methods of the global's
// value's tag, a tagged table's as nil's, as code does; their raw forms raise none.
TEST_F(LuaApiTest, GlobalsOfTaggedTablesRaiseTheirTagsMethods) {
    ASSERT_EQ(
        m_state.Run(
            "T = newtag()  g = settag({}, T)\n"
            "settagmethod(T, 'getglobal', function(n, v) print('get', n, tag(v) == T) return 7 end)\n"
            "settagmethod(T, 'setglobal', function(n, old, new) print('set', n, tag(old) == T, new) end)"),
        0);
    lua_beginblock();
    EXPECT_EQ(lua_getnumber(lua_getglobal("g")), 7.0f);
    EXPECT_TRUE(lua_istable(lua_rawgetglobal("g")));
    lua_pushnumber(3);
    lua_setglobal("g");
    EXPECT_TRUE(lua_istable(lua_rawgetglobal("g"))); // the method kept the old value
    lua_pushnumber(4);
    lua_rawsetglobal("g");
    EXPECT_EQ(lua_getnumber(lua_getglobal("g")), 4.0f);
    lua_endblock();
    EXPECT_EQ(m_state.TakePrinted(), (std::vector<std::string>{"get\tg\t1", "set\tg\t1\t3"}));
}

// The engine's reads and stores of a tagged table raise its tag's "gettable" and "settable" for
// every key, held or not, and "index" only for a key it does not hold, as the machine does.
TEST_F(LuaApiTest, TheCInterfaceRaisesATaggedTablesEventsForEveryKey) {
    ASSERT_EQ(m_state.Run("T = newtag()  t = settag({held = 1}, T)\n"
                          "settagmethod(T, 'index', function(t, k) print('index', k) return 'i' end)"),
              0);
    lua_beginblock();
    lua_Object t = lua_getglobal("t");
    lua_pushobject(t);
    lua_pushstring("held");
    EXPECT_EQ(lua_getnumber(lua_gettable()), 1.0f);
    lua_pushobject(t);
    lua_pushstring("missing");
    EXPECT_STREQ(lua_getstring(lua_gettable()), "i");
    lua_endblock();
    ASSERT_EQ(m_state.Run("settagmethod(T, 'gettable', function(t, k) print('gettable', k) return 'g' end)\n"
                          "settagmethod(T, 'settable', function(t, k, v) print('settable', k, v) end)"),
              0);
    lua_beginblock();
    t = lua_getglobal("t");
    lua_pushobject(t);
    lua_pushstring("held");
    EXPECT_STREQ(lua_getstring(lua_gettable()), "g");
    lua_pushobject(t);
    lua_pushstring("held");
    lua_pushnumber(5);
    lua_settable();
    lua_endblock();
    EXPECT_EQ(m_state.TakePrinted(),
              (std::vector<std::string>{"index\tmissing", "gettable\theld", "settable\theld\t5"}));
}

// Words that later versions of the language reserve are names in 3.2, for the scripts and for the
// engine's reads alike.
TEST_F(LuaApiTest, NamesThatLaterVersionsReserveKeepTheirKeys) {
    ASSERT_EQ(
        m_state.Run("true = 5  t = {}  t.in = 3  t.break = 4  local for = 9  function t:for() return 1 end"),
        0);
    lua_beginblock();
    EXPECT_EQ(lua_getnumber(lua_getglobal("true")), 5.0f);
    lua_Object t = lua_getglobal("t");
    lua_pushobject(t);
    lua_pushstring("in");
    EXPECT_EQ(lua_getnumber(lua_gettable()), 3.0f);
    lua_pushobject(t);
    lua_pushstring("break");
    EXPECT_EQ(lua_getnumber(lua_rawgettable()), 4.0f);
    lua_pushobject(t);
    lua_pushstring("for");
    EXPECT_TRUE(lua_isfunction(lua_gettable()));
    lua_endblock();
    EXPECT_TRUE(lua_isnil(lua_getglobal("for"))); // a local, not a global

    lua_pushnumber(7);
    lua_setglobal("false");
    ASSERT_EQ(m_state.Run("print(false + 1)"), 0);
    EXPECT_EQ(m_state.TakePrinted(), std::vector<std::string>{"8"});
}

TEST_F(LuaApiTest, FunctionsWithUpvaluesGetThemAfterTheirArguments) {
    lua_pushstring("up");
    lua_pushcclosure(UpvalueEcho, 1);
    lua_setglobal("Echo");
    ASSERT_EQ(m_state.Run("print(Echo(1, 2))"), 0);
    EXPECT_EQ(m_state.TakePrinted(), std::vector<std::string>{"up"});
}

// An engine function's own exception must not cross the scripts: the function gives -1 and the log
// names the exception; the script goes on.
TEST_F(LuaApiTest, AnEngineExceptionInAFunctionGivesMinusOne) {
    ASSERT_EQ(m_state.Run("r = Throwing()  print(r, 'went on')"), 0);
    EXPECT_EQ(m_state.TakePrinted(), std::vector<std::string>{"-1\twent on"});
    EXPECT_EQ(m_state.Matching("Erreur ( LUA \\ CFunction ) : disk on fire").size(), 1u);
}

TEST_F(LuaApiTest, LuaErrorInAFunctionEndsTheProtectedCall) {
    ASSERT_EQ(m_state.Run("function f()\n  Raising()\n  print('not reached')\nend"), 0);
    lua_beginblock();
    EXPECT_EQ(lua_callfunction(lua_getglobal("f")), 1);
    lua_endblock();
    EXPECT_TRUE(m_state.TakePrinted().empty());
    EXPECT_EQ(m_state.Matching("lua error: bad thing (file `Test.scp' at line 2)").size(), 1u);
}

TEST_F(LuaApiTest, ErrorsOutsideProtectedCallsAreThrownAndTheStateGoesOn) {
    ASSERT_EQ(m_state.Run("settagmethod(tag(nil), 'getglobal', function(n) error('no ' .. n) end)"), 0);
    lua_Object before = lua_createtable();
    lua_beginblock();
    EXPECT_THROW(lua_getglobal("missing"), CScriptError);
    lua_endblock();
    EXPECT_EQ(m_state.Matching("lua error: no missing").size(), 1u);
    EXPECT_EQ(m_state.Matching("throw ( 0 ). Unable to recover.").size(), 1u);

    // Misuse of the interface takes the same path.
    EXPECT_THROW(lua_setglobal("nothing pushed"), CScriptError);
    lua_pushnumber(1);
    EXPECT_THROW(lua_settable(), CScriptError);
    lua_beginblock();
    lua_pushnumber(1);
    lua_pushnumber(2);
    EXPECT_THROW(lua_rawgettable(), CScriptError);
    lua_endblock();
    EXPECT_THROW(lua_error("from the engine"), CScriptError);
    EXPECT_EQ(m_state.Matching("lua error: from the engine").size(), 1u);

    // Nothing is left behind on the stack, and scripts still run.
    lua_endblock();
    EXPECT_EQ(lua_createtable(), before + 1);
    ASSERT_EQ(m_state.Run("print('alive')"), 0);
    EXPECT_EQ(m_state.TakePrinted(), std::vector<std::string>{"alive"});
}

std::string ReadFixture(const std::string& name) {
    return ReadFile(std::string(BELV_SOURCE_DIR) + "/lua32/testdata/api/" + name);
}

TEST_F(LuaApiTest, PrecompiledChunksRunOneAfterAnotherAndOthersAreRefused) {
    // Three chunks in one buffer, each seeing the globals of the one before.
    const std::string chunks = ReadFixture("multi_three.luc");
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(lua_dobuffer(chunks.data(), static_cast<int>(chunks.size()), "@Three.scp"), 0);
    EXPECT_EQ(m_state.TakePrinted(),
              (std::vector<std::string>{"part1\t1\t0.1000000014901161", "part2\t2\tone\ttwo",
                                        "part3\t3\t3\tidx:anything"}));

    // Bytes after a chunk that begin no other.
    const std::string tail = chunks.substr(0, chunks.size()) + "x";
    EXPECT_EQ(lua_dobuffer(tail.data(), static_cast<int>(tail.size()), "@Tail.scp"), 1);
    EXPECT_EQ(m_state.Matching("lua error: @Tail.scp is not a Lua binary file").size(), 1u);

    // A chunk of a later version.
    const std::string later("\x1bLua\x51\x04\x04\x04", 8);
    EXPECT_EQ(lua_dobuffer(later.data(), static_cast<int>(later.size()), "@Later.scp"), 1);
    EXPECT_EQ(m_state.Matching("lua error: @Later.scp too new: version=0x51; expected at most 0x32").size(),
              1u);
}

TEST(LuaApiCheckTest, ChecksChunksWithoutRunningThem) {
    struct Case {
        std::string bytes;
        bool ok;
        const char* error;
    };
    const std::string chunks = ReadFixture("multi_three.luc");
    const Case cases[] = {
        {"print('ran')  x = 1", true, ""},
        {"x = = 1", false, "<expression> expected"},
        {chunks, true, ""},
        {chunks + "x", false, "@Check.scp is not a Lua binary file"},
        {chunks.substr(0, chunks.size() / 2), false, "@Check.scp"},
    };
    for (bool open : {false, true}) {
        if (open)
            lua_open();
        for (const Case& c : cases) {
            std::string result = "stale";
            EXPECT_EQ(ScriptCheckChunk(c.bytes, "@Check.scp", result), c.ok) << c.bytes;
            EXPECT_NE(result.find(c.error), std::string::npos) << result;
            if (c.ok) {
                EXPECT_TRUE(result.empty());
            }
        }
        if (open) {
            EXPECT_TRUE(lua_isnil(lua_rawgetglobal("x"))); // nothing ran
            lua_close();
        }
    }
}

// The default _ALERT writes the report as one log line, without its line end; an error outside
// every protected call adds the unrecoverable line.
TEST(LuaApiLogTest, TheReportIsOneLogLine) {
    ScriptScope state;
    EXPECT_EQ(state.Run("x = 1\n\nerror('boom')\n", "@Data\\Test.scp"), 1);
    EXPECT_EQ(state.log, std::vector<std::string>{"lua error: boom (file `Data\\Test.scp' at line 3)"});
    SetScriptLogSink({}); // no sink: the lines are dropped
    EXPECT_EQ(state.Run("error('unseen')"), 1);
    EXPECT_EQ(state.log.size(), 1u);
}

// A bounded allocator's refusal reaches the script as "not enough memory", and the state goes on.
TEST(LuaApiMemoryTest, ARefusedBlockIsNotEnoughMemory) {
    ScriptScope state;
    std::size_t limit = 0;
    SetScriptMemoryGate(
        [&limit](std::size_t inUse, std::size_t asked) { return !limit || inUse + asked <= limit; });
    ASSERT_EQ(state.Run("function grow() local t = {} local i = 1 while 1 do t[i] = {i} i = i + 1 end end"),
              0);
    lua_beginblock();
    limit = 4 << 20;
    EXPECT_EQ(lua_callfunction(lua_getglobal("grow")), 1);
    limit = 0;
    lua_endblock();
    EXPECT_EQ(state.Matching("lua error: not enough memory").size(), 1u);
    ASSERT_EQ(state.Run("collectgarbage()  print('alive')"), 0);
    EXPECT_EQ(state.TakePrinted(), std::vector<std::string>{"alive"});
    SetScriptMemoryGate({});
}

// A load whose memory is refused fails as the load, under its own protection: the engine's loads
// give 1 without an exception, a script's dostring gives nil and its caller goes on. The refused
// block is the load's own: a string constant past what the gate allows.
TEST(LuaApiMemoryTest, ARefusedLoadFailsTheLoadAlone) {
    const std::string source = "return '" + std::string(60000, 'a') + "'";
    bool debug = false;
    lua32::Compiled32 chunk;
    std::string error;
    ASSERT_TRUE(lua32::CompileSource32(
        source, "=big", debug, [](const std::string&) { return false; }, chunk, error,
        lua32::ChunkNumbers::kText));
    struct Case {
        const char* what;
        std::function<int()> load;
    };
    const Case cases[] = {
        {"lua_dobuffer of source",
         [&] { return lua_dobuffer(source.data(), static_cast<int>(source.size()), "@Big.scp"); }},
        {"lua_dobuffer of a chunk",
         [&] { return lua_dobuffer(chunk.chunk.data(), static_cast<int>(chunk.chunk.size()), "@Big.scp"); }},
        {"a file read through a reader",
         [&] {
             bool given = false;
             return lua32::DoReader(
                 [&] {
                     const std::string_view block = given ? std::string_view() : std::string_view(source);
                     given = true;
                     return block;
                 },
                 "@Big.scp", true);
         }},
    };
    for (const Case& c : cases) {
        ScriptScope state;
        lua_pushstring(source.c_str());
        lua_setglobal("text");
        bool armed = true;
        SetScriptMemoryGate([&armed](std::size_t, std::size_t asked) { return !armed || asked < 50000; });
        int status = -1;
        EXPECT_NO_THROW(status = c.load()) << c.what;
        EXPECT_EQ(status, 1) << c.what;
        EXPECT_EQ(state.Matching("not enough memory").size(), 1u) << c.what;
        EXPECT_TRUE(state.Matching("Unable to recover").empty()) << c.what;
        EXPECT_EQ(state.Run("r = dostring(text)  print(r == nil, 'went on')"), 0) << c.what;
        EXPECT_EQ(state.TakePrinted(), std::vector<std::string>{"1\twent on"}) << c.what;
        armed = false;
        SetScriptMemoryGate({});
        EXPECT_EQ(state.Run("print(dostring(text) ~= nil)"), 0) << c.what;
        EXPECT_EQ(state.TakePrinted(), std::vector<std::string>{"1"}) << c.what;
    }
}

// A "gc" method's error where no protected call runs (the check a load makes on entry, before its
// protection) ends the engine's call, and leaves the state as a protected call's end would: no
// activation of the method, no C call counted, the stack where it was.
TEST(LuaApiErrorTest, AGcMethodsErrorOutsideProtectionLeavesNothingRunning) {
    ScriptScope state;
    lua32::State& s = *lua32::CurrentState();
    const std::string methods[] = {
        "function(o) error('from gc') end",
        "function(o) local x = o + 1 end",
        "function(o) call(error, {'from gc, in call'}) end",
    };
    for (const std::string& method : methods) {
        ASSERT_EQ(state.Run("gt = newtag()  settagmethod(gt, 'gc', " + method +
                            ")\n"
                            "collectgarbage(1)  x = settag({}, gt)  x = nil"),
                  0)
            << method;
        const auto top = s.top;
        EXPECT_THROW(lua_dobuffer("y = 1", 5, "@Next.scp"), CScriptError) << method;
        EXPECT_TRUE(s.frames.empty()) << method;
        EXPECT_EQ(s.cCalls, 0) << method;
        EXPECT_EQ(s.top, top) << method;
        EXPECT_EQ(state.Matching("Unable to recover").size(), 1u) << method;
        state.log.clear();
        ASSERT_EQ(state.Run("settagmethod(gt, 'gc', nil)  collectgarbage()  print('alive')"), 0) << method;
        EXPECT_EQ(state.TakePrinted(), std::vector<std::string>{"alive"}) << method;
    }
}

// dofile goes through the game's loader, which runs the file through the interface; its results
// are the file's, a userdata when it gives none, nothing when it failed.
int g_loads = 0;
int FakeLoader(const char* path) {
    ++g_loads;
    if (!path || std::string(path) == "missing")
        return 2;
    if (std::string(path) == "broken")
        return lua_dostring("error('in file')");
    return lua_dostring(std::string(path) == "none" ? "x = 1" : "return 1, 2");
}

TEST(LuaApiDofileTest, GoesThroughTheGamesLoader) {
    ScriptScope state;
    SetScriptFileLoader(FakeLoader);
    ASSERT_EQ(state.Run("a, b = dofile('two')  print(a, b)  print(type(dofile('none')))\n"
                        "print(dofile('missing'), dofile('broken'), dofile())\n"),
              0);
    EXPECT_EQ(state.TakePrinted(), (std::vector<std::string>{"1\t2", "userdata", "nil\tnil\tnil"}));
    EXPECT_EQ(g_loads, 5);
}

} // namespace
