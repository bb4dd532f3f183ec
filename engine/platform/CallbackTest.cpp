/*
 * Checks that a callback holder owns a private clone of its functor, does nothing when empty, and
 * frees what it replaces. Results show up as a call count in a Counter, and ownership as the
 * number of live counting functors.
 */
#include "engine/platform/Callback.h"

#include <gtest/gtest.h>

namespace {

struct Counter {
    int calls = 0;
};

void Increment(Counter& c) {
    c.calls += 1;
}
void AddTen(Counter& c) {
    c.calls += 10;
}

// Counts live functors, so tests see what a holder clones and frees.
class CCountingFunctor final : public CCallbackFunctor<Counter> {
public:
    static inline int live = 0;
    explicit CCountingFunctor(int step) : m_step(step) { ++live; }
    // Clone goes through this constructor, so it must count as well; otherwise the destructors
    // would take the total below zero.
    CCountingFunctor(const CCountingFunctor& other) : CCallbackFunctor<Counter>(), m_step(other.m_step) {
        ++live;
    }
    ~CCountingFunctor() override { --live; }
    std::unique_ptr<CCallbackFunctor<Counter>> Clone() const override {
        return std::make_unique<CCountingFunctor>(*this);
    }
    void Invoke(Counter& c) override { c.calls += m_step; }

private:
    int m_step;
};

TEST(CallbackTest, HolderInvokesItsOwnCloneOfTheFunctor) {
    Counter c;
    CCallback<Counter> holder;
    {
        // The original functor dies at the end of this block, so the calls below can only reach
        // the holder's clone.
        CFunctionCallback<Counter> functor(&Increment);
        holder = CCallback<Counter>(functor);
    }
    holder.Invoke(c);
    holder.Invoke(c);
    EXPECT_EQ(c.calls, 2);
}

TEST(CallbackTest, EmptyHolderDoesNothing) {
    Counter c;
    CCallback<Counter> empty;
    empty.Invoke(c);
    CCallback<Counter> fromNull(static_cast<CFunctionCallback<Counter>::Function>(nullptr));
    fromNull.Invoke(c);
    EXPECT_EQ(c.calls, 0);
    EXPECT_FALSE(empty.IsSet());
    EXPECT_FALSE(fromNull.IsSet());
}

TEST(CallbackTest, AssignmentClonesAndFreesThePreviousFunctor) {
    CCountingFunctor::live = 0;
    {
        // The temporary functor is cloned and destroyed within this statement, so each holder
        // accounts for one live functor.
        CCallback<Counter> a{CCountingFunctor(1)};
        CCallback<Counter> b{CCountingFunctor(100)};
        EXPECT_EQ(CCountingFunctor::live, 2);

        a = b;
        EXPECT_EQ(CCountingFunctor::live, 2) << "the old functor of a is freed, a clone of b's stored";
        Counter c;
        a.Invoke(c);
        b.Invoke(c);
        // Both holders now add 100; had a kept its old functor, the sum would be 101.
        EXPECT_EQ(c.calls, 200);

        CCallback<Counter> empty;
        a = empty;
        EXPECT_EQ(CCountingFunctor::live, 1);
        EXPECT_FALSE(a.IsSet());

        CCallback<Counter> copy(b);
        EXPECT_EQ(CCountingFunctor::live, 2);
    }
    EXPECT_EQ(CCountingFunctor::live, 0) << "holders free their functors";
}

TEST(CallbackTest, SelfAssignmentKeepsTheFunctor) {
    CCallback<Counter> holder(&AddTen);
    CCallback<Counter>& alias = holder;
    // Takes the early return in operator=, so the functor is not even cloned.
    holder = alias;
    Counter c;
    holder.Invoke(c);
    EXPECT_EQ(c.calls, 10);
}

} // namespace
