// The task scheduler: the main loop, stepping through the time-ordered task list without sleeping.
#pragma once

#include <cstdint>

#include "engine/platform/Task.h"

// Advances the scheduler time to the clock and runs every task that is due (strictly before now).
void SchedulerStep();
// Steps while any task is scheduled. A second call (while or after running) returns at once.
void SchedulerRun();
// Scheduler time of the current step in seconds: clock minus the start of SchedulerRun; 0 before
// the first step.
double SchedulerNow();

// Tasks run only when their category mask shares a bit with this one (all ones).
constexpr std::uint32_t kSchedulerCategoryMask = 0xFFFFFFFFu;

// For tests: forgets that the loop ran, its start time and the current time. Tasks stay as they are.
void SchedulerReset();
