// The high-resolution clock in seconds that the scheduler reads.
#pragma once

#include "host/Cpu.h"

class CWin32Clock {
public:
    // Counts time-stamp-counter cycles at the measured speed when the processor has that counter
    // and the speed can be measured, else reads the performance counter. Throws
    // Vendral::CException "Win32 clock initialization failed." when neither can be used.
    // Without a provider the clock reads HostCpu() at each use.
    explicit CWin32Clock(ICpuProvider* cpu = nullptr);

    // The counter in seconds; only differences mean something. While the host's virtual clock is
    // on, the performance counter is read: the time-stamp counter keeps real time.
    long double GetSeconds() const;

    bool UsesTimeStampCounter() const { return m_usesTimeStampCounter; }
    // Counts per second of the counter in use.
    double GetFrequency() const { return m_frequency; }

private:
    ICpuProvider& Cpu() const;

    ICpuProvider* m_cpu;
    bool m_usesTimeStampCounter = false;
    double m_frequency = 0.0;
    // Of the performance counter; 0 when it is missing.
    double m_counterFrequency = 0.0;
};

// The process-wide clock, built on first use.
CWin32Clock& GetWin32Clock();
