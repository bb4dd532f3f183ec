// A page's own clock: the milliseconds since its previous update.
#pragma once

#include <cstdint>

// The time since the previous update, 0 on the first (`lastTime` -1, as a page starts it); `lastTime`
// takes `timeMs`.
inline std::int32_t StepPageClock(std::int32_t& lastTime, std::int32_t timeMs) {
    const std::int32_t step = lastTime == -1 ? 0 : timeMs - lastTime;
    lastTime = timeMs;
    return step;
}
