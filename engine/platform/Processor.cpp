/*
 * Turns CPUID answers into one feature word and measures the clock speed from two counters.
 * ClassifyProcessor finds the vendor, reads the feature leaf that belongs to it and, for Intel,
 * clears SSE bits when a check fails; ProcessorFeatures keeps the result for the whole process.
 * The speed measurement is independent of that: CpuMeasureSpeed repeats short runs, each spinning
 * on the performance counter at raised thread priority, until three results in a row agree.
 */
#include "engine/platform/Processor.h"

#include <cstdlib>
#include <cstring>

#include "host/Process.h"
#include "host/Time.h"

namespace {

constexpr std::uint32_t kLeafVendor = 0;
constexpr std::uint32_t kLeafFeatures = 1;
constexpr std::uint32_t kLeafAmdFeatures = 0x80000001u;

// The processor whose SSE is not used: family 6, model 7, stepping below 2, and no extended model
// or family (a later processor can show the same low bits).
constexpr std::uint32_t kEarlySseSignatureMask = 0x0FFF0FF0u;
// 0x671 and 0x1671 both mask to 0x670, as the type bits lie outside the mask, while 0x10671 keeps
// its extended model bit and does not match.
constexpr std::uint32_t kEarlySseSignature = 0x670u;
constexpr std::uint32_t kEarlySseLastBadStepping = 1;

// Performance-counter counts of the settling spin and of one measured run.
constexpr std::uint64_t kSettleCounts = 50;
constexpr std::uint64_t kRunCounts = 1000;
constexpr int kMinRuns = 3;
constexpr int kMaxRuns = 20;
// Results within this of three times their mean (1 MHz each) end the measurement.
constexpr std::int64_t kAgreement = 3;
// Reads after which a performance counter that has not advanced is taken for a stopped one.
// Far more than the real counter ever needs for 1000 counts.
constexpr int kMaxSpinReads = 200'000;

// A flag of its own, because 0 can be a valid feature word, for instance one set by
// OverrideProcessorFeatures.
bool gFeaturesKnown = false;
std::uint32_t gFeatures = 0;

bool ReadCounter(std::uint64_t& value) {
    LARGE_INTEGER count;
    if (!QueryPerformanceCounter(&count))
        return false;
    value = static_cast<std::uint64_t>(count.QuadPart);
    return true;
}

// Reads the performance counter, and the time-stamp counter after each read, until the former has
// advanced `counts` beyond `from`. False when it does not within kMaxSpinReads reads.
bool SpinUntil(ICpuProvider& cpu, std::uint64_t from, std::uint64_t counts, std::uint64_t& counter,
               std::uint64_t& cycles) {
    for (int i = 0; i < kMaxSpinReads; ++i) {
        if (!ReadCounter(counter))
            return false;
        // Read right after the performance counter, so the two values handed back belong to nearly
        // the same moment.
        cycles = cpu.ReadTimeStampCounter();
        if (counter - from >= counts)
            return true;
    }
    return false;
}

// One run: cycles and microseconds, both zero on failure.
bool MeasureRun(ICpuProvider& cpu, std::uint64_t frequency, std::uint64_t& cycles,
                std::uint64_t& microseconds) {
    std::uint64_t t0 = 0;
    if (!ReadCounter(t0))
        return false;
    // A pseudo handle, which needs no closing.
    HANDLE thread = GetCurrentThread();
    int priority = GetThreadPriority(thread);
    // Raised only when the old priority is known, since it has to be put back afterwards. Fewer
    // interruptions keep the paired counter reads close together.
    bool raised =
        priority != THREAD_PRIORITY_ERROR_RETURN && SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);

    std::uint64_t c0 = 0, c1 = 0, t1 = 0;
    // The first spin stores its end in t0, where the measured run then begins. Passing t0 twice
    // works because SpinUntil takes its starting point by value.
    bool ok = SpinUntil(cpu, t0, kSettleCounts, t0, c0) && SpinUntil(cpu, t0, kRunCounts, t1, c1);

    // Comes before the failure return, so a failed spin does not leave the thread at raised
    // priority.
    if (raised)
        SetThreadPriority(thread, priority);
    if (!ok)
        return false;
    cycles = c1 - c0;
    // Multiplies first to keep the fraction: 1000 counts at 10 MHz give 1000 * 1,000,000 /
    // 10,000,000 = 100 microseconds.
    microseconds = (t1 - t0) * 1'000'000u / frequency;
    return true;
}

std::uint64_t Distance(std::uint64_t a, std::uint64_t b) {
    return a > b ? a - b : b - a;
}

} // namespace

int CpuHasCpuid(ICpuProvider& cpu) {
    return cpu.HasCpuid() ? 1 : 0;
}

int CpuGetVendor(ICpuProvider& cpu) {
    if (!cpu.HasCpuid())
        return kCpuVendorOther;
    CpuidRegisters r = cpu.Cpuid(kLeafVendor);
    char vendor[13];
    // The string lies in EBX, EDX, ECX order: "Genu", "ineI", "ntel".
    std::memcpy(vendor + 0, &r.ebx, 4);
    std::memcpy(vendor + 4, &r.edx, 4);
    std::memcpy(vendor + 8, &r.ecx, 4);
    vendor[12] = 0;
    if (std::strcmp(vendor, "GenuineIntel") == 0)
        return kCpuVendorIntel;
    if (std::strcmp(vendor, "CyrixInstead") == 0)
        return kCpuVendorCyrix;
    if (std::strcmp(vendor, "AuthenticAMD") == 0)
        return kCpuVendorAmd;
    return kCpuVendorOther;
}

// Does not ask HasCpuid itself, so the caller must know that CPUID exists. The same holds for
// CpuGetFeatures.
std::uint32_t CpuGetSignature(ICpuProvider& cpu) {
    return cpu.Cpuid(kLeafFeatures).eax & 0xFFFFu;
}

std::uint32_t CpuGetFeatures(ICpuProvider& cpu) {
    std::uint32_t leaf = CpuGetVendor(cpu) == kCpuVendorAmd ? kLeafAmdFeatures : kLeafFeatures;
    std::uint32_t features = cpu.Cpuid(leaf).edx;
    if (features & kCpuSse)
        features |= kCpuMmxExtensions;
    return features;
}

CpuSpeed CpuMeasureSpeed(ICpuProvider& cpu) {
    CpuSpeed result;
    LARGE_INTEGER frequency;
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0)
        return result;
    const std::uint64_t f = static_cast<std::uint64_t>(frequency.QuadPart);

    std::uint64_t f1 = 0, f2 = 0, f3 = 0;
    std::uint64_t totalCycles = 0, totalMicroseconds = 0;
    for (int runs = 1;; ++runs) {
        f3 = f2;
        f2 = f1;
        std::uint64_t cycles = 0, microseconds = 0;
        // One failed run discards the totals of the runs before it.
        if (!MeasureRun(cpu, f, cycles, microseconds))
            return CpuSpeed{};
        totalCycles += cycles;
        totalMicroseconds += microseconds;
        if (microseconds % f > f / 2)
            ++microseconds;
        // Rounded to the nearest whole MHz, an exact half going down: 250 cycles in 100
        // microseconds give 2, 251 give 3.
        f1 = 0;
        if (microseconds != 0)
            f1 = cycles / microseconds + (cycles % microseconds > microseconds / 2 ? 1 : 0);

        if (runs >= kMaxRuns)
            break;
        if (runs < kMinRuns)
            continue;
        // Comparing three times each result with the sum avoids a rounded mean. 2000, 2001 and
        // 2002 sum to 6003 and differ by at most 3, so they agree; 2000, 2000 and 2003 differ by 6
        // and call for another run.
        std::uint64_t sum = f1 + f2 + f3;
        if (Distance(3 * f1, sum) <= kAgreement && Distance(3 * f2, sum) <= kAgreement &&
            Distance(3 * f3, sum) <= kAgreement)
            break;
    }
    result.totalCycles = totalCycles;
    result.totalMicroseconds = totalMicroseconds;
    // Uses the totals of all runs, not just the last three, and cuts off the fraction.
    if (totalMicroseconds != 0) {
        std::uint64_t mhz = totalCycles / totalMicroseconds;
        result.rawMhz = mhz > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(mhz);
    }
    return result;
}

std::uint32_t ClassifyProcessor(ICpuProvider& cpu) {
    if (!CpuHasCpuid(cpu))
        return kCpuFeaturesUnknown;
    switch (CpuGetVendor(cpu)) {
    case kCpuVendorIntel: {
        std::uint32_t features = CpuGetFeatures(cpu);
        if ((features & kCpuMmx) && (features & kCpuSse)) {
            // Reads the whole of EAX, because CpuGetSignature would cut off the extended model and
            // family that the mask tests.
            std::uint32_t eax = cpu.Cpuid(kLeafFeatures).eax;
            bool earlySse = (eax & kEarlySseSignatureMask) == kEarlySseSignature &&
                            (eax & 0xFu) <= kEarlySseLastBadStepping;
            // The signature alone settles these processors; the SSE instruction is tried only on
            // the others.
            if (earlySse)
                features &= ~(kCpuSse | kCpuMmxExtensions);
            else if (!cpu.SseInstructionWorks())
                features &= ~(kCpuSse2 | kCpuSse | kCpuMmxExtensions);
        }
        return features;
    }
    case kCpuVendorCyrix:
    case kCpuVendorAmd:
        return CpuGetFeatures(cpu);
    default:
        return kCpuFeaturesUnknown;
    }
}

std::uint32_t ProcessorFeatures() {
    if (!gFeaturesKnown) {
        gFeatures = ClassifyProcessor(HostCpu());
        gFeaturesKnown = true;
    }
    return gFeatures;
}

void OverrideProcessorFeatures(std::uint32_t features) {
    gFeatures = features;
    gFeaturesKnown = true;
}
