/*
 * Steps the scheduler under a virtual clock and compares the order in which tasks ran. The
 * callbacks append the task's name to a shared list, so the course of a test reads as one row of
 * strings. Most of the control lies in StepAt, which sets the clock and makes a single step;
 * without SchedulerRun the start time stays 0 and scheduler time equals clock time. The
 * scheduler's state outlives a test, so the fixture resets it before and after, while tasks leave
 * the list when they are destroyed.
 */
#include "engine/platform/Scheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/testing/HostTestSupport.h"

namespace {

using ::testing::ElementsAre;

// Tasks record what runs, by name kept in their user word.
std::vector<std::string> gRuns;
// Indexed by a task's user word, which must therefore be 0 to 3.
const char* const kNames[] = {"A", "B", "C", "D"};

void RecordStart(CTask& t) {
    gRuns.push_back(std::string("start ") + kNames[t.m_userWord]);
}
void RecordTick(CTask& t) {
    gRuns.push_back(kNames[t.m_userWord]);
}
void RecordEnd(CTask& t) {
    gRuns.push_back(std::string("end ") + kNames[t.m_userWord]);
}

class SchedulerTest : public ::testing::Test {
protected:
    void SetUp() override {
        gRuns.clear();
        SchedulerReset();
    }
    void TearDown() override { SchedulerReset(); }

    // The scheduler's time follows the clock (no SchedulerRun: the start time stays 0).
    static void StepAt(double seconds) {
        // Adding 0.5 rounds to the nearest microsecond. A product such as 3.000001 * 1,000,000 may
        // land just below the whole number, and cutting it off would lose the very microsecond a
        // test depends on.
        HostSetVirtualClock(static_cast<std::uint64_t>(seconds * 1'000'000.0 + 0.5));
        SchedulerStep();
    }

    // Without the flag the start and end callbacks stay unset, so gRuns shows ticks only.
    static void Prepare(CTask& task, std::uint32_t name, bool withStartAndEnd = false) {
        task.m_userWord = name;
        task.m_tickCallback = CCallback<CTask>(&RecordTick);
        if (withStartAndEnd) {
            task.m_startCallback = CCallback<CTask>(&RecordStart);
            task.m_endCallback = CCallback<CTask>(&RecordEnd);
        }
    }

    CVirtualClockScope m_clock{0};
};

TEST_F(SchedulerTest, DueTasksRunInOrderOfNextTimeThenPriority) {
    // With no task in the list this step only sets scheduler time to 1.0, the base from which
    // StartIn counts.
    StepAt(1.0);
    CTask a, b, c, d;
    Prepare(a, 0);
    Prepare(b, 1);
    Prepare(c, 2);
    Prepare(d, 3);
    c.StartIn(0.2);
    a.StartIn(0.1);
    b.m_priority = 0;
    b.StartIn(0.1);
    d.m_priority = 5;
    d.StartIn(0.1);
    StepAt(2.0);
    // d outranks a and b at the same time; a and b, of equal priority, keep their order.
    EXPECT_THAT(gRuns, ElementsAre("D", "A", "B", "C"));
}

TEST_F(SchedulerTest, TaskRunsOnlyOnceTheTimeIsStrictlyPastItsNextTime) {
    StepAt(3.0);
    CTask a;
    Prepare(a, 0);
    a.Start();
    StepAt(3.0);
    EXPECT_TRUE(gRuns.empty()) << "a step at the start time itself does not run it";
    // One microsecond, the smallest step of the virtual clock, is enough to make the task due.
    StepAt(3.000001);
    EXPECT_THAT(gRuns, ElementsAre("A"));
    // Period 0: due again at the next step whose time is later, not again in the same step.
    StepAt(3.000001);
    EXPECT_EQ(gRuns.size(), 1u);
    StepAt(3.000002);
    EXPECT_EQ(gRuns.size(), 2u);
}

TEST_F(SchedulerTest, TaskWithDurationAndPeriodStartsTicksAndEndsOnce) {
    StepAt(10.0);
    CTask a;
    Prepare(a, 0, true);
    a.m_duration = 2.0;
    a.m_period = 0.5;
    a.Start();
    EXPECT_DOUBLE_EQ(a.GetEndTime(), 12.0);

    std::vector<double> tickTimes;
    for (int i = 1; i < 30; ++i) {
        std::size_t before = gRuns.size();
        StepAt(10.0 + 0.1 * i);
        // Looks at the last entry because the first due step adds two, the start and then the
        // tick.
        if (gRuns.size() > before && gRuns.back() == "A")
            tickTimes.push_back(a.GetLastRunTime());
    }
    ASSERT_GE(gRuns.size(), 3u);
    EXPECT_EQ(gRuns.front(), "start A");
    EXPECT_EQ(gRuns[1], "A") << "the first due step starts the task and ticks it";
    EXPECT_EQ(std::count(gRuns.begin(), gRuns.end(), "end A"), 1);
    EXPECT_EQ(gRuns.back(), "end A");
    for (std::size_t i = 1; i < tickTimes.size(); ++i)
        EXPECT_GE(tickTimes[i] - tickTimes[i - 1], 0.5 - 1e-9);
    // Steps of 0.1 s and the strict comparison put the ticks 0.5 or 0.6 s apart from 10.1 on, so
    // the fourth comes by 11.9. The due time after it would lie past 12.0 and is cut to that,
    // where the task ends instead of ticking.
    EXPECT_EQ(tickTimes.size(), 4u);
    EXPECT_GE(a.GetLastRunTime(), 12.0);
    EXPECT_FALSE(a.IsScheduled());
}

TEST_F(SchedulerTest, EndlessTaskNeverEnds) {
    StepAt(1.0);
    CTask a;
    Prepare(a, 0, true);
    a.Start();
    // With period 0 the task ticks once per step however far the clock jumps, here an hour at a
    // time.
    for (int i = 1; i <= 1000; ++i)
        StepAt(1.0 + i * 3600.0);
    EXPECT_EQ(std::count(gRuns.begin(), gRuns.end(), "A"), 1000);
    EXPECT_EQ(std::count(gRuns.begin(), gRuns.end(), "end A"), 0);
    EXPECT_TRUE(a.IsScheduled());
}

// SchedulerStep looks at the scheduled flag again after the tick, so a task that stopped itself is
// not put back in the list.
void StopSelf(CTask& t) {
    RecordTick(t);
    t.Stop();
}

TEST_F(SchedulerTest, StopFromItsOwnTickIsNotUndone) {
    StepAt(1.0);
    CTask a;
    a.m_tickCallback = CCallback<CTask>(&StopSelf);
    a.Start();
    StepAt(2.0);
    StepAt(3.0);
    EXPECT_THAT(gRuns, ElementsAre("A"));
    EXPECT_FALSE(a.IsScheduled());
    EXPECT_FALSE(a.IsStarted());
}

// Set by the test before the first step and cleared at its end, since it points to a local task.
CTask* gOther = nullptr;
void StartOther(CTask& t) {
    RecordTick(t);
    gOther->Start();
}

// Two endless tasks of period 0 alternate: each goes behind the other after its tick.
TEST_F(SchedulerTest, TaskStartedFromATickRunsAtTheNextStepAndTheyAlternate) {
    StepAt(1.0);
    CTask a, b;
    a.m_userWord = 0;
    a.m_tickCallback = CCallback<CTask>(&StartOther);
    a.m_duration = 0.5;
    Prepare(b, 1);
    b.m_duration = 0.5;
    gOther = &b;
    a.Start();
    // The tick starts b at the current time, 1.1, which is not strictly past, so b has to wait for
    // the next step.
    StepAt(1.1);
    EXPECT_THAT(gRuns, ElementsAre("A"));
    StepAt(1.2);
    EXPECT_THAT(gRuns, ElementsAre("A", "B", "A"));
    StepAt(1.3);
    EXPECT_THAT(gRuns, ElementsAre("A", "B", "A", "B", "A"));
    gOther = nullptr;
}

TEST_F(SchedulerTest, MovingATaskEarlierKeepsTheListOrdered) {
    StepAt(1.0);
    CTask a, b, c;
    Prepare(a, 0);
    Prepare(b, 1);
    Prepare(c, 2);
    a.StartIn(1.0);
    b.StartIn(2.0);
    c.StartIn(3.0);
    // The last task moved before all others, the middle one before its predecessor.
    c.StartIn(0.5);
    b.StartIn(0.7);
    // The due times are now 1.5 for c, 1.7 for b and 2.0 for a.
    ASSERT_EQ(SchedulerFirstTask(), &c);
    StepAt(1.8);
    EXPECT_THAT(gRuns, ElementsAre("C", "B"));
    StepAt(2.2);
    // After their ticks at 1.8, c and b are due again at 1.8, still ahead of a at 2.0.
    EXPECT_THAT(gRuns, ElementsAre("C", "B", "C", "B", "A"));
}

TEST_F(SchedulerTest, RestartingWithALaterTimeMovesTheTaskBack) {
    StepAt(1.0);
    CTask a, b;
    Prepare(a, 0);
    Prepare(b, 1);
    a.StartIn(1.0);
    b.StartIn(2.0);
    // Moves a from 2.0 to 4.0, behind b at 3.0.
    a.StartIn(3.0);
    StepAt(3.5);
    EXPECT_THAT(gRuns, ElementsAre("B"));
    StepAt(4.5);
    EXPECT_THAT(gRuns, ElementsAre("B", "B", "A"));
}

TEST_F(SchedulerTest, DestroyedTaskLeavesTheList) {
    StepAt(1.0);
    CTask a;
    Prepare(a, 0);
    {
        CTask b;
        Prepare(b, 1);
        // Started before a at the same time, so b stands first in the list when its scope ends. If
        // the destructor left it there, the next step would follow a dangling pointer.
        b.Start();
        a.Start();
    }
    StepAt(2.0);
    EXPECT_THAT(gRuns, ElementsAre("A"));
}

TEST_F(SchedulerTest, MaskedTaskWaitsWithoutSpinningAndEndsOnceUnmasked) {
    StepAt(1.0);
    CTask a, b;
    Prepare(a, 0, true);
    Prepare(b, 1);
    // Shares no bit with kSchedulerCategoryMask, so the task is held back.
    a.m_categoryMask = 0;
    a.m_duration = 0.5;
    a.Start();
    b.StartIn(0.1);
    StepAt(2.0);
    StepAt(3.0);
    // The masked task moves to the current time in each step, which is not strictly past, so the
    // step goes on to b and finishes.
    EXPECT_THAT(gRuns, ElementsAre("B", "B"));
    a.m_categoryMask = 1;
    StepAt(4.0);
    // The end time of 1.5 is long gone at 4.0, so a gets its start and end callbacks in one step
    // with no tick between them.
    EXPECT_THAT(gRuns, ElementsAre("B", "B", "start A", "end A", "B"));
}

// SchedulerRun: the loop ends when no task is left; times are counted from its start.
void AdvanceAndRecord(CTask& t) {
    RecordTick(t);
    // Nothing else moves the virtual clock inside SchedulerRun, so without this the loop would
    // spin forever.
    HostAdvanceClock(250'000);
}

TEST_F(SchedulerTest, RunLoopsUntilTheListIsEmpty) {
    // Starting at 50 s shows that scheduler time counts from the start of the run and not from
    // clock zero.
    HostSetVirtualClock(50'000'000);
    CTask a;
    a.m_userWord = 0;
    a.m_tickCallback = CCallback<CTask>(&AdvanceAndRecord);
    a.m_endCallback = CCallback<CTask>(&RecordEnd);
    a.m_duration = 1.0;
    // Before the loop, scheduler time is 0; the frozen clock needs an overdue task to start.
    a.StartIn(-0.001);
    SchedulerRun();
    // Ticks come at 0, 0.25, 0.5 and 0.75. The step at 1.0 finds the duration used up and ends the
    // task, which empties the list and the loop with it.
    EXPECT_THAT(gRuns, ElementsAre("A", "A", "A", "A", "end A"));
    EXPECT_DOUBLE_EQ(a.GetLastRunTime(), 1.0);
    EXPECT_DOUBLE_EQ(SchedulerNow(), 1.0);

    // A second run returns at once, even with a task waiting.
    a.Start();
    SchedulerRun();
    EXPECT_EQ(gRuns.size(), 5u);
    a.Stop();
}

TEST_F(SchedulerTest, RunWithNoTaskReturnsAtOnce) {
    // Even an empty run counts as having run, so without the fixture's resets the next
    // SchedulerRun in the process would return at once.
    SchedulerRun();
    EXPECT_EQ(SchedulerFirstTask(), nullptr);
}

} // namespace
