/*
 * Picks one of two hardware counters once, at construction, and turns its count into seconds. The
 * time-stamp counter is preferred when its speed can be measured; the performance counter's
 * frequency is stored first because it serves both as the fallback and for readings under the
 * virtual clock. A reading is the raw count divided by the frequency of the counter it came from.
 */
#include "engine/platform/Win32Clock.h"

#include <cstdint>

#include "engine/display/Exception.h"
#include "engine/platform/Processor.h"
#include "host/Time.h"

namespace {

constexpr const char* kClockFailed = "Win32 clock initialization failed.";
constexpr double kHertzPerMegahertz = 1'000'000.0;

} // namespace

CWin32Clock::CWin32Clock(ICpuProvider* cpu) : m_cpu(cpu) {
    LARGE_INTEGER frequency;
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0)
        m_counterFrequency = static_cast<double>(frequency.QuadPart);

    if (CpuHasCpuid(Cpu()) && (CpuGetFeatures(Cpu()) & kCpuTimeStampCounter)) {
        // A speed of 0 (no performance counter to measure against, or one that does not move)
        // gives the counter no usable frequency: the performance counter is then used alone.
        CpuSpeed speed = CpuMeasureSpeed(Cpu());
        if (speed.rawMhz != 0) {
            m_usesTimeStampCounter = true;
            m_frequency = speed.rawMhz * kHertzPerMegahertz;
            return;
        }
    }
    if (m_counterFrequency <= 0.0)
        throw Vendral::CException(kClockFailed);
    m_frequency = m_counterFrequency;
}

ICpuProvider& CWin32Clock::Cpu() const {
    return m_cpu ? *m_cpu : HostCpu();
}

long double CWin32Clock::GetSeconds() const {
    if (m_usesTimeStampCounter && !(HostIsVirtualClock() && m_counterFrequency > 0.0))
        return static_cast<long double>(Cpu().ReadTimeStampCounter()) / m_frequency;
    LARGE_INTEGER count;
    if (!QueryPerformanceCounter(&count))
        return 0.0L;
    // Divides by m_counterFrequency, not m_frequency: the latter holds the processor speed when a
    // time-stamp clock reads here under virtual time.
    return static_cast<long double>(static_cast<std::uint64_t>(count.QuadPart)) / m_counterFrequency;
}

CWin32Clock& GetWin32Clock() {
    static CWin32Clock clock;
    return clock;
}
