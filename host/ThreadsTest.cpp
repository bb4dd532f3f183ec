/*
 * Tests the events, threads and critical sections through their Win32-style calls. Most checks
 * poll with a zero timeout, which reports an object's state without blocking. Where a second
 * thread is needed, an event or a wait on its handle fixes the order, so the results do not depend
 * on timing.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "host/Process.h"
#include "host/Threads.h"
#include "host/testing/HostTestSupport.h"

namespace {

TEST(Threads, AutoResetEventsAreConsumedByAWaitManualOnesStay) {
    HANDLE automatic = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE manual = CreateEventA(nullptr, TRUE, TRUE, "ignored");
    ASSERT_NE(automatic, nullptr);
    ASSERT_NE(manual, nullptr);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(automatic));
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
    // The successful wait just before took the signal, so the event is unsignalled again.
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);

    EXPECT_EQ(WaitForSingleObject(manual, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(ResetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

    EXPECT_TRUE(CloseHandle(automatic));
    // The first close removed the handle, so from here on it is unknown to every call.
    EXPECT_FALSE(CloseHandle(automatic));
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(automatic));
    EXPECT_TRUE(CloseHandle(manual));
    EXPECT_TRUE(CloseHandle(GetCurrentThread()));
}

TEST(Threads, AFiniteWaitOnTheVirtualClockMovesTheClockInsteadOfBlocking) {
    CVirtualClockScope clock(1'000'000);
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 250), WAIT_TIMEOUT);
    // The clock starts at 1,000,000 microseconds, or 1000 ms, and the wait adds its 250 ms.
    EXPECT_EQ(GetTickCount(), 1250u);
    CloseHandle(event);
}

struct CWorker {
    HANDLE go = nullptr;
    std::atomic<int> ran{0};
};

// Blocks until `go` is set, so the test can look at a thread that is certainly still running.
DWORD WorkerMain(LPVOID parameter) {
    auto* worker = static_cast<CWorker*>(parameter);
    WaitForSingleObject(worker->go, INFINITE);
    worker->ran = 1;
    return 77;
}

TEST(Threads, AThreadHandleIsSignalledWhenTheThreadEnds) {
    CWorker worker;
    worker.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, &WorkerMain, &worker, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    SetEvent(worker.go);
    // This wait also keeps `worker`, a local of the test, alive for as long as the thread uses it.
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(worker.ran.load(), 1);
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 77u);
    // A thread stays signalled.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_TRUE(CloseHandle(worker.go));
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
}

// Runs on a second thread, since the owning thread would succeed by recursion; its exit code
// carries the answer.
DWORD TryEnterMain(LPVOID parameter) {
    return TryEnterCriticalSection(static_cast<LPCRITICAL_SECTION>(parameter)) ? 1 : 0;
}

TEST(Threads, CriticalSectionsAreRecursiveAndExcludeOtherThreads) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);
    HANDLE other = CreateThread(nullptr, 0, &TryEnterMain, &section, 0, nullptr);
    WaitForSingleObject(other, INFINITE);
    // Starts at a value TryEnterMain never returns, so a failed exit code query cannot pass for a
    // refused entry.
    DWORD entered = 2;
    GetExitCodeThread(other, &entered);
    EXPECT_EQ(entered, 0u);
    CloseHandle(other);
    // One leave for each of the two enters; the mutex must be free before it is deleted.
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    DeleteCriticalSection(&section);
    EXPECT_EQ(section.impl, nullptr);
}

} // namespace
