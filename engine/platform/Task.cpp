#include "engine/platform/Task.h"

#include <iterator>

#include "engine/platform/Scheduler.h"

namespace {

// The task list is a counted singleton: every task holds a reference, the first one builds the
// list and the last one frees it. Tasks are often static objects; counting keeps the list alive
// for as long as any of them, whatever the order of static construction and destruction.
// Plain pointer and counter: constant-initialised, so usable before any dynamic initialiser.
std::list<CTask*>* gTasks = nullptr;
long gReferences = 0;

void AcquireTaskList() {
    if (gReferences++ == 0)
        gTasks = new std::list<CTask*>;
}

void ReleaseTaskList() {
    if (--gReferences == 0) {
        delete gTasks;
        gTasks = nullptr;
    }
}

// Whether `first` may stand before `second`: earlier, or equally due with at least its priority.
bool InOrder(const CTask& first, const CTask& second) {
    if (first.GetNextTime() != second.GetNextTime())
        return first.GetNextTime() < second.GetNextTime();
    return first.m_priority >= second.m_priority;
}

} // namespace

CTask* SchedulerFirstTask() {
    if (!gTasks || gTasks->empty())
        return nullptr;
    return gTasks->front();
}

CTask::CTask() {
    AcquireTaskList();
}

CTask::~CTask() {
    Stop();
    ReleaseTaskList();
}

void CTask::StartIn(double delay) {
    m_nextTime = SchedulerNow() + delay;
    m_started = false;
    m_endTime = m_duration == kForever ? kForever : m_nextTime + m_duration;
    Insert();
}

void CTask::Stop() {
    if (!m_scheduled)
        return;
    gTasks->erase(m_position);
    m_scheduled = false;
    m_started = false;
}

void CTask::Insert() {
    std::list<CTask*>& tasks = *gTasks;
    auto from = tasks.begin();
    if (m_scheduled) {
        // A task that still stands after its predecessor and before its successor keeps its
        // place. One moved earlier than its predecessor is searched for from the head, so that
        // the list stays ordered; one moved later is searched for from its successor on.
        auto successor = std::next(m_position);
        bool afterPredecessor = m_position == tasks.begin() || InOrder(**std::prev(m_position), *this);
        if (afterPredecessor && successor != tasks.end() && m_nextTime < (*successor)->m_nextTime)
            return;
        tasks.erase(m_position);
        m_scheduled = false;
        from = afterPredecessor ? successor : tasks.begin();
    }
    auto at = from;
    while (at != tasks.end()) {
        const CTask& other = **at;
        if (other.m_nextTime < m_nextTime) {
            ++at;
            continue;
        }
        // Equal times: a strictly higher priority goes first; equal ones after those already there.
        if (other.m_nextTime == m_nextTime && m_priority <= other.m_priority) {
            ++at;
            continue;
        }
        break;
    }
    m_position = tasks.insert(at, this);
    m_scheduled = true;
}
