// Win32 events, threads and critical sections over the C++ thread library.
//
// A HANDLE from CreateEventA or CreateThread stays valid until CloseHandle; a thread's handle becomes
// signalled when its start routine returns. Event names are ignored: every event is a new one.
//
// On the virtual clock of host/Time.h a wait with a finite timeout does not block: like Sleep, it
// moves the clock by its timeout when the object is not signalled. INFINITE waits always block.
#pragma once

#include <cstddef>

#include "host/Win32Types.h"

using LPVOID = void*;
using LPDWORD = DWORD*;
using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);

constexpr DWORD WAIT_OBJECT_0 = 0x00000000u;
constexpr DWORD WAIT_TIMEOUT = 0x00000102u;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD STILL_ACTIVE = 0x00000103u;

HANDLE CreateEventA(void* security, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
// Closes an event or a thread handle; the thread itself runs on. The pseudo-handle of
// GetCurrentThread closes as a no-op.
BOOL CloseHandle(HANDLE object);

// Starts `start(parameter)` on a new thread. Creation flags other than 0 are not supported.
HANDLE CreateThread(void* security, std::size_t stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId);
// STILL_ACTIVE while the thread runs, then the start routine's result.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
DWORD GetCurrentThreadId();

// A recursive lock, as on Windows. Initialize before use, Delete after the last use.
struct HostCriticalSection;
struct CRITICAL_SECTION {
    HostCriticalSection* impl = nullptr;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
