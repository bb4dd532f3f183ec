// A task of the scheduler: times in seconds of scheduler time and three callbacks.
#pragma once

#include <cfloat>
#include <cstdint>
#include <list>

#include "engine/platform/Callback.h"

class CTask {
public:
    // Means "endless" as a duration and as an end time.
    static constexpr double kForever = DBL_MAX;

    CTask();
    // Stops the task; its callbacks go with it.
    ~CTask();
    CTask(const CTask&) = delete;
    CTask& operator=(const CTask&) = delete;

    void Start() { StartIn(0.0); }
    // Comes due `delay` seconds after the scheduler's current time; the start callback runs again.
    void StartIn(double delay);
    // Leaves the list; a task that is not scheduled is not touched.
    void Stop();
    // (Re)places the task in the list by its next time.
    void Insert();

    bool IsScheduled() const { return m_scheduled; }
    bool IsStarted() const { return m_started; }
    double GetEndTime() const { return m_endTime; }
    double GetNextTime() const { return m_nextTime; }
    // Scheduler time of the last start, tick or end.
    double GetLastRunTime() const { return m_lastRunTime; }

    // Set by the owner before starting the task.
    double m_duration = kForever;
    // Minimum distance between two ticks; 0 ticks at every step.
    double m_period = 0.0;
    CCallback<CTask> m_startCallback;
    CCallback<CTask> m_tickCallback;
    CCallback<CTask> m_endCallback;
    std::uint32_t m_userWord = 0;
    // The task runs only while this shares a bit with the scheduler's mask.
    std::uint32_t m_categoryMask = 0xFFFFFFFFu;
    // Orders tasks with equal next time: higher first.
    std::int32_t m_priority = 0;

private:
    friend void SchedulerStep();

    double m_endTime = kForever;
    double m_nextTime = 0.0;
    double m_lastRunTime = 0.0;
    std::list<CTask*>::iterator m_position;
    bool m_scheduled = false;
    bool m_started = false;
};

// The first task of the list (the one due soonest); null when none is scheduled.
CTask* SchedulerFirstTask();
