// Tables: where keys lie (so the walk order of number keys), growth, cleared keys, NaN keys and
// `next`'s errors, against orders recorded from the reference interpreter.
#include "lua32/Table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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

TEST_F(TableTest, NextGoesOnAfterAClearedKey) {
    Table* t = Make(0, {1, 2, 3});
    Set(state, t, Value::Num(2)) = Value::Nil();
    Value key, value;
    ASSERT_TRUE(Next(state, t, Value::Num(2), key, value));
    EXPECT_EQ(key.n, 3);
    EXPECT_THROW(Next(state, t, Value::Num(7), key, value), ErrorUnwind);
}

TEST_F(TableTest, HintSizes) {
    struct Case {
        std::size_t hint;
        std::uint32_t size;
    } cases[] = {{0, 5}, {3, 5}, {4, 11}, {7, 11}, {8, 23}, {16, 47}, {64, 97}, {65, 197}};
    for (const Case& c : cases)
        EXPECT_EQ(TableSizeForHint(c.hint), c.size) << c.hint;
}

} // namespace
} // namespace lua32
