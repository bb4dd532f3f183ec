// A processor for tests: CPUID answers set field by field, and a time-stamp counter that moves the
// host's virtual clock as it is read, so that the speed measurement sees a chosen frequency.
#pragma once

#include <cstdint>
#include <string>

#include "host/Cpu.h"

class CFakeCpu final : public ICpuProvider {
public:
    bool hasCpuid = true;
    // Twelve characters: EBX, EDX, ECX of leaf 0.
    std::string vendor = "GenuineIntel";
    std::uint32_t leaf1Eax = 0;
    std::uint32_t leaf1Edx = 0;
    std::uint32_t extendedEdx = 0;
    bool sseWorks = true;

    // Each read of the time-stamp counter advances it by cyclesPerRead (plus cyclesGrowth for each
    // earlier read) and the virtual clock by microsPerRead.
    std::uint64_t timeStampCounter = 0;
    std::uint64_t cyclesPerRead = 0;
    std::uint64_t cyclesGrowth = 0;
    std::uint64_t microsPerRead = 0;
    std::uint64_t reads = 0;

    bool HasCpuid() override { return hasCpuid; }
    CpuidRegisters Cpuid(std::uint32_t leaf) override;
    std::uint64_t ReadTimeStampCounter() override;
    bool SseInstructionWorks() override { return sseWorks; }
};

// Installs a provider for the scope's life (HostSetCpuProvider), then restores the real one.
class CCpuProviderScope {
public:
    explicit CCpuProviderScope(ICpuProvider& cpu) { HostSetCpuProvider(&cpu); }
    ~CCpuProviderScope() { HostSetCpuProvider(nullptr); }
    CCpuProviderScope(const CCpuProviderScope&) = delete;
    CCpuProviderScope& operator=(const CCpuProviderScope&) = delete;
};
