/*
 * Turns one microsecond reading into the tick count, the multimedia time and the performance
 * counter, so that they agree with each other. The reading comes from the monotonic clock or from
 * a stored number, chosen by an atomic flag at each call. Switching the flag leaves the stored
 * number as it was.
 */
#include "host/Time.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<bool> gVirtual{false};
std::atomic<std::uint64_t> gVirtualMicros{0};
std::atomic<bool> gCounterAvailable{true};

// The origin is taken on the first call, so real time counts from that call and not from program
// start.
std::uint64_t RealMicros() {
    static const auto origin = std::chrono::steady_clock::now();
    auto d = std::chrono::steady_clock::now() - origin;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
}

} // namespace

std::uint64_t HostClockMicroseconds() {
    return gVirtual ? gVirtualMicros.load() : RealMicros();
}

void HostUseVirtualClock(bool on) {
    gVirtual = on;
}
bool HostIsVirtualClock() {
    return gVirtual;
}
void HostAdvanceClock(std::uint64_t microseconds) {
    gVirtualMicros += microseconds;
}
void HostSetVirtualClock(std::uint64_t microseconds) {
    gVirtualMicros = microseconds;
}
void HostSetPerformanceCounterAvailable(bool available) {
    gCounterAvailable = available;
}

DWORD GetTickCount() {
    // The cast keeps the low 32 bits, so the count wraps after 2^32 ms, about 49.7 days.
    return static_cast<DWORD>(HostClockMicroseconds() / 1000);
}

DWORD timeGetTime() {
    return GetTickCount();
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!gCounterAvailable || !count)
        return FALSE;
    count->QuadPart = static_cast<std::int64_t>(HostClockMicroseconds() * 10);
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!gCounterAvailable || !frequency)
        return FALSE;
    frequency->QuadPart = kPerformanceFrequency;
    return TRUE;
}

void Sleep(DWORD milliseconds) {
    if (gVirtual) {
        // Widened before multiplying: 5,000,000 ms is 5,000,000,000 microseconds, too large for 32
        // bits.
        gVirtualMicros += static_cast<std::uint64_t>(milliseconds) * 1000;
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
