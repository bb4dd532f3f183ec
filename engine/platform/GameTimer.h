// The game's pausable millisecond timer; pauses nest.
#pragma once

#include <cstdint>

class CGameTimer {
public:
    CGameTimer() { Reset(); }

    // Game time 0 is now; no pause.
    void Reset();
    void Pause();
    // Ends one pause; the outermost one moves the start by the paused span. Unmatched: nothing.
    void Resume();
    // Milliseconds since the start minus the paused spans, frozen while paused; wraps with the tick
    // count (unsigned 32-bit arithmetic).
    std::uint32_t GetTime() const;

private:
    std::uint32_t m_start = 0;
    std::uint32_t m_pauseStart = 0;
    std::int32_t m_pauseDepth = 0;
};
