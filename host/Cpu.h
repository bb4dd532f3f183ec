// The processor's CPUID and time-stamp counter, behind a provider that tests replace.
#pragma once

#include <cstdint>
#include <memory>

struct CpuidRegisters {
    std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

class ICpuProvider {
public:
    virtual ~ICpuProvider() = default;
    // Whether the CPUID instruction exists (bit 21 of EFLAGS toggles).
    virtual bool HasCpuid() = 0;
    virtual CpuidRegisters Cpuid(std::uint32_t leaf) = 0;
    virtual std::uint64_t ReadTimeStampCounter() = 0;
    // Executes one SSE register move; false when the processor faults on it.
    virtual bool SseInstructionWorks() = 0;
};

// The real processor on x86, none elsewhere.
ICpuProvider& HostCpu();
// Replaces the provider; null restores the real one. The caller keeps ownership.
void HostSetCpuProvider(ICpuProvider* provider);
