/*
 * Keeps game time as the tick count minus a start tick, which moves forward by the length of each
 * finished outermost pause, so no paused total is needed.
 */
#include "engine/platform/GameTimer.h"

#include "host/Time.h"

void CGameTimer::Reset() {
    m_pauseDepth = 0;
    m_pauseStart = 0;
    m_start = GetTickCount();
}

void CGameTimer::Pause() {
    if (m_pauseDepth == 0)
        m_pauseStart = GetTickCount();
    ++m_pauseDepth;
}

void CGameTimer::Resume() {
    if (m_pauseDepth == 0)
        return;
    if (--m_pauseDepth == 0)
        m_start += GetTickCount() - m_pauseStart;
}

std::uint32_t CGameTimer::GetTime() const {
    std::uint32_t now = m_pauseDepth != 0 ? m_pauseStart : GetTickCount();
    return now - m_start;
}
