/*
 * Checks that killing a periodic timer from another thread waits for the running callback and lets
 * no further one start, using atomic flags to hold that callback open until the kill is due.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "host/Time.h"
#include "host/WinMM.h"
#include "host/testing/HostTestSupport.h"

namespace {

struct CInFlight {
    std::atomic<int> calls{0};
    std::atomic<bool> entered{false};
    std::atomic<bool> killStarted{false};
    std::atomic<bool> done{false};
};

void SlowCallback(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* state = reinterpret_cast<CInFlight*>(user);
    ++state->calls;
    state->entered = true;
    while (!state->killStarted)
        std::this_thread::yield();
    // Still busy after the kill has begun: a kill that did not wait would return first.
    for (int i = 0; i < 2000; ++i)
        std::this_thread::yield();
    state->done = true;
}

TEST(TimerThreads, KillWaitsForTheCallbackInFlightAndNoneStartsAfterIt) {
    CVirtualClockScope clock;
    CInFlight state;
    UINT id = timeSetEvent(10, 0, &SlowCallback, reinterpret_cast<DWORD_PTR>(&state), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    // The advance returns only when the due callbacks have run, so it needs its own thread while
    // this one kills the timer.
    std::thread pump([] { HostAdvanceClockAndTimers(50'000); });
    while (!state.entered)
        std::this_thread::yield();
    state.killStarted = true;
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    EXPECT_TRUE(state.done);
    pump.join();
    // 50 ms hold five periods, but the kill came during the first.
    EXPECT_EQ(state.calls.load(), 1);
    HostAdvanceClockAndTimers(50'000);
    EXPECT_EQ(state.calls.load(), 1);
    EXPECT_EQ(HostActiveTimerCount(), 0u);
}

} // namespace
