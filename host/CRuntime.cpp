#include "host/CRuntime.h"

#include <atomic>
#include <cstdint>

namespace {
// The runtime keeps one state per thread; the game draws numbers on the main thread only.
thread_local std::uint32_t gState = 1;
} // namespace

void HostSrand(unsigned int seed) {
    gState = seed;
}

int HostRand() {
    gState = gState * 214013u + 2531011u;
    return static_cast<int>((gState >> 16) & 0x7FFF);
}
