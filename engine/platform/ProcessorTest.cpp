/*
 * Tests processor detection and the speed measurement on a fake processor whose CPUID answers, SSE
 * result and counter steps are plain fields. A table takes ClassifyProcessor through vendors,
 * signatures and feature leaves, and separate tests cover the vendor strings and the process-wide
 * word. In the speed tests a read of the fake time-stamp counter also moves the virtual clock that
 * drives the performance counter. The two therefore advance in a set ratio and the expected speeds
 * are exact.
 */
#include "engine/platform/Processor.h"

#include <gtest/gtest.h>

#include "engine/platform/testing/CpuTestSupport.h"
#include "host/testing/HostTestSupport.h"

namespace {

constexpr std::uint32_t kBasic = kCpuFpu | kCpuTimeStampCounter | kCpuConditionalMove | kCpuMmx;
constexpr std::uint32_t kWithSse = kBasic | kCpuSse | kCpuSse2;

// One table row: what the fake processor answers and the feature word that must come out. The two
// EDX values differ in the AMD and Cyrix rows, so reading the wrong leaf gives a wrong word.
struct ClassifyCase {
    const char* what;
    bool hasCpuid;
    const char* vendor;
    std::uint32_t leaf1Eax;
    std::uint32_t leaf1Edx;
    std::uint32_t extendedEdx;
    // False in the AMD and Cyrix rows although SSE is expected there, which shows that the
    // instruction test does not affect them.
    bool sseWorks;
    std::uint32_t expected;
};

class ClassifyProcessorTest : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyProcessorTest, Classifies) {
    const ClassifyCase& c = GetParam();
    CFakeCpu cpu;
    cpu.hasCpuid = c.hasCpuid;
    cpu.vendor = c.vendor;
    cpu.leaf1Eax = c.leaf1Eax;
    cpu.leaf1Edx = c.leaf1Edx;
    cpu.extendedEdx = c.extendedEdx;
    cpu.sseWorks = c.sseWorks;
    EXPECT_EQ(ClassifyProcessor(cpu), c.expected) << c.what;
}

// The two ways of losing SSE can be told apart by the SSE2 bit: a signature match leaves it set, a
// faulting instruction clears it. The row for 0x100671 expects it cleared, which proves that the
// extended family led past the signature check to the instruction test.
INSTANTIATE_TEST_SUITE_P(
    Table, ClassifyProcessorTest,
    ::testing::Values(
        ClassifyCase{"no CPUID", false, "GenuineIntel", 0x672, kWithSse, 0, true, kCpuFeaturesUnknown},
        ClassifyCase{"unknown vendor", true, "SomeVendorXY", 0x672, kWithSse, 0, true, kCpuFeaturesUnknown},
        ClassifyCase{"Intel without SSE", true, "GenuineIntel", 0x543, kBasic, 0, true, kBasic},
        ClassifyCase{"Intel 0x671: SSE not used", true, "GenuineIntel", 0x671, kWithSse, 0, true,
                     kBasic | kCpuSse2},
        ClassifyCase{"Intel 0x670: SSE not used", true, "GenuineIntel", 0x670, kWithSse, 0, true,
                     kBasic | kCpuSse2},
        ClassifyCase{"Intel 0x672: the instruction test passes", true, "GenuineIntel", 0x672, kWithSse, 0,
                     true, kWithSse | kCpuMmxExtensions},
        ClassifyCase{"Intel 0x672: the instruction faults", true, "GenuineIntel", 0x672, kWithSse, 0, false,
                     kBasic},
        ClassifyCase{"Intel, type bits do not matter", true, "GenuineIntel", 0x1671, kWithSse, 0, true,
                     kBasic | kCpuSse2},
        ClassifyCase{"Intel 0x671 with an extended model is a later processor", true, "GenuineIntel", 0x10671,
                     kWithSse, 0, true, kWithSse | kCpuMmxExtensions},
        ClassifyCase{"Intel 0x671 with an extended family is a later processor", true, "GenuineIntel",
                     0x100671, kWithSse, 0, false, kBasic},
        ClassifyCase{"Intel with SSE but no MMX: no checks", true, "GenuineIntel", 0x671, kWithSse & ~kCpuMmx,
                     0, false, (kWithSse & ~kCpuMmx) | kCpuMmxExtensions},
        ClassifyCase{"AMD reads the extended leaf", true, "AuthenticAMD", 0x580, kBasic,
                     kBasic | kCpu3DNow | kCpuMmxExtensions, false, kBasic | kCpu3DNow | kCpuMmxExtensions},
        ClassifyCase{"AMD: SSE implies the MMX extensions, no checks", true, "AuthenticAMD", 0x671, 0,
                     kBasic | kCpuSse, false, kBasic | kCpuSse | kCpuMmxExtensions},
        ClassifyCase{"Cyrix reads leaf 1 unchanged", true, "CyrixInstead", 0x671, kWithSse, kCpu3DNow, false,
                     kWithSse | kCpuMmxExtensions}));

TEST(ProcessorTest, VendorAndSignature) {
    CFakeCpu cpu;
    // "GenuineIntex" differs from Intel's string in the last letter only, so a comparison that
    // left out the end of the last register would fail.
    struct {
        const char* vendor;
        int expected;
    } vendors[] = {{"GenuineIntel", kCpuVendorIntel},
                   {"CyrixInstead", kCpuVendorCyrix},
                   {"AuthenticAMD", kCpuVendorAmd},
                   {"GenuineIntex", kCpuVendorOther},
                   {"", kCpuVendorOther}};
    for (const auto& v : vendors) {
        cpu.vendor = v.vendor;
        EXPECT_EQ(CpuGetVendor(cpu), v.expected) << v.vendor;
    }
    // The extended model, the 3 above the low 16 bits, must be dropped.
    cpu.leaf1Eax = 0x000306A9;
    EXPECT_EQ(CpuGetSignature(cpu), 0x06A9u) << "only the low 16 bits";
    cpu.hasCpuid = false;
    EXPECT_EQ(CpuHasCpuid(cpu), 0);
    EXPECT_EQ(CpuGetVendor(cpu), kCpuVendorOther);
}

TEST(ProcessorTest, ProcessWideWordCanBeReplaced) {
    std::uint32_t real = ProcessorFeatures();
    EXPECT_EQ(ProcessorFeatures(), real) << "computed once";
    OverrideProcessorFeatures(kCpuFpu | kCpuMmx);
    EXPECT_EQ(ProcessorFeatures(), kCpuFpu | kCpuMmx);
    // Puts the real word back, because the replacement would otherwise stay in force for later
    // tests in this process.
    OverrideProcessorFeatures(real);
}

// The speed measurement against the virtual clock: the fake counter's reads move the clock.
class MeasureSpeedTest : public ::testing::Test {
protected:
    CVirtualClockScope m_clock{1'000'000};
    CFakeCpu m_cpu;
};

TEST_F(MeasureSpeedTest, SteadyCounterGivesItsFrequencyInThreeRuns) {
    // 2000 cycles for each microsecond of clock are 2000 MHz.
    m_cpu.cyclesPerRead = 2000;
    m_cpu.microsPerRead = 1;
    CpuSpeed speed = CpuMeasureSpeed(m_cpu);
    EXPECT_EQ(speed.rawMhz, 2000u);
    // Identical results agree as soon as the minimum of three runs is reached. Each run lasts 100
    // microseconds, and 300 * 2000 gives the 600,000 cycles below.
    EXPECT_EQ(speed.totalMicroseconds, 300u) << "three runs of 1000 counts at 10 MHz";
    EXPECT_EQ(speed.totalCycles, 600'000u);
}

TEST_F(MeasureSpeedTest, LargeCounterValuesDoNotWrap) {
    // Both counters far beyond 32 bits: the old arithmetic on their low 32 bits went wrong here.
    HostSetVirtualClock(987'654'321'000'000ull);
    // Starts 50,007 cycles below a multiple of 2^32. The settling spin takes about 15,000 cycles
    // and the measured run 300,000, so the low 32 bits wrap inside the first run.
    m_cpu.timeStampCounter = 0xFFFFFFFFull * 7 - 50'000;
    m_cpu.cyclesPerRead = 3000;
    m_cpu.microsPerRead = 1;
    EXPECT_EQ(CpuMeasureSpeed(m_cpu).rawMhz, 3000u);
}

TEST_F(MeasureSpeedTest, StopsAfterTwentyRunsWhenResultsNeverSettle) {
    m_cpu.cyclesPerRead = 2000;
    m_cpu.microsPerRead = 1;
    CpuMeasureSpeed(m_cpu);
    // The steady counter is known to need three runs, so a third of its reads is the cost of one.
    const std::uint64_t readsPerRun = m_cpu.reads / 3;

    CFakeCpu drifting;
    drifting.cyclesPerRead = 1000;
    // The growing step makes each run faster than the one before by more than the agreement limit,
    // so only the cap of 20 runs ends the loop.
    drifting.cyclesGrowth = 10;
    drifting.microsPerRead = 1;
    CpuSpeed speed = CpuMeasureSpeed(drifting);
    EXPECT_EQ(drifting.reads, 20 * readsPerRun);
    // 20 runs of 100 microseconds each.
    EXPECT_EQ(speed.totalMicroseconds, 2000u);
    EXPECT_GT(speed.rawMhz, 1000u);
}

TEST_F(MeasureSpeedTest, StoppedCountersEndTheMeasurementWithZero) {
    // Neither counter moves: the spin gives up.
    EXPECT_EQ(CpuMeasureSpeed(m_cpu).rawMhz, 0u);
    // A time-stamp counter that does not move: no division by zero, speed 0.
    m_cpu.microsPerRead = 1;
    // Time passes but no cycles do, so each run gives 0 MHz and three zeros agree.
    CpuSpeed still = CpuMeasureSpeed(m_cpu);
    EXPECT_EQ(still.rawMhz, 0u);
    EXPECT_EQ(still.totalCycles, 0u);
    // No performance counter at all.
    HostSetPerformanceCounterAvailable(false);
    // Lets the time-stamp counter move again, so only the missing performance counter can explain
    // the zeros.
    m_cpu.cyclesPerRead = 2000;
    CpuSpeed none = CpuMeasureSpeed(m_cpu);
    // The switch is not part of the fixture, so it is set back by hand for later tests.
    HostSetPerformanceCounterAvailable(true);
    EXPECT_EQ(none.rawMhz, 0u);
    EXPECT_EQ(none.totalMicroseconds, 0u);
}

} // namespace
