/*
 * Implements Win32-style events, threads and critical sections on the C++ thread library. Events
 * and threads share one kind of object, kept by shared pointer in a locked registry and found by
 * handle, so a single wait function serves both. Each call looks its object up under the registry
 * lock, then works under the object's own lock. A new thread runs detached and signals its object
 * with the result when its start routine returns. Critical sections stay outside the registry and
 * wrap a recursive mutex.
 */
#include "host/Threads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "host/Process.h"
#include "host/Time.h"

struct HostCriticalSection {
    std::recursive_mutex lock;
};

namespace {

// An event or a thread: something a HANDLE names and WaitForSingleObject waits on.
struct CKernelObject {
    // Guards `signalled` and `exitCode`, which waiters and signallers touch from different
    // threads.
    std::mutex lock;
    std::condition_variable changed;
    bool signalled = false;
    // Threads keep this default, so a finished thread satisfies every later wait.
    bool manualReset = true;
    bool isThread = false;
    DWORD exitCode = STILL_ACTIVE;
};

std::mutex gRegistryLock;

std::unordered_map<HANDLE, std::shared_ptr<CKernelObject>>& Registry() {
    // Allocated once and never destroyed, so a detached thread still running at exit can look up
    // handles.
    static auto* registry = new std::unordered_map<HANDLE, std::shared_ptr<CKernelObject>>();
    return *registry;
}

HANDLE Register(const std::shared_ptr<CKernelObject>& object) {
    // The object's address is the handle: it is unique among open handles because the registry
    // keeps the object alive.
    HANDLE handle = reinterpret_cast<HANDLE>(object.get());
    std::lock_guard<std::mutex> guard(gRegistryLock);
    Registry()[handle] = object;
    return handle;
}

// Returns a shared reference, so the object outlives a CloseHandle made by another thread during a
// wait.
std::shared_ptr<CKernelObject> Find(HANDLE handle) {
    std::lock_guard<std::mutex> guard(gRegistryLock);
    auto it = Registry().find(handle);
    return it == Registry().end() ? nullptr : it->second;
}

bool IsPseudoHandle(HANDLE handle) {
    return handle == GetCurrentThread();
}

std::atomic<DWORD> gNextThreadId{1};
thread_local DWORD tThreadId = 0;

} // namespace

HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, LPCSTR) {
    auto event = std::make_shared<CKernelObject>();
    event->manualReset = manualReset != FALSE;
    event->signalled = initialState != FALSE;
    return Register(event);
}

BOOL SetEvent(HANDLE handle) {
    auto event = Find(handle);
    if (!event || event->isThread)
        return FALSE;
    {
        std::lock_guard<std::mutex> guard(event->lock);
        event->signalled = true;
    }
    // Wakes every waiter, but each rechecks `signalled` under the lock, so an auto-reset event
    // lets just one through per signal.
    event->changed.notify_all();
    return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
    auto event = Find(handle);
    if (!event || event->isThread)
        return FALSE;
    std::lock_guard<std::mutex> guard(event->lock);
    event->signalled = false;
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    auto object = Find(handle);
    if (!object)
        return WAIT_FAILED;
    std::unique_lock<std::mutex> guard(object->lock);
    auto ready = [&] { return object->signalled; };
    if (milliseconds == INFINITE) {
        object->changed.wait(guard, ready);
    } else if (!ready()) {
        if (milliseconds == 0)
            return WAIT_TIMEOUT;
        if (HostIsVirtualClock()) {
            guard.unlock();
            // The clock counts microseconds. Widening first matters: 5,000,000 ms becomes
            // 5,000,000,000, which does not fit in 32 bits. The object is unlocked meanwhile, so
            // another thread may signal it, hence the second check.
            HostAdvanceClock(static_cast<std::uint64_t>(milliseconds) * 1000);
            guard.lock();
            if (!ready())
                return WAIT_TIMEOUT;
        } else if (!object->changed.wait_for(guard, std::chrono::milliseconds(milliseconds), ready)) {
            return WAIT_TIMEOUT;
        }
    }
    if (!object->manualReset)
        object->signalled = false;
    return WAIT_OBJECT_0;
}

BOOL CloseHandle(HANDLE handle) {
    if (IsPseudoHandle(handle))
        return TRUE;
    std::lock_guard<std::mutex> guard(gRegistryLock);
    return Registry().erase(handle) ? TRUE : FALSE;
}

HANDLE CreateThread(void*, std::size_t, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD creationFlags,
                    LPDWORD threadId) {
    if (!start || creationFlags != 0)
        return nullptr;
    auto thread = std::make_shared<CKernelObject>();
    thread->isThread = true;
    // Drawn before the thread starts, so the id handed to the caller is the one the thread sees as
    // its own.
    DWORD id = gNextThreadId++;
    HANDLE handle = Register(thread);
    if (threadId)
        *threadId = id;
    // The captured reference keeps the object alive until the thread ends, even if its handle is
    // closed first.
    std::thread([thread, start, parameter, id] {
        tThreadId = id;
        DWORD result = start(parameter);
        {
            // Result and signal change under one lock, so whoever sees the thread signalled also
            // reads its final exit code.
            std::lock_guard<std::mutex> guard(thread->lock);
            thread->exitCode = result;
            thread->signalled = true;
        }
        thread->changed.notify_all();
    }).detach();
    return handle;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
    auto thread = Find(handle);
    if (!thread || !thread->isThread || !exitCode)
        return FALSE;
    std::lock_guard<std::mutex> guard(thread->lock);
    *exitCode = thread->exitCode;
    return TRUE;
}

DWORD GetCurrentThreadId() {
    // Zero means no id yet: a thread not started by CreateThread draws one from the same counter
    // on first use.
    if (tThreadId == 0)
        tThreadId = gNextThreadId++;
    return tThreadId;
}

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    if (section)
        section->impl = new HostCriticalSection();
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    if (!section)
        return;
    delete section->impl;
    section->impl = nullptr;
}

// The section must be initialized and not yet deleted, as `impl` is used unchecked here and in the
// two calls below.
void EnterCriticalSection(LPCRITICAL_SECTION section) {
    section->impl->lock.lock();
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    section->impl->lock.unlock();
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
    return section->impl->lock.try_lock() ? TRUE : FALSE;
}
