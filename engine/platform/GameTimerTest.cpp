/*
 * Runs the timer on a virtual clock that moves only when a test advances it, so the expected
 * milliseconds are exact.
 */
#include "engine/platform/GameTimer.h"

#include <gtest/gtest.h>

#include "host/testing/HostTestSupport.h"

namespace {

TEST(GameTimerTest, CountsFromResetAndFreezesWhilePaused) {
    // Starts at 5 s rather than 0, so a timer returning the raw tick count would fail.
    CVirtualClockScope clock(5'000'000);
    CGameTimer timer;
    clock.AdvanceMs(120);
    EXPECT_EQ(timer.GetTime(), 120u);
    timer.Pause();
    clock.AdvanceMs(1000);
    EXPECT_EQ(timer.GetTime(), 120u);
    EXPECT_EQ(timer.GetTime(), 120u);
    timer.Resume();
    EXPECT_EQ(timer.GetTime(), 120u) << "continues from the value it had at the pause";
    clock.AdvanceMs(30);
    EXPECT_EQ(timer.GetTime(), 150u);
    timer.Reset();
    EXPECT_EQ(timer.GetTime(), 0u);
}

TEST(GameTimerTest, PausesNestAndUnmatchedResumeDoesNothing) {
    CVirtualClockScope clock;
    CGameTimer timer;
    // If this took the depth to -1, GetTime would see a pause and stay frozen.
    timer.Resume();
    clock.AdvanceMs(100);
    EXPECT_EQ(timer.GetTime(), 100u);

    timer.Pause();
    clock.AdvanceMs(50);
    timer.Pause();
    clock.AdvanceMs(50);
    timer.Resume();
    clock.AdvanceMs(50);
    EXPECT_EQ(timer.GetTime(), 100u) << "one resume of two pauses leaves it frozen";
    timer.Resume();
    EXPECT_EQ(timer.GetTime(), 100u) << "the whole paused span is left out";
    clock.AdvanceMs(10);
    EXPECT_EQ(timer.GetTime(), 110u);
    timer.Resume();
    EXPECT_EQ(timer.GetTime(), 110u);

    timer.Pause();
    timer.Reset();
    clock.AdvanceMs(10);
    EXPECT_EQ(timer.GetTime(), 10u) << "reset ends every pause";
}

TEST(GameTimerTest, RunsAcrossTheWrapOfTheTickCount) {
    // 300 ms before GetTickCount wraps to 0.
    CVirtualClockScope clock((0x1'0000'0000ull - 300) * 1000);
    CGameTimer timer;
    clock.AdvanceMs(200);
    timer.Pause();
    clock.AdvanceMs(400);
    timer.Resume();
    clock.AdvanceMs(500);
    // The wrap falls 100 ms into the pause. Resume moves the start by 400 ms, itself past the
    // wrap, and the unsigned difference leaves 200 + 500.
    EXPECT_EQ(timer.GetTime(), 700u);
}

} // namespace
