/*
 * Answers processor queries through one replaceable provider: HostCpu gives the installed one, or
 * the static real one while none is set. The real one runs the instructions on x86 builds;
 * elsewhere it reports no CPUID and zeros.
 */
#include "host/Cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define HOST_X86 1
#endif

namespace {

class CRealCpu final : public ICpuProvider {
public:
    bool HasCpuid() override {
#ifdef HOST_X86
        return true;
#else
        return false;
#endif
    }
    CpuidRegisters Cpuid(std::uint32_t leaf) override {
        CpuidRegisters r;
#ifdef HOST_X86
        __cpuid(leaf, r.eax, r.ebx, r.ecx, r.edx);
#else
        (void)leaf;
#endif
        return r;
    }
    std::uint64_t ReadTimeStampCounter() override {
#ifdef HOST_X86
        return __rdtsc();
#else
        return 0;
#endif
    }
    // Every x86-64 system runs SSE instructions.
    bool SseInstructionWorks() override {
        return HasCpuid();
    }
};

CRealCpu gReal;
// Borrowed: a provider must outlive its installation, since HostCpu dereferences it on each call.
ICpuProvider* gProvider = nullptr;

} // namespace

ICpuProvider& HostCpu() {
    return gProvider ? *gProvider : gReal;
}

void HostSetCpuProvider(ICpuProvider* provider) {
    gProvider = provider;
}
