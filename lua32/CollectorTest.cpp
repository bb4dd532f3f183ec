// The collector over objects made directly, with values put on the stack as roots: what it frees
// and counts, where the next collection comes, the "gc" methods' order and errors, deep chains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "lua32/Collector.h"
#include "lua32/LuaApi.h"
#include "lua32/State.h"

namespace lua32 {
namespace {

// collectgarbage(limit)'s result, where nothing in the test makes it negative.
std::size_t Freed(State& state, std::size_t limit) {
    const std::ptrdiff_t freed = CollectGarbage(state, limit);
    EXPECT_GE(freed, 0);
    return static_cast<std::size_t>(freed);
}

// A table of `nodes` nodes, listed and counted as the tables' own code makes them.
Table* MakeTable(State& state, std::uint32_t nodes) {
    Table* t = new (AllocateBytes(state, sizeof(Table))) Table();
    if (nodes) {
        t->nodes = static_cast<Node*>(AllocateBytes(state, nodes * sizeof(Node)));
        for (std::uint32_t i = 0; i < nodes; ++i)
            new (t->nodes + i) Node();
    }
    t->size = nodes;
    Link(state, t);
    return t;
}

void Put(Table* t, std::uint32_t at, const Value& key, const Value& value) {
    t->nodes[at].key = key;
    t->nodes[at].value = value;
}

// What the "gc" methods of a test saw, in order: a table's number at node 0, or -1 for nil.
std::vector<int> gSeen;
int gFailAt = -2; // the number whose method raises

void RecordGc() {
    State& s = *CurrentState();
    const Value& arg = s.stack[s.cs.lua2C];
    int id = -1;
    if (arg.IsTable() && arg.t->size > 0 && arg.t->nodes[0].value.IsNumber())
        id = static_cast<int>(arg.t->nodes[0].value.n);
    if (arg.type == Type::kUserdata)
        id = static_cast<int>(reinterpret_cast<std::uintptr_t>(arg.u->pointer));
    gSeen.push_back(id);
    if (id == gFailAt)
        Raise(s, "in gc");
}

class CollectorTest : public ::testing::Test {
protected:
    CollectorTest() : m_state(*OpenState()) {
        gSeen.clear();
        gFailAt = -2;
    }
    ~CollectorTest() override { CloseState(&m_state); }

    Table* Numbered(int id, int tag = kTagTable) {
        Table* t = MakeTable(m_state, 1);
        Put(t, 0, Value::Num(0), Value::Num(static_cast<Number>(id)));
        t->tag = tag;
        return t;
    }
    int TagWithRecorder() {
        const int tag = NewTag(m_state);
        SetTagMethod(m_state, tag, kEventGc, FunctionValue(NewCClosure(m_state, RecordGc, 0)));
        return tag;
    }
    void Root(const Value& v) { Push(m_state, v); }

    State& m_state;
};

TEST_F(CollectorTest, FreesWhatNoRootReachesAndCountsItsBlocks) {
    const std::size_t bytes0 = m_state.bytes;
    const std::size_t blocks0 = m_state.gc.blocks;
    Table* kept = MakeTable(m_state, 4);
    Table* inside = MakeTable(m_state, 0);
    Put(kept, 0, Value::Num(1), Value::Tab(inside));
    Proto* p = NewProto(m_state);
    Closure* withUpvalue = NewLuaClosure(m_state, p, 1);
    withUpvalue->upvalues[0] = Value::Tab(MakeTable(m_state, 0));
    Put(kept, 1, Value::Num(2), FunctionValue(withUpvalue));
    Root(Value::Tab(kept));

    MakeTable(m_state, 0);                        // 1 block
    MakeTable(m_state, 16);                       // 1 + 16/8 blocks
    NewLuaClosure(m_state, NewProto(m_state), 2); // 5 + 1
    NewLuaClosure(m_state, NewProto(m_state), 0); // 5 + 0
    const std::size_t keptBlocks = TableBlocks(4) + 1 + kProtoBlocks + 1 + 1;
    EXPECT_EQ(m_state.gc.blocks, blocks0 + keptBlocks + 1 + TableBlocks(16) + 6 + 5);

    EXPECT_EQ(Freed(m_state, 0), 1 + TableBlocks(16) + 6 + 5);
    EXPECT_EQ(m_state.gc.blocks, blocks0 + keptBlocks);
    EXPECT_EQ(inside->size, 0u); // still whole
    EXPECT_EQ(withUpvalue->upvalues[0].t->size, 0u);
    EXPECT_EQ(Freed(m_state, 0), 0u);

    m_state.top = m_state.stack;
    EXPECT_EQ(Freed(m_state, 0), keptBlocks);
    EXPECT_EQ(m_state.gc.blocks, blocks0);
    EXPECT_EQ(m_state.bytes, bytes0);
}

TEST_F(CollectorTest, CyclesWithoutARootAreFreed) {
    Table* a = MakeTable(m_state, 1);
    Table* b = MakeTable(m_state, 1);
    Put(a, 0, Value::Num(1), Value::Tab(b));
    Put(b, 0, Value::Num(1), Value::Tab(a));
    Closure* c = NewLuaClosure(m_state, NewProto(m_state), 1);
    c->upvalues[0] = FunctionValue(c);
    EXPECT_EQ(Freed(m_state, 0), 2 + kProtoBlocks + 1);
}

TEST_F(CollectorTest, ARootAnywhereKeepsItsObjects) {
    Table* onStack = MakeTable(m_state, 0);
    Table* inRef = MakeTable(m_state, 0);
    Table* asMethod = MakeTable(m_state, 0);
    Table* keyOfClearedSlot = MakeTable(m_state, 0);
    Table* holder = MakeTable(m_state, 1);
    Put(holder, 0, Value::Tab(keyOfClearedSlot), Value::Nil()); // a key whose value was cleared
    Root(Value::Tab(onStack));
    Root(Value::Tab(holder));
    m_state.refs.push_back(Value::Tab(inRef));
    const int tag = NewTag(m_state);
    SetTagMethod(m_state, tag, kEventIndex, Value::Tab(asMethod));
    MakeTable(m_state, 0);
    EXPECT_EQ(Freed(m_state, 0), 1u);
    for (Table* t : {onStack, inRef, asMethod, keyOfClearedSlot})
        EXPECT_EQ(t->marked & kMarked, 0); // kept, and unmarked for the next collection
}

TEST_F(CollectorTest, AChainOfAMillionTablesIsMarkedAndFreedWithoutRecursion) {
    constexpr int kLength = 1000000;
    Table* head = MakeTable(m_state, 1);
    Root(Value::Tab(head));
    Table* t = head;
    for (int i = 1; i < kLength; ++i) {
        Table* next = MakeTable(m_state, 1);
        Put(t, 0, Value::Num(1), Value::Tab(next));
        t = next;
    }
    EXPECT_EQ(Freed(m_state, 0), 0u);
    m_state.top = m_state.stack;
    EXPECT_EQ(Freed(m_state, 0), static_cast<std::size_t>(kLength));
}

// Tables of tables, their children in every slot of their nodes (keys and values, first, middle and
// last): all of them are reached, and a branch cut off is freed whole.
TEST_F(CollectorTest, TreesOfTablesAreMarkedThroughEveryKeyAndValue) {
    std::size_t made = 0;
    auto tree = [&](auto& self, int depth) -> Table* {
        Table* t = MakeTable(m_state, 5);
        ++made;
        if (depth == 0)
            return t;
        Put(t, 0, Value::Tab(self(self, depth - 1)), Value::Num(1));
        Put(t, 2, Value::Num(2), Value::Str(Intern(m_state, "leaf")));
        Put(t, 4, Value::Tab(self(self, depth - 1)), Value::Tab(self(self, depth - 1)));
        return t;
    };
    Table* root = tree(tree, 7);
    Root(Value::Tab(root));
    Root(Value::Str(Intern(m_state, "leaf")));
    EXPECT_EQ(Freed(m_state, 0), 0u);
    const std::size_t branch = (made - 1) / 3; // one of the root's three subtrees
    root->nodes[4].value = Value::Nil();
    EXPECT_EQ(Freed(m_state, 0), branch);
    m_state.top = m_state.stack;
    EXPECT_EQ(Freed(m_state, 0), made - branch + 1);
}

// The mark counts the names on the globals list it reaches; when it reaches them all none leaves,
// else the dead ones leave it before they are freed. Names of nil globals that something else
// keeps stay on the list.
TEST_F(CollectorTest, TheGlobalsListLosesExactlyItsDeadNames) {
    StringTable& strings = *m_state.strings;
    auto walk = [&] {
        std::string out;
        std::size_t names = 0;
        for (String* s = strings.FirstGlobalName(); s != StringTable::GlobalsEnd();
             s = s->nextGlobal, ++names)
            out += std::string(s->Text()) + (s->global.IsNil() ? "- " : " ");
        EXPECT_EQ(names, strings.GlobalsCount());
        return out;
    };
    std::vector<String*> names;
    for (int i = 0; i < 8; ++i) {
        names.push_back(Intern(m_state, "g" + std::to_string(i)));
        SetGlobal(strings, names.back(), Value::Num(i));
    }
    Freed(m_state, 0);
    EXPECT_EQ(walk(), "g7 g6 g5 g4 g3 g2 g1 g0 ");
    SetGlobal(strings, names[2], Value::Nil());
    SetGlobal(strings, names[5], Value::Nil());
    SetGlobal(strings, names[6], Value::Nil());
    Root(Value::Str(names[5]));
    Freed(m_state, 0);
    EXPECT_EQ(walk(), "g7 g5- g4 g3 g1 g0 ");
    SetGlobal(strings, names[2] = Intern(m_state, "g2"), Value::Num(2));
    Freed(m_state, 0);
    EXPECT_EQ(walk(), "g2 g7 g5- g4 g3 g1 g0 ");
    m_state.top = m_state.stack;
    Freed(m_state, 0);
    EXPECT_EQ(walk(), "g2 g7 g4 g3 g1 g0 ");
}

TEST_F(CollectorTest, TheNextCollectionComesWhenTheBlocksLeftHaveDoubled) {
    for (int i = 0; i < 50; ++i)
        Root(Value::Tab(MakeTable(m_state, 0)));
    CollectGarbage(m_state, 0);
    const std::size_t left = m_state.gc.blocks;
    EXPECT_EQ(m_state.gc.threshold, 2 * left);
    // garbage up to the threshold, then one check collects it all
    std::size_t made = 0;
    while (!CollectionDue(m_state.gc)) {
        MakeTable(m_state, 0);
        ++made;
    }
    EXPECT_EQ(made, left);
    CheckCollection(m_state);
    EXPECT_EQ(m_state.gc.blocks, left);
    EXPECT_EQ(m_state.gc.threshold, 2 * left);
    // collectgarbage(limit): the next one after `limit` more blocks
    EXPECT_EQ(Freed(m_state, 7), 0u);
    EXPECT_EQ(m_state.gc.threshold, left + 7);
}

// The state's first collection, when it comes by itself, leaves 8 blocks more room; an explicit one
// does not, and no later one.
TEST(CollectorFirstTest, TheFirstCollectionByItselfLeavesEightBlocksMoreRoom) {
    for (const bool asked : {false, true}) {
        State& state = *OpenState();
        for (int i = 0; i < 10; ++i)
            Push(state, Value::Tab(MakeTable(state, 0)));
        MakeTable(state, 0);
        const std::size_t left = state.gc.blocks - 1;
        if (asked)
            CollectGarbage(state, 0);
        else
            CheckCollection(state);
        EXPECT_EQ(state.gc.blocks, left);
        EXPECT_EQ(state.gc.threshold, 2 * left + (asked ? 0 : 16)) << asked;
        FullCollection(state);
        EXPECT_EQ(state.gc.threshold, 2 * left) << asked;
        CloseState(&state);
    }
}

TEST_F(CollectorTest, DeadTablesGoToTheirMethodsInTheOrderTheyWereMadeThenNils) {
    const int tag = TagWithRecorder();
    const int other = NewTag(m_state);
    SetTagMethod(m_state, kTagNil, kEventGc, FunctionValue(NewCClosure(m_state, RecordGc, 0)));
    Table* late = Numbered(1);
    Numbered(2, tag);
    Root(Value::Tab(Numbered(3, tag)));
    Numbered(4, other); // its tag has no method
    Numbered(5, tag);
    late->tag = tag; // tagged after 2 was made: still handed first
    EXPECT_EQ(Freed(m_state, 0), 4u);
    EXPECT_EQ(gSeen, (std::vector<int>{1, 2, 5, -1}));
}

void ListUserdata(void* context, GcObject* o) {
    if (o->kind == Kind::kUserdata)
        static_cast<std::vector<int>*>(context)->push_back(
            static_cast<int>(reinterpret_cast<std::uintptr_t>(static_cast<Userdata*>(o)->pointer)));
}

// Dead userdata go to their methods after the tables, in the string table's order; one alive or of
// a tag without a method goes to none.
TEST_F(CollectorTest, DeadUserdataFollowTheTablesInTheStringTablesOrder) {
    const int tag = TagWithRecorder();
    const int other = NewTag(m_state);
    auto user = [&](std::uintptr_t id, int t) {
        return InternUserdata(m_state, reinterpret_cast<void*>(id), t);
    };
    for (std::uintptr_t id = 101; id <= 140; ++id)
        user(id, tag);
    Root(Value::User(user(120, tag)));
    user(150, other);
    Numbered(1, tag);
    std::vector<int> order;
    ForEachString(m_state, ListUserdata, &order);
    std::vector<int> expected{1};
    for (int id : order)
        if (id != 120 && id != 150)
            expected.push_back(id);
    EXPECT_EQ(Freed(m_state, 0), 40u + 1u);
    EXPECT_EQ(gSeen, expected);
    // the same pointer and tag later: a new userdata, counted again
    gSeen.clear();
    user(101, tag);
    EXPECT_EQ(Freed(m_state, 0), 1u);
    EXPECT_EQ(gSeen, std::vector<int>{101});
}

void MakeThreeTables() {
    State& s = *CurrentState();
    for (int i = 0; i < 3; ++i)
        s.refs.push_back(Value::Tab(MakeTable(s, 0)));
}

// collectgarbage() gives the count before less the count after: what the methods made counts
// against what was freed, below zero when they made more.
TEST_F(CollectorTest, WhatMethodsMakeCountsAgainstTheResult) {
    const int tag = NewTag(m_state);
    SetTagMethod(m_state, tag, kEventGc, FunctionValue(NewCClosure(m_state, MakeThreeTables, 0)));
    Numbered(1, tag);
    EXPECT_EQ(CollectGarbage(m_state, 0), -2);
    Numbered(2, tag);
    MakeTable(m_state, 0);
    MakeTable(m_state, 0);
    MakeTable(m_state, 0);
    EXPECT_EQ(CollectGarbage(m_state, 0), 1);
    EXPECT_EQ(m_state.refs.size(), 6u);
}

TEST_F(CollectorTest, AKeptTableStaysWholeAndIsNeverHandedAgain) {
    const int tag = TagWithRecorder();
    Table* t = Numbered(7, tag);
    Table* inside = MakeTable(m_state, 0);
    t->nodes[0].key = Value::Tab(inside);
    EXPECT_EQ(Freed(m_state, 0), 2u); // freed in the language's books
    EXPECT_EQ(gSeen, std::vector<int>{7});
    const std::size_t blocks = m_state.gc.blocks;
    // a method kept it: whole, and counted nowhere
    Root(Value::Tab(t));
    EXPECT_EQ(Freed(m_state, 0), 0u);
    EXPECT_EQ(t->nodes[0].key.t, inside);
    EXPECT_EQ(m_state.gc.blocks, blocks);
    m_state.top = m_state.stack;
    EXPECT_EQ(Freed(m_state, 0), 0u);
    EXPECT_EQ(gSeen, std::vector<int>{7});
}

TEST_F(CollectorTest, AMethodsErrorLeavesTheCountAndTheRaisedThreshold) {
    const int tag = TagWithRecorder();
    for (int i = 0; i < 20; ++i)
        Root(Value::Tab(MakeTable(m_state, 0)));
    Root(Value::Str(Intern(m_state, "_ERRORMESSAGE"))); // the error's report reads it
    CollectGarbage(m_state, 0);
    const std::size_t left = m_state.gc.blocks;
    ASSERT_EQ(m_state.gc.threshold, 2 * left);
    Numbered(1, tag);
    Numbered(2, tag);
    Numbered(3, tag);
    MakeTable(m_state, 0);
    gFailAt = 2;
    const std::size_t before = m_state.gc.blocks;
    EXPECT_THROW(CollectGarbage(m_state, 0), ErrorUnwind);
    EXPECT_EQ(gSeen, (std::vector<int>{1, 2}));
    EXPECT_EQ(m_state.gc.blocks, before);
    EXPECT_EQ(m_state.gc.threshold, 4 * (2 * left)); // four times what it was
    EXPECT_EQ(m_state.gc.depth, 0);
    // table 3 was freed without its method; the next collections count as usual
    EXPECT_EQ(Freed(m_state, 0), 0u);
    EXPECT_EQ(gSeen, (std::vector<int>{1, 2}));
    EXPECT_EQ(m_state.gc.blocks, before);
}

// Collections inside methods while a dead table is still to hand: what only that table reaches dies
// in the language's books (3.2.2 frees it), but stays in memory, whole, until its method has run.
Table* gHeld = nullptr;
std::size_t gInsideFreed = 0;

void DropAndCollect() {
    State& s = *CurrentState();
    const Value& arg = s.stack[s.cs.lua2C];
    if (arg.t->nodes[0].value.n == 1) {
        s.refs.clear(); // the last root of gHeld
        gInsideFreed = static_cast<std::size_t>(CollectGarbage(s, 0));
        for (int i = 0; i < 100; ++i) // garbage, and a collection of it
            MakeTable(s, 5);
        CollectGarbage(s, 0);
    } else {
        // the held table and its string are whole
        ASSERT_EQ(arg.t->nodes[1].value.t, gHeld);
        EXPECT_EQ(gHeld->nodes[0].value.s->Text(), "held by a dead table");
        gSeen.push_back(2);
    }
}

TEST_F(CollectorTest, WhatOnlyADeadTableStillToHandReachesDiesInACollectionInsideAMethod) {
    const int tag = NewTag(m_state);
    SetTagMethod(m_state, tag, kEventGc, FunctionValue(NewCClosure(m_state, DropAndCollect, 0)));
    gHeld = MakeTable(m_state, 47);
    Put(gHeld, 0, Value::Num(1), Value::Str(Intern(m_state, "held by a dead table")));
    m_state.refs.push_back(Value::Tab(gHeld));
    Numbered(1, tag);
    Table* second = MakeTable(m_state, 2);
    Put(second, 0, Value::Num(0), Value::Num(2));
    Put(second, 1, Value::Num(1), Value::Tab(gHeld));
    second->tag = tag;
    EXPECT_EQ(Freed(m_state, 0), 2u + TableBlocks(47) + 1);
    EXPECT_EQ(gInsideFreed, TableBlocks(47) + 1);
    EXPECT_EQ(gSeen, std::vector<int>{2});
}

// A method that makes garbage and collects, many times, while other dead tables wait for their
// methods: the garbage is freed as it goes, not kept until the outer collection ends.
std::size_t gMostBytes = 0;

void CollectManyTimes() {
    State& s = *CurrentState();
    const Value& arg = s.stack[s.cs.lua2C];
    if (arg.t->nodes[0].value.n != 1)
        return;
    for (int round = 0; round < 500; ++round) {
        for (int i = 0; i < 100; ++i)
            MakeTable(s, 5);
        CollectGarbage(s, 0);
        gMostBytes = std::max(gMostBytes, s.bytes);
    }
}

TEST_F(CollectorTest, GarbageOfCollectionsInsideMethodsIsFreedAsItGoes) {
    const int tag = NewTag(m_state);
    SetTagMethod(m_state, tag, kEventGc, FunctionValue(NewCClosure(m_state, CollectManyTimes, 0)));
    for (int id = 1; id <= 1000; ++id)
        Numbered(id, tag);
    const std::size_t bytes = m_state.bytes;
    gMostBytes = 0;
    EXPECT_EQ(Freed(m_state, 0), 1000u);
    // 50,000 tables of 5 nodes made: 10 MB; no more than a few thousand of them in memory at once
    const std::size_t table = sizeof(Table) + 5 * sizeof(Node);
    EXPECT_LT(gMostBytes, bytes + 12000 * table);
    EXPECT_GT(gMostBytes, bytes); // the dead tables still to hand stayed
}

TEST(CollectorCloseTest, TheCloseHandsEveryTableLeftOldestFirstThenNils) {
    gSeen.clear();
    gFailAt = 3;
    State& state = *OpenState();
    const int tag = NewTag(state);
    SetTagMethod(state, tag, kEventGc, FunctionValue(NewCClosure(state, RecordGc, 0)));
    SetTagMethod(state, kTagNil, kEventGc, FunctionValue(NewCClosure(state, RecordGc, 0)));
    for (int id = 1; id <= 4; ++id) {
        Table* t = MakeTable(state, 1);
        Put(t, 0, Value::Num(0), Value::Num(static_cast<Number>(id)));
        t->tag = tag;
        if (id % 2)
            Push(state, Value::Tab(t));
    }
    CloseState(&state); // 3's method raises: the close goes on
    EXPECT_EQ(gSeen, (std::vector<int>{1, 2, 3, 4, -1}));
    gFailAt = -2;
}

// The close hands every table left, oldest first, then calls nil's method; a method that collects or
// tags its table again changes none of that.
TEST(CollectorCloseTest, MethodsThatCollectOrRetagChangeNothingOfTheClose) {
    std::string printed;
    lua_open();
    SetScriptPrintSink([&printed](const std::string& text) { printed += text; });
    EXPECT_EQ(lua_dostring("A = newtag()  B = newtag()\n"
                           "settagmethod(A, 'gc', function(t) print('A' .. t.n)  collectgarbage() end)\n"
                           "settagmethod(B, 'gc', function(t) print('B' .. t.n)  settag(t, A) end)\n"
                           "keep = {settag({n = 1}, A), settag({n = 2}, B), settag({n = 3}, A)}\n"
                           "settagmethod(tag(nil), 'gc', function() print('nil') end)\n"
                           "print('end')"),
              0);
    lua_close();
    SetScriptPrintSink({});
    EXPECT_EQ(printed, "end\nA1\nB2\nA3\nnil\n");
}

// A dead table's key is freed by the collection that hands the table, but its method may still use
// it as a global's name: the name goes by its text, and the globals list never holds the freed string
// (a later collection would read it, under the address sanitizer a use after free).
TEST(CollectorScriptTest, AMethodUsingADeadTablesKeyAsAGlobalNameSetsTheGlobalOfThatText) {
    std::string printed;
    lua_open();
    SetScriptPrintSink([&printed](const std::string& text) { printed += text; });
    EXPECT_EQ(
        lua_dostring("T = newtag()\n"
                     "settagmethod(T, 'gc', function(t) local k = next(t, nil)\n"
                     "  setglobal(k, {dead = k})  rawsetglobal(k .. 'r', {dead = k .. 'r'})\n"
                     "  print(getglobal(k).dead, rawgetglobal(k .. 'r').dead) end)\n"
                     "local i = 0  while i < 3 do settag({['kq' .. i] = 1}, T)  i = i + 1 end\n"
                     "collectgarbage()  settagmethod(T, 'gc', nil)\n"
                     "function walk() local n, v = nextvar(nil)  local s = 'walk'\n"
                     "  while n do if type(v) == 'table' and v.dead then s = s .. ' ' .. n end\n"
                     "    n, v = nextvar(n) end print(s) end\n"
                     "walk()  i = 0  while i < 300 do local x = {}  x = 's' .. i  i = i + 1 end\n"
                     "collectgarbage()  walk()  setglobal('kq' .. 1, nil)\n"
                     "collectgarbage()  collectgarbage()  walk()\n"
                     "print(getglobal('kq' .. 0).dead, getglobal('kq' .. 2).dead, getglobal('kq2r').dead)"),
        0);
    lua_close();
    SetScriptPrintSink({});
    EXPECT_EQ(printed, "kq0\tkq0r\nkq1\tkq1r\nkq2\tkq2r\n"
                       "walk kq2r kq2 kq1r kq1 kq0r kq0\n"
                       "walk kq2r kq2 kq1r kq1 kq0r kq0\n"
                       "walk kq2r kq2 kq1r kq0r kq0\n"
                       "kq0\tkq2\tkq2r\n");
}

// A dead function that a "gc" method calls sets a global by a name only the dead objects hold: the
// name is on the globals list until the next collection, which takes it off (the global's value
// goes with it, as getglobal of the text never found it).
TEST(CollectorScriptTest, AGlobalSetByANameOnlyDeadObjectsHoldLeavesAtTheNextCollection) {
    std::string printed;
    lua_open();
    SetScriptPrintSink([&printed](const std::string& text) { printed += text; });
    EXPECT_EQ(lua_dostring("T = newtag()\n"
                           "settagmethod(T, 'gc', function(t) t.f() end)\n"
                           "dostring(\"settag({f = function() zq = 1 end}, T)\")\n"
                           "collectgarbage()  settagmethod(T, 'gc', nil)\n"
                           "function walk() local n, v = nextvar(nil)  local s = 'walk'\n"
                           "  while n do if type(v) == 'number' then s = s .. ' ' .. n end\n"
                           "    n, v = nextvar(n) end print(s) end\n"
                           "walk()  print(getglobal('z' .. 'q'))  collectgarbage()  walk()\n"
                           "collectgarbage()  walk()"),
              0);
    lua_close();
    SetScriptPrintSink({});
    EXPECT_EQ(printed, "walk zq T\nnil\nwalk T\nwalk T\n");
}

// The state keeps the error method's name once interned, until the next collection: a collection
// that frees the name (nothing holds it once its global is nil) leaves the method set later under a
// new string of that text the one an error calls.
TEST(CollectorScriptTest, TheErrorMethodSetAfterItsNameWasFreedIsTheOneCalled) {
    std::string printed;
    lua_open();
    SetScriptPrintSink([&printed](const std::string& text) { printed += text; });
    EXPECT_NE(lua_dostring("setglobal('_ERR' .. 'ORMESSAGE', nil)  error('one')"), 0);
    EXPECT_EQ(lua_dostring("collectgarbage()\n"
                           "local i = 0  while i < 2000 do local s = 'pad' .. i  i = i + 1 end\n"
                           "collectgarbage()"),
              0);
    EXPECT_NE(lua_dostring("setglobal('_ERR' .. 'ORMESSAGE', function(m) print('handled ' .. m) end)\n"
                           "error('two')"),
              0);
    lua_close();
    SetScriptPrintSink({});
    EXPECT_EQ(printed, "handled two\n");
}

// --- the fixtures of lua32/testdata/gc (tools/lua32/record-gc.py): each script, as source and as
// the chunk of each compiler form, prints what the reference printed.

const std::string kGcData = std::string(BELV_SOURCE_DIR) + "/lua32/testdata/gc/";

bool ReadFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

TEST(CollectorFixtureTest, EveryScriptPrintsWhatTheReferencePrinted) {
    for (const char* name :
         {"all_tables", "counts", "rhythm", "methods", "results", "method_error", "inside_method", "nesting",
          "nested", "first", "checks", "places", "print", "text", "loads", "load_garbage", "vararg"}) {
        for (const char* form : {"", "plain", "d", "n", "dnO"}) {
            const std::string base = kGcData + name;
            const bool source = *form == 0;
            std::string script, expected;
            ASSERT_TRUE(ReadFile(source ? base + ".lua" : base + "." + form + ".luc", script))
                << name << form;
            if (source || !ReadFile(base + "." + form + ".out", expected)) {
                ASSERT_TRUE(ReadFile(base + ".out", expected)) << name;
            }
            std::string printed;
            lua_open();
            SetScriptPrintSink([&printed](const std::string& text) { printed += text; });
            lua_dobuffer(script.data(), static_cast<int>(script.size()),
                         (std::string("@") + name + ".lua").c_str());
            SetScriptPrintSink({});
            lua_close();
            EXPECT_EQ(printed, expected) << name << " " << (source ? "source" : form);
        }
    }
}

} // namespace
} // namespace lua32
