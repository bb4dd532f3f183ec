// The 3.2 C interface as the engine and its script functions use it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/script/LuaApi.h"
#include "game/script/testing/ScriptTestSupport.h"

namespace {

// What a C function saw of its first argument.
struct Seen {
    // -99 and 1234 are values that no case expects, so a field that was never filled in would show
    // in a comparison.
    bool missing = false;
    bool isNil = false;
    float number = -99;
    bool hasText = false;
    std::string text;
    void* userdata = nullptr;
    int tag = 1234;
};
// Script functions take no C++ arguments and return nothing, so what they saw is handed to the
// tests through this list, one entry for each call.
std::vector<Seen> g_seen;

// A missing argument is passed to the getters as well, so they are also tried with LUA_NOOBJECT.
// Nothing is pushed, so the script gets no result.
void RecordFirstArgument() {
    lua_Object o = lua_getparam(1);
    Seen s;
    s.missing = o == LUA_NOOBJECT;
    s.isNil = lua_isnil(o) != 0;
    s.number = lua_getnumber(o);
    const char* text = lua_getstring(o);
    // Kept beside the text because a std::string cannot tell a null pointer from an empty string.
    s.hasText = text != nullptr;
    s.text = text ? text : "";
    s.userdata = lua_getuserdata(o);
    s.tag = lua_tag(o);
    g_seen.push_back(s);
}

// Only the addresses of these two are used, as distinct userdata pointers.
int g_object;
int g_other;

// The values left pushed become the results in the same order. The first two userdata are equal in
// pointer and tag, the third differs in its pointer, and the null string arrives as nil.
void PushValues() {
    lua_pushnumber(0.1f);
    lua_pushstring("text");
    lua_pushusertag(&g_object, 0);
    lua_pushusertag(&g_object, 0);
    lua_pushusertag(&g_other, 0);
    lua_pushstring(nullptr);
}

// An ordinary C++ exception, as opposed to the script error that Raising makes; the two must end
// differently for the calling script.
void Throwing() {
    throw std::runtime_error("disk on fire");
}

void Raising() {
    lua_error("bad thing");
}

// Upvalues are numbered on from the arguments, so 3 is right only for a call with exactly two
// arguments.
void UpvalueEcho() {
    // Two arguments, then the upvalue.
    lua_pushobject(lua_getparam(3));
}

// lua_setglobal consumes the pushed function, so registering leaves nothing on the stack.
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
        Register("Throwing", Throwing);
        Register("Raising", Raising);
    }

    // Declared before the state so that it is built first and destroyed last, which keeps the log
    // captured while the state opens and closes.
    CScriptLogCapture m_log;
    CScriptStateScope m_state;
};

// Does not use the fixture, because it has to begin with no state open.
TEST(LuaApiStateTest, CloseWithoutStateDoesNothingAndOpenKeepsAnOpenState) {
    lua_close();
    lua_close();
    EXPECT_FALSE(lua_isopen());
    lua_open();
    ASSERT_TRUE(lua_isopen());
    ASSERT_EQ(lua_dostring("kept = 5"), 0);
    // If this made a new state, "kept" would be gone and the next read would give 0.
    lua_open();
    EXPECT_EQ(lua_getnumber(lua_rawgetglobal("kept")), 5.0f);
    lua_close();
    EXPECT_FALSE(lua_isopen());
    // Without a state every call is harmless.
    EXPECT_EQ(lua_getglobal("kept"), LUA_NOOBJECT);
    EXPECT_EQ(lua_dostring("x = 1"), 1);
    EXPECT_EQ(lua_getnumber(lua_getparam(1)), 0.0f);
    lua_beginblock();
    lua_endblock();
}

// Each call stores one argument through Record, and the getters' answers are compared with a row
// of the table, so conversions and failures are checked together.
TEST_F(LuaApiTest, ArgumentsAsTheFunctionsReadThem) {
    struct Case {
        const char* call;
        bool missing;
        bool isNil;
        float number;
        bool hasText;
        const char* text;
    };
    // Record() and Record(nil) differ only in the missing flag. The literal 0.1 is held in single
    // precision and printed with double digits, hence the long text. -16777217 needs 25
    // significant bits and a float has 24, so it becomes -16777216. A true comparison gives the
    // number 1 and a false one nil.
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
        // Cleared for each case, so that a size of 1 proves that this call reached Record exactly
        // once.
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
    // Comparisons print 1 or nil. c == d holds although the two were pushed separately, while c ==
    // e fails on the pointer alone.
    EXPECT_EQ(m_state.TakePrinted(), std::vector<std::string>{"1\ttext\tuserdata\t0\t1\tnil\tnil"});
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].userdata, &g_object);
    EXPECT_EQ(g_seen[0].tag, 0);
    EXPECT_FALSE(g_seen[0].hasText);
    EXPECT_EQ(g_seen[0].number, 0.0f);

    // A tag made by newtag travels with the pointer; the same pointer with another tag is
    // another value.
    ASSERT_EQ(m_state.Run("userTag = newtag()"), 0);
    // The tag comes back through a float, which holds whole numbers of this size exactly.
    int userTag = static_cast<int>(lua_getnumber(lua_getglobal("userTag")));
    lua_pushusertag(&g_object, userTag);
    lua_setglobal("u");
    ASSERT_EQ(m_state.Run("print(tag(u) == userTag, u == c)  Record(u)"), 0);
    EXPECT_EQ(m_state.TakePrinted(), std::vector<std::string>{"1\tnil"});
    // The list still has the entry from the first script, so this call's entry is at index 1.
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[1].userdata, &g_object);
    EXPECT_EQ(g_seen[1].tag, userTag);

    // A negative tag that newtag never gave is an error of the caller.
    EXPECT_THROW(lua_pushusertag(&g_object, -100), CScriptError);
}

// Object numbers are stack slots, so the number of the next new table shows whether the blocks
// gave back the slots they used.
TEST_F(LuaApiTest, BlocksFreeWhatTheyMade) {
    lua_Object before = lua_createtable();
    lua_beginblock();
    lua_getglobal("print");
    lua_createtable();
    // These two are never consumed; lua_endblock has to drop pushed values as well as objects.
    lua_pushnumber(1);
    lua_pushstring("left over");
    lua_beginblock();
    lua_rawgetglobal("type");
    lua_endblock();
    lua_endblock();
    EXPECT_EQ(lua_createtable(), before + 1);

    // An unmatched lua_endblock leaves the stack alone.
    lua_endblock();
    // One more than the table made just before, which no block has freed; the extra lua_endblock
    // must not have taken it away.
    EXPECT_EQ(lua_createtable(), before + 2);
}

// Arguments are what was pushed since the last object was made, and results are read by number
// until the block ends.
TEST_F(LuaApiTest, CallFunctionGivesTheResults) {
    ASSERT_EQ(m_state.Run("function f(a, b) return a + b, a .. b end  function none() end"), 0);
    lua_beginblock();
    lua_Object f = lua_getglobal("f");
    lua_pushnumber(1);
    lua_pushstring("2");
    ASSERT_EQ(lua_callfunction(f), 0);
    // The script adds 1 and "2" as numbers and joins them as text, so the same arguments give 3
    // and "12".
    EXPECT_EQ(lua_getnumber(lua_getresult(1)), 3.0f);
    EXPECT_STREQ(lua_getstring(lua_getresult(2)), "12");
    EXPECT_EQ(lua_getresult(3), LUA_NOOBJECT);
    lua_endblock();

    lua_beginblock();
    ASSERT_EQ(lua_callfunction(lua_getglobal("none")), 0);
    EXPECT_EQ(lua_getresult(1), LUA_NOOBJECT);
    lua_endblock();

    // An invalid object fails before anything is run and logs nothing, whereas the undefined
    // global is a real object holding nil and does log. That is why exactly one message is
    // expected below.
    EXPECT_EQ(lua_callfunction(LUA_NOOBJECT), 1);
    lua_beginblock();
    EXPECT_EQ(lua_callfunction(lua_getglobal("undefined")), 1);
    EXPECT_EQ(lua_getresult(1), LUA_NOOBJECT);
    lua_endblock();
    EXPECT_EQ(m_log.Matching("lua error: call expression not a function").size(), 1u);
}

// The engine calls a table as a script does: through its tag's "function" method, with the table
// first; a table whose tag has none is no function.
TEST_F(LuaApiTest, CallFunctionCallsATableThroughItsTagsMethod) {
    ASSERT_EQ(m_state.Run("T = newtag()  U = newtag()\n"
                          "settagmethod(T, 'function', function(self, a) return self.name .. a end)\n"
                          "t = settag({name = 't'}, T)  u = settag({}, U)"),
              0);
    lua_beginblock();
    // Pushed before the table is fetched: the new object is slipped in below it, so "1" is still
    // the argument. The method gets t and "1" and returns "t1".
    lua_pushstring("1");
    ASSERT_EQ(lua_callfunction(lua_getglobal("t")), 0);
    EXPECT_STREQ(lua_getstring(lua_getresult(1)), "t1");
    lua_endblock();
    lua_beginblock();
    // This table has a tag but no "function" method, so the call fails and is logged like a call
    // of nil.
    EXPECT_EQ(lua_callfunction(lua_getglobal("u")), 1);
    lua_endblock();
    EXPECT_EQ(m_log.Matching("lua error: call expression not a function").size(), 1u);
}

// Results of a chunk are read like those of a function. The nil in third place keeps its number,
// so the comparison is still result 4.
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

// The "index" method answers only for keys that the table lacks: "k" gives "tm k", while "own"
// gives its stored 1. The raw read of "k" skips the method and gives nil.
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
    // The tag has no method for stores, so the value goes into the table itself; t.k then prints 2
    // and no longer reaches the "index" method.
    lua_settable();
    lua_pushobject(t);
    lua_pushstring("r");
    lua_pushnumber(3);
    lua_rawsettable();
    lua_endblock();
    ASSERT_EQ(m_state.Run("print(t.k, t.r)"), 0);
    EXPECT_EQ(m_state.TakePrinted(), std::vector<std::string>{"2\t3"});

    // The method is set on the tag of nil, so it runs for a global that has no value; the raw read
    // passes it by.
    EXPECT_STREQ(lua_getstring(lua_getglobal("nowhere")), "global nowhere");
    EXPECT_TRUE(lua_isnil(lua_rawgetglobal("nowhere")));
}

// Scripts may use these words as ordinary names, and the C side must find the values under the
// same spelling, through tagged and raw access alike.
TEST_F(LuaApiTest, NamesThatLua51ReservesKeepTheirKeys) {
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
    // The other direction: a global set from C under a reserved word is read by a script as a
    // variable, so false + 1 is 8.
    lua_setglobal("false");
    ASSERT_EQ(m_state.Run("print(false + 1)"), 0);
    EXPECT_EQ(m_state.TakePrinted(), std::vector<std::string>{"8"});
}

TEST_F(LuaApiTest, FunctionsWithUpvaluesGetThemAfterTheirArguments) {
    lua_pushstring("up");
    // Takes the string pushed just before as its one upvalue and leaves the closure in its place
    // for lua_setglobal.
    lua_pushcclosure(UpvalueEcho, 1);
    lua_setglobal("Echo");
    ASSERT_EQ(m_state.Run("print(Echo(1, 2))"), 0);
    EXPECT_EQ(m_state.TakePrinted(), std::vector<std::string>{"up"});
}

TEST_F(LuaApiTest, AnEngineExceptionInAFunctionGivesMinusOne) {
    // The exception stops at the border of the C function: the script receives -1 as its result
    // and carries on with the next statement.
    ASSERT_EQ(m_state.Run("r = Throwing()  print(r, 'went on')"), 0);
    EXPECT_EQ(m_state.TakePrinted(), std::vector<std::string>{"-1\twent on"});
    EXPECT_EQ(m_log.Matching("Erreur ( LUA \\ CFunction ) : disk on fire").size(), 1u);
}

TEST_F(LuaApiTest, LuaErrorInAFunctionEndsTheProtectedCall) {
    ASSERT_EQ(m_state.Run("function f()\n  Raising()\n  print('not reached')\nend"), 0);
    lua_beginblock();
    EXPECT_EQ(lua_callfunction(lua_getglobal("f")), 1);
    lua_endblock();
    EXPECT_TRUE(m_state.TakePrinted().empty());
    EXPECT_EQ(m_log.Matching("lua error: bad thing (file `Test.scp' at line 2)").size(), 1u);
}

// With no protected call to return to, an error is logged and then thrown to the engine as
// CScriptError. The caller may catch it and go on using the same state.
TEST_F(LuaApiTest, ErrorsOutsideProtectedCallsAreThrownAndTheStateGoesOn) {
    ASSERT_EQ(m_state.Run("settagmethod(tag(nil), 'getglobal', function(n) error('no ' .. n) end)"), 0);
    lua_Object before = lua_createtable();
    lua_beginblock();
    EXPECT_THROW(lua_getglobal("missing"), CScriptError);
    lua_endblock();
    EXPECT_EQ(m_log.Matching("lua error: no missing").size(), 1u);
    // Counted at this point because the misuse below goes through the same path.
    EXPECT_EQ(m_log.Matching("throw ( 0 ). Unable to recover.").size(), 1u);

    // Misuse of the interface takes the same path.
    EXPECT_THROW(lua_setglobal("nothing pushed"), CScriptError);
    lua_pushnumber(1);
    // One value is pushed where three are needed, so the argument check fails before any table is
    // touched.
    EXPECT_THROW(lua_settable(), CScriptError);
    lua_beginblock();
    // Here the number of operands is right, but the first is a number and not a table, so it is
    // the type check that throws.
    lua_pushnumber(1);
    lua_pushnumber(2);
    EXPECT_THROW(lua_rawgettable(), CScriptError);
    lua_endblock();
    EXPECT_THROW(lua_error("from the engine"), CScriptError);
    EXPECT_EQ(m_log.Matching("lua error: from the engine").size(), 1u);

    // Nothing is left behind on the stack, and scripts still run.
    lua_endblock();
    EXPECT_EQ(lua_createtable(), before + 1);
    ASSERT_EQ(m_state.Run("print('alive')"), 0);
    EXPECT_EQ(m_state.TakePrinted(), std::vector<std::string>{"alive"});
}

// The head of a chunk of a later version of the language (0x51), as its compiler writes it.
const std::string kLaterChunk("\x1bLua\x51\x00\x01\x04\x08\x04\x08\x00", 12);

TEST_F(LuaApiTest, PrecompiledChunksRunOneAfterAnotherAndOthersAreRefused) {
    // Three chunks in one buffer, each seeing the globals of the one before.
    std::ifstream in(std::string(BELV_SOURCE_DIR) + "/game/script/testdata/chunks/multi_three.luc",
                     std::ios::binary);
    const std::string chunks((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened reads as an empty string, so this separates a missing file from
    // a failure of the chunks.
    ASSERT_FALSE(chunks.empty());
    // The leading escape byte sends the buffer to DoPrecompiled, and one call has to run the
    // chunks in it to the end.
    EXPECT_EQ(lua_dobuffer(chunks.data(), static_cast<int>(chunks.size()), "@Three.scp"), 0);
    EXPECT_EQ(m_state.TakePrinted(),
              (std::vector<std::string>{"part1\t1\t0.1000000014901161", "part2\t2\tone\ttwo",
                                        "part3\t3\t3\tidx:anything"}));

    // A chunk of a later version is refused.
    EXPECT_EQ(lua_dobuffer(kLaterChunk.data(), static_cast<int>(kLaterChunk.size()), "@Chunk.scp"), 1);
    // The version is the fifth byte of the head, after the escape character and "Lua"; 0x51 is
    // above the accepted 0x32.
    EXPECT_EQ(m_log.Matching("lua error: @Chunk.scp too new: version=0x51; expected at most 0x32").size(),
              1u);
}

} // namespace
