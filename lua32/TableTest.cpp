// Tables: where keys lie (so the walk order of number keys), growth, cleared keys, NaN keys and
// `next`'s errors, against orders recorded from the reference interpreter.
#include "lua32/Table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "lua32/State.h"

namespace lua32 {
namespace {

class TableTest : public ::testing::Test {
protected:
    TableTest() : state(*OpenState()) {}
    ~TableTest() override { CloseState(&state); }

    // A table made with `hint`, keys set in order (a NaN or a negative zero as given), `cleared`
    // then set to nil.
    Table* Make(std::size_t hint, const std::vector<Number>& keys, const std::vector<Number>& cleared = {}) {
        Table* t = NewTable(state, hint);
        Value v = Value::Num(1);
        for (Number k : keys)
            Set(state, t, Value::Num(k)) = v;
        for (Number k : cleared)
            Set(state, t, Value::Num(k)) = Value::Nil();
        return t;
    }

    // The keys `next` walks, as text.
    std::string Walk(const Table* t) {
        std::string out;
        Value k, key, value;
        while (Next(state, t, k, key, value)) {
            out += Text(key.n) + " ";
            k = key;
        }
        return out;
    }

    static std::string Text(Number x) {
        if (std::isnan(x))
            return "nan";
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.14g", static_cast<double>(x));
        return buf;
    }

    // Keys set and cleared at once until a rebuild for the live keys left (at most one) comes.
    void ShrinkToSmallest(Table* t) {
        for (Number k = 100; t->size != 5 && k < 200; ++k) {
            Set(state, t, Value::Num(k)) = Value::Num(1);
            Set(state, t, Value::Num(k)) = Value::Nil();
        }
        ASSERT_EQ(t->size, 5u);
    }

    State& state;
};

TEST_F(TableTest, CollidingKeysStepByTheirHash) {
    // 1..5 fill a table of 11; the new key's first node is 1, its step (h & 9) + 1
    struct Case {
        Number key;
        const char* walk;
    } cases[] = {
        {12, "1 2 3 4 5 7 9 12 "}, {23, "1 2 3 4 5 23 9 7 "},   {34, "1 2 3 4 5 34 7 9 "},
        {45, "45 1 2 3 4 5 7 9 "}, {133, "1 2 3 4 5 133 9 7 "},
    };
    for (const Case& c : cases) {
        Table* t = Make(0, {1, 2, 3, 4, 5, c.key, 7, 9});
        EXPECT_EQ(Walk(t), c.walk) << c.key;
    }
}

TEST_F(TableTest, GrowsPastTwoThirdsAndRehashesByLiveKeys) {
    // keys 1..4, `d` of them cleared, then 10 and 21: the rebuild sizes by the live keys
    const char* walks[] = {"1 2 3 4 21 10 ", "21 2 3 4 10 ", "21 3 4 10 ", "10 21 4 ", "10 21 "};
    for (int d = 0; d <= 4; ++d) {
        std::vector<Number> cleared;
        for (int i = 1; i <= d; ++i)
            cleared.push_back(static_cast<Number>(i));
        Table* t = Make(0, {1, 2, 3, 4}, cleared);
        Set(state, t, Value::Num(10)) = Value::Num(1);
        Set(state, t, Value::Num(21)) = Value::Num(1);
        EXPECT_EQ(Walk(t), walks[d]) << d;
    }
}

TEST_F(TableTest, NilSetOnAnAbsentKeyTakesANode) {
    Table* t = Make(0, {1});
    Set(state, t, Value::Num(6)) = Value::Nil();
    Set(state, t, Value::Num(2)) = Value::Num(1);
    Set(state, t, Value::Num(3)) = Value::Num(1);
    Set(state, t, Value::Num(10)) = Value::Num(1);
    EXPECT_EQ(Walk(t), "1 2 3 10 ");
    EXPECT_EQ(t->size, 11u);
}

// A table made at the smallest size has its nodes in its head's block; they move out as it grows
// and back when a rebuild shrinks it, in the same places as nodes of their own block.
TEST_F(TableTest, SmallestTablesKeepTheirNodesInTheirHead) {
    const std::size_t before = state.bytes;
    Table* t = Make(0, {1, 2, 3, 4}, {1, 2, 3});
    const auto* room = reinterpret_cast<const Node*>(t + 1);
    EXPECT_EQ(t->nodes, room);
    const std::size_t head = state.bytes - before;
    EXPECT_EQ(head, sizeof(Table) + 5 * sizeof(Node));
    Set(state, t, Value::Num(5)) = Value::Num(1); // rebuilt at 5 from nodes in the room itself
    EXPECT_EQ(t->nodes, room);
    EXPECT_EQ(Walk(t), "5 4 ");
    for (Number k = 6; k <= 12; ++k)
        Set(state, t, Value::Num(k)) = Value::Num(1);
    EXPECT_NE(t->nodes, room);
    EXPECT_EQ(state.bytes - before, head + t->size * sizeof(Node));
    for (Number k = 4; k <= 11; ++k)
        Set(state, t, Value::Num(k)) = Value::Nil();
    ShrinkToSmallest(t);
    EXPECT_EQ(t->nodes, room);
    EXPECT_EQ(state.bytes - before, head);
    EXPECT_EQ(GetNumber(t, 12).n, 1);
    EXPECT_TRUE(GetNumber(t, 4).IsNil());
    // a table made larger has no room: shrunk to 5, its nodes take a block of their own
    Table* big = Make(4, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5});
    ShrinkToSmallest(big);
    EXPECT_NE(big->nodes, reinterpret_cast<const Node*>(big + 1));
}

TEST_F(TableTest, NanKeysAreStoredAndNeverFound) {
    const Number nan = std::numeric_limits<Number>::quiet_NaN();
    Table* t = NewTable(state, 0);
    Set(state, t, Value::Num(1)) = Value::Num(1);
    Set(state, t, Value::Num(nan)) = Value::Num(1);
    Set(state, t, Value::Num(nan)) = Value::Num(2);
    Set(state, t, Value::Num(2)) = Value::Num(2);
    EXPECT_TRUE(GetNumber(t, nan).IsNil());
    EXPECT_EQ(CountKeys(t), 4u);
    Value key, value;
    ASSERT_TRUE(Next(state, t, Value(), key, value));
    EXPECT_TRUE(std::isnan(key.n));
    EXPECT_EQ(value.n, 2);
    EXPECT_THROW(Next(state, t, key, key, value), ErrorUnwind);
}

TEST_F(TableTest, NextRaisesAfterAClearedKey) {
    Table* t = Make(0, {1, 2, 3});
    Set(state, t, Value::Num(2)) = Value::Nil();
    Value key, value;
    EXPECT_THROW(Next(state, t, Value::Num(2), key, value), ErrorUnwind);
    EXPECT_THROW(Next(state, t, Value::Num(7), key, value), ErrorUnwind);
    ASSERT_TRUE(Next(state, t, Value::Num(1), key, value));
    EXPECT_EQ(key.n, 3);
}

TEST_F(TableTest, NoSizePastTheLast) {
    // the last size holds 8,772,015 keys; a table asked for more raises before it allocates
    EXPECT_THROW(NewTable(state, 9000000), ErrorUnwind);
    EXPECT_EQ(TableSizeForHint(8772015), 13158023u);
}

TEST_F(TableTest, HintSizes) {
    struct Case {
        std::size_t hint;
        std::uint32_t size;
    } cases[] = {{0, 5}, {3, 5}, {4, 11}, {7, 11}, {8, 23}, {16, 47}, {64, 97}, {65, 197}};
    for (const Case& c : cases)
        EXPECT_EQ(TableSizeForHint(c.hint), c.size) << c.hint;
}

// --- the fixtures of lua32/testdata/tables (tools/lua32/record-tables.py): their operations replayed
// on our tables must print what the reference printed.
Number ParseKey(const std::string& text) {
    if (text == "0/0")
        return std::numeric_limits<Number>::quiet_NaN();
    if (text == "1/0")
        return std::numeric_limits<Number>::infinity();
    if (text == "-1/0")
        return -std::numeric_limits<Number>::infinity();
    return static_cast<Number>(std::strtod(text.c_str(), nullptr));
}

std::string Id(const Value& v) {
    return std::to_string(static_cast<long long>(v.n));
}

// A constructor `V, ...; [K]=V, ...` (either part first, or alone) as the machine builds it: a
// table with room for every item, then each part in order, flushed by 64 list items or 32 fields,
// each flush set last first.
Table* Construct(State& state, const std::string& body) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t semi; (semi = body.find(';', from)) != std::string::npos; from = semi + 1)
        parts.push_back(body.substr(from, semi - from));
    parts.push_back(body.substr(from));
    std::vector<std::vector<std::pair<Number, Number>>> flushes;
    std::size_t items = 0;
    for (const std::string& part : parts) {
        const bool fields = part.find('[') != std::string::npos;
        std::vector<std::pair<Number, Number>> pairs;
        std::stringstream in(part);
        std::string item;
        Number index = 1;
        while (std::getline(in, item, ',')) {
            if (item.find_first_not_of(' ') == std::string::npos)
                continue;
            if (fields) {
                const std::size_t open = item.find('['), close = item.find(']'), eq = item.find('=');
                pairs.emplace_back(ParseKey(item.substr(open + 1, close - open - 1)),
                                   static_cast<Number>(std::strtod(item.c_str() + eq + 1, nullptr)));
            } else {
                pairs.emplace_back(index++, static_cast<Number>(std::strtod(item.c_str(), nullptr)));
            }
        }
        const std::size_t flush = fields ? 32 : 64;
        for (std::size_t at = 0; at < pairs.size(); at += flush)
            flushes.emplace_back(pairs.begin() + at, pairs.begin() + std::min(at + flush, pairs.size()));
        items += pairs.size();
    }
    Table* t = NewTable(state, items);
    for (const auto& f : flushes) {
        for (auto it = f.rbegin(); it != f.rend(); ++it)
            Set(state, t, Value::Num(it->first)) = Value::Num(it->second);
    }
    return t;
}

// Runs one fixture's operations; returns what it prints.
std::string Replay(State& state, std::istream& in) {
    std::string line;
    while (std::getline(in, line) && line != "-- ops") {
    }
    std::string out;
    Table* t = nullptr;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        if (line.rfind("t = {", 0) == 0) {
            t = Construct(state, line.substr(5, line.size() - 6));
        } else if (line.rfind("t[", 0) == 0) {
            const std::size_t close = line.find("] = ");
            const Number key = ParseKey(line.substr(2, close - 2));
            const std::string value = line.substr(close + 4);
            Set(state, t, Value::Num(key)) =
                value == "nil" ? Value::Nil()
                               : Value::Num(static_cast<Number>(std::strtod(value.c_str(), nullptr)));
        } else if (line == "w(t)") {
            out += "w:";
            for (std::uint32_t i = NextLive(t, 0); i < t->size; i = NextLive(t, i + 1))
                out += " " + Id(t->nodes[i].value);
            out += "\n";
        } else if (line.rfind("x(t, ", 0) == 0) {
            const Number key = ParseKey(line.substr(5, line.size() - 6));
            Value k, v;
            try {
                out += Next(state, t, Value::Num(key), k, v) ? Id(v) + "\n" : "end\n";
            } catch (const ErrorUnwind&) {
                out += "error\n";
            }
        } else {
            ADD_FAILURE() << "unknown operation: " << line;
        }
    }
    return out;
}

TEST_F(TableTest, FixturesWalkAsRecorded) {
    const char* names[] = {"cleared",
                           "collisions",
                           "constructors",
                           "growth",
                           "nan_and_edge_keys",
                           "random_small",
                           "random_small_clear",
                           "random_neg",
                           "random_neg_clear",
                           "random_frac",
                           "random_frac_clear",
                           "random_mid",
                           "random_mid_clear",
                           "random_big",
                           "random_big_clear",
                           "random_mixed",
                           "random_mixed_clear",
                           "random_long",
                           "shrink"};
    const std::string dir = std::string(BELV_SOURCE_DIR) + "/lua32/testdata/tables/";
    for (const char* name : names) {
        std::ifstream script(dir + name + ".lua");
        std::ifstream expected(dir + name + ".out");
        ASSERT_TRUE(script && expected) << name;
        std::stringstream want;
        want << expected.rdbuf();
        EXPECT_EQ(Replay(state, script), want.str()) << name;
    }
}

// A walk by `next` sees the keys in the order of the nodes.
TEST_F(TableTest, NextWalksTheNodesInOrder) {
    Table* t = Make(0, {1000.5f, 2000.5f, 3000.5f, 4000.5f, 5000.5f, 6000.5f, 7000.5f, 8000.5f, 9000.5f});
    EXPECT_EQ(Walk(t), "9000.5 7000.5 5000.5 3000.5 1000.5 8000.5 6000.5 4000.5 2000.5 ");
}

} // namespace
} // namespace lua32
