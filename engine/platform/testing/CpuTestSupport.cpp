/*
 * Answers CPUID from the fake's fields and moves its counter and the virtual clock together on
 * each read, so the cycles per microsecond are the test's choice.
 */
#include "engine/platform/testing/CpuTestSupport.h"

#include <cstring>

#include "host/Time.h"

CpuidRegisters CFakeCpu::Cpuid(std::uint32_t leaf) {
    CpuidRegisters r;
    if (!hasCpuid)
        return r;
    switch (leaf) {
    case 0: {
        char text[12] = {};
        std::memcpy(text, vendor.data(), vendor.size() < 12 ? vendor.size() : 12);
        std::memcpy(&r.ebx, text + 0, 4);
        std::memcpy(&r.edx, text + 4, 4);
        std::memcpy(&r.ecx, text + 8, 4);
        r.eax = 1;
        break;
    }
    case 1:
        r.eax = leaf1Eax;
        r.edx = leaf1Edx;
        break;
    case 0x80000001u:
        r.edx = extendedEdx;
        break;
    default:
        break;
    }
    return r;
}

std::uint64_t CFakeCpu::ReadTimeStampCounter() {
    // With cyclesPerRead 100 and cyclesGrowth 10, the first reads add 100, 110 and 120, because
    // reads is raised only afterwards.
    timeStampCounter += cyclesPerRead + cyclesGrowth * reads;
    ++reads;
    HostAdvanceClock(microsPerRead);
    return timeStampCounter;
}
