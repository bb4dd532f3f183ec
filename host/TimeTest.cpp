/*
 * Checks the clock readings on a virtual clock, the performance counter's failure path, the
 * repeatable random sequence and the quoting of the command line. The clock tests set a time, read
 * it, move it on and read again, so they need no real waiting.
 */
#include <gtest/gtest.h>

#include "host/CRuntime.h"
#include "host/Process.h"
#include "host/Time.h"
#include "host/testing/HostTestSupport.h"

namespace {

TEST(Time, VirtualClockDrivesEveryReading) {
    CVirtualClockScope clock(5'000'000);
    EXPECT_EQ(GetTickCount(), 5000u);
    EXPECT_EQ(timeGetTime(), 5000u);
    LARGE_INTEGER f, c;
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    EXPECT_EQ(f.QuadPart, 10'000'000);
    ASSERT_TRUE(QueryPerformanceCounter(&c));
    EXPECT_EQ(c.QuadPart, 50'000'000);
    Sleep(250);
    EXPECT_EQ(GetTickCount(), 5250u);
    clock.AdvanceMicros(1500);
    // 5,250,000 + 1,500 microseconds is 5,251.5 ms, and the division drops the half.
    EXPECT_EQ(GetTickCount(), 5251u);
}

TEST(Time, TickCountWrapsAt32Bits) {
    CVirtualClockScope clock(0xFFFFFFFFull * 1000);
    EXPECT_EQ(GetTickCount(), 0xFFFFFFFFu);
    clock.AdvanceMs(2);
    EXPECT_EQ(GetTickCount(), 1u);
}

TEST(Time, PerformanceCounterCanBeMissing) {
    HostSetPerformanceCounterAvailable(false);
    LARGE_INTEGER f;
    EXPECT_FALSE(QueryPerformanceFrequency(&f));
    // The switch is global to the process, so it is turned back on for the tests that follow.
    HostSetPerformanceCounterAvailable(true);
    EXPECT_TRUE(QueryPerformanceFrequency(&f));
}

TEST(CRuntime, RandIsTheFifteenBitGenerator) {
    HostSrand(1);
    // The first numbers of seed 1.
    EXPECT_EQ(HostRand(), 41);
    EXPECT_EQ(HostRand(), 18467);
    EXPECT_EQ(HostRand(), 6334);
    HostSrand(1);
    EXPECT_EQ(HostRand(), 41);
    for (int i = 0; i < 1000; ++i) {
        int r = HostRand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, HOST_RAND_MAX);
    }
}

TEST(Process, CommandLineQuotesArgumentsWithBlanks) {
    const char* argv[] = {"/opt/My Games/belvarenne", "Global.scp", ""};
    HostSetCommandLine(3, argv);
    // The blank in the path and the empty last argument both call for quotes; the plain name gets
    // none.
    EXPECT_STREQ(GetCommandLineA(), "\"/opt/My Games/belvarenne\" Global.scp \"\"");
}

} // namespace
