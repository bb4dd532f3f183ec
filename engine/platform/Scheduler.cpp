#include "engine/platform/Scheduler.h"

#include <algorithm>

#include "engine/platform/Win32Clock.h"

namespace {

// Clock value when SchedulerRun began.
double gStartTime = 0.0;
double gNow = 0.0;
bool gRunning = false;

} // namespace

double SchedulerNow() {
    return gNow;
}

void SchedulerStep() {
    gNow = static_cast<double>(GetWin32Clock().GetSeconds() - gStartTime);
    while (CTask* first = SchedulerFirstTask()) {
        CTask& task = *first;
        if (!(gNow > task.m_nextTime))
            return;
        if ((task.m_categoryMask & kSchedulerCategoryMask) == 0) {
            // A masked task waits at the current time. Its end, even one already past, comes on
            // the first due step once it is unmasked; placing it before now would spin here.
            task.m_nextTime = gNow;
            task.Insert();
            continue;
        }
        if (!task.m_started) {
            task.m_started = true;
            task.m_startCallback.Invoke(task);
            task.m_lastRunTime = gNow;
        }
        if (gNow >= task.m_endTime) {
            task.Stop();
            task.m_endCallback.Invoke(task);
            task.m_lastRunTime = gNow;
            continue;
        }
        if (task.m_scheduled) {
            task.m_nextTime = gNow;
            task.m_tickCallback.Invoke(task);
            if (task.m_scheduled) {
                task.m_lastRunTime = task.m_nextTime;
                task.m_nextTime = std::min(gNow + task.m_period, task.m_endTime);
                task.Insert();
            }
        }
    }
}

void SchedulerRun() {
    if (gRunning)
        return;
    gRunning = true;
    gStartTime = static_cast<double>(GetWin32Clock().GetSeconds());
    while (SchedulerFirstTask())
        SchedulerStep();
}

void SchedulerReset() {
    gStartTime = 0.0;
    gNow = 0.0;
    gRunning = false;
}
