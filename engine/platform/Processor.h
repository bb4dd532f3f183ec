// Processor detection: CPUID queries, the clock-speed measurement and the feature word.
//
// Everything reads the processor through host/Cpu.h's provider; tests pass or install their own.
#pragma once

#include <cstdint>

#include "host/Cpu.h"

// Bits of the feature word (EDX of CPUID leaf 1, or of leaf 0x80000001 on AMD processors).
constexpr std::uint32_t kCpuFpu = 1u << 0;
constexpr std::uint32_t kCpuTimeStampCounter = 1u << 4;
constexpr std::uint32_t kCpuConditionalMove = 1u << 15;
// MMX extensions; also set whenever SSE is.
constexpr std::uint32_t kCpuMmxExtensions = 1u << 22;
constexpr std::uint32_t kCpuMmx = 1u << 23;
constexpr std::uint32_t kCpuSse = 1u << 25;
constexpr std::uint32_t kCpuSse2 = 1u << 26;
constexpr std::uint32_t kCpu3DNow = 1u << 31;

// The feature word of a processor without CPUID or of an unknown vendor.
constexpr std::uint32_t kCpuFeaturesUnknown = 1;

enum CpuVendor : int {
    kCpuVendorOther = -1,
    kCpuVendorIntel = 0,
    kCpuVendorCyrix = 1,
    kCpuVendorAmd = 2,
};

// 1 when the processor has the CPUID instruction, else 0.
int CpuHasCpuid(ICpuProvider& cpu = HostCpu());
// The vendor string of leaf 0: "GenuineIntel", "CyrixInstead", "AuthenticAMD", else other.
int CpuGetVendor(ICpuProvider& cpu = HostCpu());
// The low 16 bits of EAX of leaf 1: stepping, model, family, type.
std::uint32_t CpuGetSignature(ICpuProvider& cpu = HostCpu());
// EDX of leaf 0x80000001 on AMD, else of leaf 1; SSE implies the MMX-extensions bit.
std::uint32_t CpuGetFeatures(ICpuProvider& cpu = HostCpu());

// Result of the speed measurement. The totals are 64-bit: the counter differences of 20 runs do
// not fit the 32 bits of old.
struct CpuSpeed {
    std::uint64_t totalCycles = 0;
    std::uint64_t totalMicroseconds = 0;
    // totalCycles / totalMicroseconds; 0 when nothing could be measured.
    std::uint32_t rawMhz = 0;
};

// Counts time-stamp-counter cycles against the performance counter: at least three runs of at
// least 1000 counts, until the last three agree within 1 MHz, at most 20 runs. All zero when the
// performance counter is missing or does not move (the virtual clock of tests).
CpuSpeed CpuMeasureSpeed(ICpuProvider& cpu = HostCpu());

// The feature word of the processor the provider describes, after the checks for processors whose
// SSE must not be used.
std::uint32_t ClassifyProcessor(ICpuProvider& cpu);

// The process-wide feature word, classified on first use from HostCpu().
std::uint32_t ProcessorFeatures();
// The same word under the name the rasterizer's routines use.
inline std::uint32_t ProcessorFeatureWord() {
    return ProcessorFeatures();
}
// Replaces the process-wide word (tests of code that chooses by it).
void OverrideProcessorFeatures(std::uint32_t features);
