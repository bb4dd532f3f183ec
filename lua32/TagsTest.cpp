// Tags and their methods on the state: the lowest tag, the methods' index growing only with the
// methods set, and the bits that tell the machine which events have a method at all.
#include <gtest/gtest.h>

#include <string>

#include "lua32/LuaApi.h"
#include "lua32/State.h"
#include "lua32/Tags.h"

namespace {

class TagsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetScriptLogSink([this](const std::string& line) { m_log.push_back(line); });
        lua_open();
    }
    void TearDown() override {
        lua_close();
        SetScriptLogSink({});
    }
    lua32::State& S() { return *lua32::CurrentState(); }
    int Run(const char* source) {
        try {
            return lua_dostring(source);
        } catch (const CScriptError&) {
            return 1;
        }
    }

    std::vector<std::string> m_log;
};

// newtag, from the script and from the C interface, stops at the lowest tag, whose methods keep
// their places of the index within an int.
TEST_F(TagsTest, NewtagStopsAtTheLowestTag) {
    S().tags.lastTag = lua32::kLowestTag + 2;
    EXPECT_EQ(lua_newtag(), lua32::kLowestTag + 1);
    ASSERT_EQ(Run("low = newtag()"), 0);
    EXPECT_EQ(lua_getnumber(lua_getglobal("low")), static_cast<float>(lua32::kLowestTag));
    EXPECT_EQ(lua_newtag(), 0);
    EXPECT_EQ(Run("newtag()"), 1);
    ASSERT_FALSE(m_log.empty());
    EXPECT_EQ(m_log.back().rfind("lua error: internal array bigger than `int' limit", 0), 0u) << m_log.back();
    EXPECT_LE(static_cast<long long>(-lua32::kLowestTag) * lua32::kEventCount + lua32::kEventCount - 1,
              static_cast<long long>(INT_MAX));
}

// Tags cost nothing until a method is set: the index grows to the lowest tag given one, and a
// cleared method of a tag past its end adds nothing.
TEST_F(TagsTest, TheMethodsIndexGrowsOnlyWithTheMethodsSet) {
    ASSERT_EQ(Run("local i = 0  while i < 100000 do last = newtag()  i = i + 1 end"), 0);
    EXPECT_EQ(S().tags.methods.size(), 0u);
    ASSERT_EQ(Run("settagmethod(last, 'add', nil)"), 0);
    EXPECT_EQ(S().tags.methods.size(), 0u);
    ASSERT_EQ(Run("settagmethod(-10, 'add', print)"), 0);
    EXPECT_EQ(S().tags.methods.size(), 11u * lua32::kEventCount);
    EXPECT_TRUE(lua32::TagMethod(S(), -10, lua32::kEventAdd).IsFunction());
    EXPECT_TRUE(lua32::TagMethod(S(), -100000, lua32::kEventAdd).IsNil());
}

// A bit per event says whether any tag has a method for it: set with the first method, cleared with
// the last one, whatever the tags between.
TEST_F(TagsTest, TheEventBitsFollowTheMethods) {
    using lua32::SomeTagHasMethod;
    ASSERT_EQ(Run("A = newtag()  B = newtag()"), 0);
    EXPECT_EQ(S().tags.eventsWithMethods, 0u);
    ASSERT_EQ(
        Run("settagmethod(A, 'index', print)  settagmethod(B, 'index', type)  settagmethod(B, 'lt', type)"),
        0);
    EXPECT_TRUE(SomeTagHasMethod(S().tags, lua32::kEventIndex));
    EXPECT_TRUE(SomeTagHasMethod(S().tags, lua32::kEventLt));
    ASSERT_EQ(
        Run("settagmethod(A, 'index', nil)  settagmethod(B, 'index', type)  settagmethod(B, 'lt', nil)"), 0);
    EXPECT_TRUE(SomeTagHasMethod(S().tags, lua32::kEventIndex));
    EXPECT_FALSE(SomeTagHasMethod(S().tags, lua32::kEventLt));
    ASSERT_EQ(Run("copytagmethods(B, A)"), 0); // A has none: B's are cleared
    EXPECT_EQ(S().tags.eventsWithMethods, 0u);
}

// A method is given its event's name as the one string of that text: also after a collection freed
// the name the last call was given (nothing else held it), and a call made it again.
TEST_F(TagsTest, AMethodIsGivenItsEventsNameAfterACollectionFreedIt) {
    ASSERT_EQ(Run("T = newtag()  o = settag({}, T)\n"
                  "settagmethod(T, 'ad' .. 'd', function(a, b, e) return e end)\n"
                  "settagmethod(T, 'ind' .. 'ex', function(t, k) return k end)\n"
                  "x = o + 1  x = o[1] .. o.f  x = nil"),
              0);
    ASSERT_EQ(Run("collectgarbage()"), 0);
    ASSERT_EQ(Run("x = o + 1  y = o.f"), 0);
    EXPECT_EQ(Run("assert(x == 'ad' .. 'd')  assert(y == 'f')  assert(o + o == x)"), 0);
}

// The tag a value shows and the one whose methods apply.
TEST_F(TagsTest, TagsOfValues) {
    ASSERT_EQ(Run("T = newtag()  t = settag({}, T)"), 0);
    int t = static_cast<int>(lua_getnumber(lua_getglobal("T")));
    lua_Object table = lua_getglobal("t");
    EXPECT_EQ(lua_tag(table), t);
    static int object;
    lua_pushusertag(&object, 5); // a tag above 0: the methods of tag 0
    lua_setglobal("u");
    lua32::Value u = lua32::Intern(S(), "u")->global;
    EXPECT_EQ(lua32::TagOf(u), 5);
    EXPECT_EQ(lua32::EffectiveTag(u), lua32::kTagUserdata);
    EXPECT_EQ(lua32::TagOf(lua32::Value()), lua32::kTagNil);
    EXPECT_EQ(lua32::TagOf(lua32::Value::Num(1)), lua32::kTagNumber);
}

} // namespace
