// Strings and userdata: interning, the globals list and its walk, and what the collector sees of
// the string table, the globals walk against a fixture recorded from the reference interpreter.
#include "lua32/String.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lua32/Collector.h"
#include "lua32/State.h"
#include "lua32/Table.h"
#include "lua32/testing/ScriptTestSupport.h"
#include "tools/lua32/CollidingKeys.h"

namespace lua32 {
namespace {

class StringTest : public ::testing::Test {
protected:
    StringTest() : state(*OpenState()) {}
    ~StringTest() override { CloseState(&state); }

    std::string Walk() {
        std::string out = "walk:";
        for (String* s = NextGlobal(state, nullptr); s; s = NextGlobal(state, s))
            out += " " + std::string(s->Text());
        return out;
    }

    // What a collection does to the string table when nothing but the globals holds a string:
    // marks the names with a global, sweeps the rest.
    std::vector<std::string> Collect() {
        std::vector<std::string> freed;
        ForEachString(
            state,
            [](void*, GcObject* o) {
                if (o->kind == Kind::kString && !static_cast<String*>(o)->global.IsNil())
                    o->marked |= kMarked;
            },
            nullptr);
        struct Context {
            State* state;
            std::vector<std::string>* freed;
        } context{&state, &freed};
        LeaveGlobals(state);
        SweepStrings(
            state,
            [](void* c, GcObject* o) {
                auto* ctx = static_cast<Context*>(c);
                if (o->kind == Kind::kString) {
                    auto* s = static_cast<String*>(o);
                    ctx->freed->emplace_back(s->Text());
                    FreeString(*ctx->state, s);
                } else {
                    FreeUserdata(*ctx->state, static_cast<Userdata*>(o));
                }
            },
            &context);
        return freed;
    }

    State& state;
};

TEST_F(StringTest, EqualTextsAreOneString) {
    String* a = Intern(state, "hello");
    EXPECT_EQ(Intern(state, std::string("hel") + "lo"), a);
    EXPECT_EQ(a->Text(), "hello");
    EXPECT_EQ(a->data[5], '\0');
    EXPECT_NE(Intern(state, "hello "), a);
    EXPECT_NE(Intern(state, "hell"), a);
    // bytes past a zero count
    String* z1 = Intern(state, std::string_view("a\0b", 3));
    String* z2 = Intern(state, std::string_view("a\0c", 3));
    EXPECT_NE(z1, z2);
    EXPECT_EQ(z1->length, 3u);
    EXPECT_EQ(Intern(state, std::string_view("a\0b", 3)), z1);
    String* empty = Intern(state, "");
    EXPECT_EQ(empty->length, 0u);
    EXPECT_EQ(Intern(state, std::string_view()), empty);
}

TEST(StringHashTest, EveryByteCounts) {
    // one byte changed anywhere changes the hash, whatever the length (the tail's loads overlap)
    const HashKey key{1, 2};
    for (std::size_t length = 1; length <= 40; ++length) {
        std::string text(length, 'a');
        const std::uint32_t h = HashBytes(key, text);
        for (std::size_t i = 0; i < length; ++i) {
            std::string other = text;
            other[i] = 'b';
            EXPECT_NE(HashBytes(key, other), h) << length << " " << i;
        }
        EXPECT_NE(HashBytes(key, text + '\0'), h) << length;
    }
}

TEST(StringHashTest, SipHashGivesThePublishedValues) {
    // SipHash-2-4 under the key 00 01 .. 0f of the texts 00 01 .. n-1: the same rounds and the
    // same last word as the 1-3 the strings use
    const HashKey key{0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull};
    const struct {
        std::size_t length;
        std::uint64_t hash;
    } cases[] = {{0, 0x726fdb47dd0e0e31ull},
                 {1, 0x74f839c593dc67fdull},
                 {8, 0x93f5f5799a932462ull},
                 {15, 0xa129ca6149be45e5ull}};
    for (const auto& c : cases) {
        std::string text;
        for (std::size_t i = 0; i < c.length; ++i)
            text += static_cast<char>(i);
        EXPECT_EQ((SipHash<2, 4>(key, text)), c.hash) << c.length;
    }
}

TEST(StringHashTest, SeedDecidesTheKey) {
    SetHashSeed(7);
    const HashKey a = NewHashKey();
    const HashKey b = NewHashKey();
    SetHashSeed(8);
    const HashKey c = NewHashKey();
    SetHashSeed(std::nullopt);
    const HashKey drawn1 = NewHashKey();
    const HashKey drawn2 = NewHashKey();
    SetHashSeed(test::kTestHashSeed);
    EXPECT_TRUE(a.k0 == b.k0 && a.k1 == b.k1);
    EXPECT_NE(HashBytes(a, "name"), HashBytes(c, "name"));
    EXPECT_FALSE(drawn1.k0 == drawn2.k0 && drawn1.k1 == drawn2.k1);
}

// 40,000 texts of 8 bytes that the former fixed hash put on one hash, in the string table and in a
// table, under a fixed key and a drawn one: each key's search takes a few steps, not thousands.
TEST(StringHashTest, TextsOfOneFixedHashSpreadUnderTheKey) {
    const std::vector<std::string> texts = lua32tools::KeysOfOneFixedHash(40000, 0xbe1);
    for (const std::string& text : {texts.front(), texts.back()})
        ASSERT_EQ(lua32tools::FixedStringHash(text), 0xbe1u);
    for (bool drawn : {false, true}) {
        if (drawn)
            SetHashSeed(std::nullopt);
        State& state = *OpenState();
        SetHashSeed(test::kTestHashSeed);
        Table* t = NewTable(state, 0);
        t->marked |= kFixed;
        std::vector<String*> keys;
        for (const std::string& text : texts) {
            keys.push_back(Intern(state, text));
            keys.back()->marked |= kFixed;
            Set(state, t, Value::Str(keys.back())) = Value::Num(1);
        }
        std::size_t steps = 0;
        for (String* s : keys) {
            std::uint32_t i = table_detail::Home(s->hash, t);
            while (t->nodes[i].key.s != s) {
                i = table_detail::NextIndex(i, table_detail::Step(s->hash, t->size), t->size);
                ++steps;
            }
        }
        EXPECT_LT(steps, 3 * keys.size()) << drawn;
        std::vector<std::uint32_t> hashes;
        for (String* s : keys)
            hashes.push_back(s->hash);
        std::sort(hashes.begin(), hashes.end());
        const auto shared =
            static_cast<std::size_t>(hashes.end() - std::unique(hashes.begin(), hashes.end()));
        EXPECT_LT(shared, 10u) << drawn;
        CloseState(&state);
    }
}

// Past 65,536 strings the slots take 2 MB, a mapping of their own.
TEST_F(StringTest, ManyStringsStayFoundAcrossGrowth) {
    constexpr int kStrings = 70000;
    std::vector<String*> made;
    for (int i = 0; i < kStrings; ++i)
        made.push_back(Intern(state, "s" + std::to_string(i)));
    for (int i = 0; i < kStrings; ++i)
        ASSERT_EQ(Intern(state, "s" + std::to_string(i)), made[i]) << i;
    EXPECT_EQ(state.strings->StringCount(), static_cast<std::size_t>(kStrings));
    const std::size_t blocks = state.gc.blocks;
    Intern(state, std::string(130, 'x'));
    EXPECT_EQ(state.gc.blocks, blocks + StringBlocks(130));
}

// Rounds of strings made and most of them swept: the slots of those that left are taken again and
// the slots made anew, and every string kept is found at each round, once.
TEST_F(StringTest, StringsKeptStayFoundWhileOthersComeAndGo) {
    std::vector<std::pair<std::string, String*>> kept;
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 1500; ++i) {
            const std::string text = "r" + std::to_string(round) + "." + std::to_string(i);
            String* s = Intern(state, text);
            if (i % 7 == 0) {
                SetGlobal(*state.strings, s, Value::Num(i));
                kept.emplace_back(text, s);
            }
        }
        Collect();
        ASSERT_EQ(state.strings->StringCount(), kept.size()) << round;
        for (const auto& [text, s] : kept)
            ASSERT_EQ(Intern(state, text), s) << round << " " << text;
    }
    const std::size_t count = state.strings->StringCount();
    String* again = Intern(state, "r3.1");
    EXPECT_EQ(again->Text(), "r3.1");
    EXPECT_EQ(Intern(state, "r3.1"), again);
    EXPECT_EQ(state.strings->StringCount(), count + 1);
}

// Room reserved ahead of a load, with slots left by swept strings among the live ones: fewer than
// the table holds changes nothing; more places every string again, each still found once, and the
// strings that come after fill the room.
TEST_F(StringTest, ReservedRoomKeepsEveryStringFound) {
    std::vector<std::pair<std::string, String*>> kept;
    for (int i = 0; i < 3000; ++i) {
        const std::string text = "k" + std::to_string(i);
        String* s = Intern(state, text);
        if (i % 3 == 0) {
            SetGlobal(*state.strings, s, Value::Num(i));
            kept.emplace_back(text, s);
        }
    }
    Collect();
    for (const std::size_t reserved : {std::size_t{10}, kept.size(), std::size_t{50000}}) {
        ReserveStrings(state, reserved);
        ASSERT_EQ(state.strings->StringCount(), kept.size()) << reserved;
        for (const auto& [text, s] : kept)
            ASSERT_EQ(Intern(state, text), s) << reserved << " " << text;
    }
    for (int i = 0; i < 40000; ++i)
        Intern(state, "n" + std::to_string(i));
    EXPECT_EQ(state.strings->StringCount(), kept.size() + 40000);
    EXPECT_EQ(Intern(state, "n39999")->Text(), "n39999");
    EXPECT_EQ(Intern(state, kept.back().first), kept.back().second);
}

TEST_F(StringTest, TextsHashedAheadAreInternedAsTheirOneString) {
    // All hashed before any is made, so that the table grows between a text's hash and its string:
    // what a loader keeps ahead is the hash, never a slot.
    std::vector<std::string> texts{""};
    for (int i = 0; i < 3000; ++i)
        texts.push_back("t" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 40), 'x'));
    std::vector<std::uint32_t> hashes;
    for (const std::string& text : texts)
        hashes.push_back(PrefetchIntern(state, text));
    const std::size_t before = state.strings->StringCount();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        String* s = InternHashed(state, texts[i], hashes[i]);
        ASSERT_EQ(s->Text(), texts[i]);
        ASSERT_EQ(Intern(state, texts[i]), s) << texts[i];
        ASSERT_EQ(InternHashed(state, texts[i], hashes[i]), s) << texts[i];
    }
    EXPECT_LE(state.strings->StringCount() - before, texts.size());
    EXPECT_GE(state.strings->StringCount() - before, texts.size() - 1); // "" may be made already
}

TEST_F(StringTest, UserdataAreOneValuePerPointerAndTag) {
    int a = 0, b = 0;
    Userdata* u = InternUserdata(state, &a, 0);
    EXPECT_EQ(InternUserdata(state, &a, 0), u);
    EXPECT_NE(InternUserdata(state, &a, -7), u);
    EXPECT_NE(InternUserdata(state, &b, 0), u);
    EXPECT_EQ(InternUserdata(state, nullptr, 0), InternUserdata(state, nullptr, 0));
    EXPECT_EQ(u->pointer, &a);
    EXPECT_EQ(u->tag, 0);
    EXPECT_EQ(state.strings->UserdataCount(), 4u);
}

TEST_F(StringTest, GlobalsWalkLastSetFirstSkippingNil) {
    String* x = Intern(state, "x");
    String* y = Intern(state, "y");
    String* z = Intern(state, "z");
    EXPECT_FALSE(InGlobals(x));
    SetGlobal(*state.strings, x, Value::Num(1));
    SetGlobal(*state.strings, y, Value::Nil()); // joins the list though nil
    SetGlobal(*state.strings, z, Value::Num(3));
    EXPECT_EQ(Walk(), "walk: z x");
    SetGlobal(*state.strings, y, Value::Num(2));
    SetGlobal(*state.strings, x, Value::Nil());
    EXPECT_EQ(Walk(), "walk: z y");
    EXPECT_TRUE(InGlobals(x));
    EXPECT_EQ(NextGlobal(state, x), nullptr); // x was last in the list: the walk goes on from it
    SetGlobal(*state.strings, x, Value::Num(4));
    EXPECT_EQ(Walk(), "walk: z y x");
}

TEST_F(StringTest, SweepFreesUnmarkedAndUnlinksDeadNames) {
    String* keep = Intern(state, "keep");
    Intern(state, "drop");
    String* gone = Intern(state, "gone");
    String* fixed = Intern(state, "fixed");
    fixed->marked |= kFixed;
    SetGlobal(*state.strings, keep, Value::Num(1));
    SetGlobal(*state.strings, gone, Value::Num(1));
    SetGlobal(*state.strings, gone, Value::Nil());
    std::vector<std::string> freed = Collect();
    std::sort(freed.begin(), freed.end());
    EXPECT_EQ(freed, (std::vector<std::string>{"drop", "gone"}));
    EXPECT_EQ(keep->marked & kMarked, 0);
    EXPECT_EQ(Intern(state, "keep"), keep);
    EXPECT_EQ(Intern(state, "fixed"), fixed);
    EXPECT_EQ(state.strings->StringCount(), 2u);
    EXPECT_EQ(Walk(), "walk: keep");
}

TEST_F(StringTest, SweepHandsDeadAndZombieUserdata) {
    int a = 0, b = 0, c = 0;
    Userdata* kept = InternUserdata(state, &a, 0);
    InternUserdata(state, &b, 0);
    Userdata* zombie = InternUserdata(state, &c, 0);
    kept->marked |= kMarked;
    zombie->marked |= kMarked | kZombie;
    std::vector<GcObject*> left;
    SweepStrings(
        state, [](void* c, GcObject* o) { static_cast<std::vector<GcObject*>*>(c)->push_back(o); }, &left);
    EXPECT_EQ(left.size(), 2u);
    EXPECT_EQ(state.strings->UserdataCount(), 1u);
    EXPECT_EQ(kept->marked, 0);
    EXPECT_EQ(InternUserdata(state, &a, 0), kept);
    for (GcObject* o : left)
        FreeUserdata(state, static_cast<Userdata*>(o));
}

// --- lua32/testdata/tables/globals (tools/lua32/record-tables.py): setglobal, collections and
// walks replayed on our globals list.
TEST_F(StringTest, GlobalsWalkAsRecorded) {
    const std::string dir = std::string(BELV_SOURCE_DIR) + "/lua32/testdata/tables/";
    std::ifstream script(dir + "globals.lua");
    std::ifstream expected(dir + "globals.out");
    ASSERT_TRUE(script && expected);
    std::string line;
    while (std::getline(script, line) && line != "-- ops") {
    }
    std::string out;
    while (std::getline(script, line)) {
        if (line == "walk()") {
            out += Walk() + "\n";
        } else if (line == "collectgarbage()") {
            Collect();
        } else if (line.rfind("setglobal(\"", 0) == 0) {
            // setglobal("p".."1", V)
            const std::size_t a = line.find('"', 11);
            const std::size_t b = line.find('"', a + 4);
            const std::string name = line.substr(11, a - 11) + line.substr(a + 4, b - a - 4);
            const std::string value = line.substr(b + 3, line.size() - b - 4);
            SetGlobal(*state.strings, Intern(state, name),
                      value == "nil" ? Value::Nil() : Value::Num(std::stof(value)));
        } else if (!line.empty()) {
            ADD_FAILURE() << "unknown operation: " << line;
        }
    }
    std::stringstream want;
    want << expected.rdbuf();
    EXPECT_EQ(out, want.str());
}

} // namespace
} // namespace lua32
