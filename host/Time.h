// Clocks and sleeping: GetTickCount, the performance counter, timeGetTime, Sleep.
//
// Everything reads one host clock. By default it is the monotonic clock; tests switch it to a
// virtual clock that only moves when they advance it (Sleep then advances it instead of waiting).
#pragma once

#include <cstdint>

#include "host/Win32Types.h"

DWORD GetTickCount();
DWORD timeGetTime();
// The performance counter runs at 10 MHz.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
void Sleep(DWORD milliseconds);

constexpr std::int64_t kPerformanceFrequency = 10'000'000;

// Test control of the host clock.
void HostUseVirtualClock(bool on);
bool HostIsVirtualClock();
// Moves the virtual clock forward; ignored on the real clock.
void HostAdvanceClock(std::uint64_t microseconds);
// Sets the virtual clock's absolute time, so tests can put GetTickCount near its 32-bit wrap.
void HostSetVirtualClock(std::uint64_t microseconds);
// Makes the performance counter report failure (the clock's error path).
void HostSetPerformanceCounterAvailable(bool available);
// Microseconds since the clock's origin.
std::uint64_t HostClockMicroseconds();
