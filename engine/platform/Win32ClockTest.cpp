/*
 * Checks which counter the clock chooses and that its seconds follow that counter, with a fake
 * processor for chosen speeds and the host's virtual clock for chosen times. Tests that use the
 * fake set its fields before building the clock, since the constructor measures the speed.
 * Readings are compared as differences, except where the fake counter is set outright.
 */
#include "engine/platform/Win32Clock.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/display/Exception.h"
#include "engine/platform/Processor.h"
#include "engine/platform/testing/CpuTestSupport.h"
#include "host/testing/HostTestSupport.h"

namespace {

class Win32ClockTest : public ::testing::Test {
protected:
    // The switch outlives a test, so it is put back here even when one fails.
    void TearDown() override { HostSetPerformanceCounterAvailable(true); }
    CFakeCpu m_cpu;
};

TEST_F(Win32ClockTest, WithoutTimeStampCounterReadsThePerformanceCounter) {
    CVirtualClockScope clock(2'000'000);
    m_cpu.hasCpuid = false;
    CWin32Clock c(&m_cpu);
    EXPECT_FALSE(c.UsesTimeStampCounter());
    EXPECT_DOUBLE_EQ(c.GetFrequency(), 10'000'000.0);
    long double before = c.GetSeconds();
    clock.AdvanceMs(1500);
    // At 10,000,000 counts per second, 1500 ms are 15,000,000 counts, hence 1.5.
    EXPECT_DOUBLE_EQ(static_cast<double>(c.GetSeconds() - before), 1.5);
}

TEST_F(Win32ClockTest, TimeStampCounterAtTheMeasuredSpeed) {
    m_cpu.leaf1Edx = kCpuTimeStampCounter;
    // 2000 cycles per microsecond measure as 2000 MHz, hence the 2e9 below.
    m_cpu.cyclesPerRead = 2000;
    m_cpu.microsPerRead = 1;
    auto clock = std::make_unique<CVirtualClockScope>();
    CWin32Clock c(&m_cpu);
    EXPECT_TRUE(c.UsesTimeStampCounter());
    EXPECT_DOUBLE_EQ(c.GetFrequency(), 2e9);
    // On the virtual clock the counter would keep its own time: the clock follows the virtual one.
    long double before = c.GetSeconds();
    clock->AdvanceMs(250);
    EXPECT_DOUBLE_EQ(static_cast<double>(c.GetSeconds() - before), 0.25);

    // Without the virtual clock the time-stamp counter is read again. A step of 0 keeps the read
    // from moving it, so 3e9 / 2e9 gives 1.5.
    clock.reset();
    m_cpu.cyclesPerRead = 0;
    m_cpu.timeStampCounter = 3'000'000'000ull;
    EXPECT_DOUBLE_EQ(static_cast<double>(c.GetSeconds()), 1.5);
}

TEST_F(Win32ClockTest, RealProcessorOnTheVirtualClockFallsBackToThePerformanceCounter) {
    // The performance counter stands still, so the speed cannot be measured; the measurement
    // must end and leave a clock that follows the virtual time.
    CVirtualClockScope clock;
    CWin32Clock c(&HostCpu());
    EXPECT_FALSE(c.UsesTimeStampCounter());
    long double before = c.GetSeconds();
    clock.AdvanceMs(40);
    EXPECT_NEAR(static_cast<double>(c.GetSeconds() - before), 0.04, 1e-12);
}

TEST_F(Win32ClockTest, NoUsableCounterThrows) {
    CVirtualClockScope clock;
    HostSetPerformanceCounterAvailable(false);
    // Even with the feature bit set there is no performance counter to measure the speed against,
    // so both passes must throw.
    for (bool timeStampCounter : {false, true}) {
        m_cpu.leaf1Edx = timeStampCounter ? kCpuTimeStampCounter : 0;
        m_cpu.cyclesPerRead = 2000;
        m_cpu.microsPerRead = 1;
        try {
            CWin32Clock c(&m_cpu);
            ADD_FAILURE() << "no exception, time-stamp counter " << timeStampCounter;
        } catch (const Vendral::CException& e) {
            EXPECT_STREQ(e.what(), "Win32 clock initialization failed.");
        }
    }
}

} // namespace
