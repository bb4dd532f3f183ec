// Nesting that goes through C stops before the thread's stack ends, whatever its size: on a thread
// with a small stack each shape ends in the language's error, never a crash.
#include "lua32/ThreadStack.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <alloca.h>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lua32/LuaApi.h"
#include "lua32/testing/ScriptTestSupport.h"

namespace lua32 {
namespace {

using test::ScriptScope;

// Runs `body` on a thread of `stackSize` bytes of stack.
void RunOnThread(std::size_t stackSize, const std::function<void()>& body) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, stackSize), 0);
    auto start = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, start, const_cast<std::function<void()>*>(&body)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// A file that runs itself, for nested dofile.
int LoadSelf(const char*) {
    const std::string text = "dofile('self')";
    return lua_dobuffer(text.data(), static_cast<int>(text.size()), "@self") == 0 ? 0 : 1;
}

TEST(ThreadStackTest, NestingThroughCEndsInAnErrorOnSmallStacks) {
    struct Case {
        const char* name;
        const char* script;
        const char* error;      // the first error reported
        bool onlySmall = false; // the text compiles on the larger stack
    };
    const char* const overflow = "stack size overflow";
    const char* const levels = "chunk has too many syntax levels";
    const Case cases[] = {
        {"dostring", "function ds() dostring('ds()') end ds()", overflow},
        {"call", "function c() call(c, {}) end c()", overflow},
        {"dofile", "dofile('self')", overflow},
        {"index method",
         "t = {} settag(t, tg) settagmethod(tg, 'index', function(t, k) return t[k] end) x = t.x", overflow},
        {"gc method that collects",
         "settagmethod(tg, 'gc', function(t) local x = {} settag(x, tg) x = nil collectgarbage() end)\n"
         "local x = {} settag(x, tg) x = nil collectgarbage()",
         overflow},
        {"sort inside dostring",
         "function s() sort({2, 1}, function(a, b) if not seen then dostring('s()') end return a < b end) "
         "end\n"
         "dostring('s()')",
         overflow},
        {"foreach", "function f() foreach({1}, function(k, v) f() end) end f()", overflow},
        // The error method nests too, in the room kept for reports.
        {"error method that nests",
         "function ds() dostring('ds()') end\n"
         "_ERRORMESSAGE = function(m) if not seen then seen = 1 print(m) end ds() end ds()",
         overflow},
        // The compiler's recursion, at the top and in a nested dostring.
        {"parentheses",
         "local s = '1' local i = 0 while i < 990 do s = '(' .. s .. ')' i = i + 1 end dostring('x = ' .. s)",
         levels, true},
        {"function expressions",
         "local s = '1' local i = 0 while i < 990 do s = 'function() return ' .. s .. ' end' i = i + 1 end\n"
         "dostring('x = ' .. s)",
         levels, true},
        {"parentheses in nested dostrings",
         "p = 'x' local i = 0 while i < 150 do p = '(' .. p .. ')' i = i + 1 end\n"
         "function ds() dostring('y = ' .. p .. ' ds()') end ds()",
         levels},
    };
    const std::string prelude = "tg = newtag()\n"
                                "_ERRORMESSAGE = function(m) if not seen then seen = 1 print(m) end end\n";
    for (const std::size_t stackSize : {std::size_t{256} << 10, std::size_t{1} << 20}) {
        // The nesting reaches the stack's end at each place between two checks.
        for (std::size_t below = 0; below <= (std::size_t{8} << 10); below += 2048) {
            for (const Case& c : cases) {
                if (c.onlySmall && stackSize > (std::size_t{256} << 10))
                    continue;
                std::string printed;
                RunOnThread(stackSize, [&] {
                    volatile char* taken = static_cast<char*>(alloca(below + 1));
                    taken[0] = 0;
                    SetScriptFileLoader(LoadSelf);
                    ScriptScope state;
                    state.Run(prelude + c.script);
                    printed = state.printed;
                });
                EXPECT_NE(printed.find(c.error), std::string::npos)
                    << c.name << ", stack " << stackSize << ", " << below << " below: " << printed;
            }
        }
    }
}

// The bound is the stack the thread has: another thread's from its attributes, the main thread's
// from where its stack lies and the stack limit.
TEST(ThreadStackTest, TheFloorLiesAtTheEndOfTheThreadsStack) {
    const std::size_t stackSize = std::size_t{512} << 10;
    std::vector<std::byte> stack(stackSize + 4096);
    const auto low = (reinterpret_cast<std::uintptr_t>(stack.data()) + 4095) & ~std::uintptr_t{4095};
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstack(&attr, reinterpret_cast<void*>(low), stackSize), 0);
    std::uintptr_t floor = 0;
    auto start = [](void* arg) -> void* {
        *static_cast<std::uintptr_t*>(arg) =
            CStackFloor(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)));
        return nullptr;
    };
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, start, &floor), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(floor, low);

    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    floor = CStackFloor(here);
    ASSERT_NE(floor, 0u);
    EXPECT_LT(floor, here);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_STACK, &limit), 0);
    if (limit.rlim_cur != RLIM_INFINITY) {
        EXPECT_LE(here - floor, limit.rlim_cur);
        EXPECT_GT(here - floor, limit.rlim_cur / 2);
    }
    // A frame off the thread's stack (a signal's, a fiber's) is not bounded by it.
    EXPECT_EQ(CStackFloor(floor - 4096), 0u);
}

// A script run by a signal handler on the alternate signal stack is bounded by that stack: its
// nesting through C ends in the language's error before the stack ends (a page below it that
// nothing may touch shows a frame past it).
struct SignalRun {
    std::string script;
    std::string printed;
    std::vector<std::string> log;
};
SignalRun* gSignalRun = nullptr;

void RunInHandler(int) {
    SetScriptFileLoader(LoadSelf);
    ScriptScope state;
    state.Run(gSignalRun->script);
    gSignalRun->printed = state.printed;
    gSignalRun->log = state.log;
}

TEST(ThreadStackTest, NestingOnTheSignalStackEndsInAnError) {
    const std::string prelude = "tg = newtag()\n"
                                "_ERRORMESSAGE = function(m) if not seen then seen = 1 print(m) end end\n";
    const char* const scripts[] = {
        "function ds() dostring('ds()') end ds()",
        "function c() call(c, {}) end c()",
        "dofile('self')",
        "settagmethod(tg, 'gc', function(t) local x = {} settag(x, tg) x = nil collectgarbage() end)\n"
        "local x = {} settag(x, tg) x = nil collectgarbage()",
    };
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    for (const std::size_t size : {std::size_t{64} << 10, std::size_t{256} << 10}) {
        for (const char* script : scripts) {
            void* mapped =
                mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            ASSERT_NE(mapped, MAP_FAILED);
            ASSERT_EQ(mprotect(mapped, page, PROT_NONE), 0);
            stack_t ss{};
            ss.ss_sp = static_cast<char*>(mapped) + page;
            ss.ss_size = size;
            stack_t old{};
            ASSERT_EQ(sigaltstack(&ss, &old), 0);
            struct sigaction action {};
            action.sa_handler = RunInHandler;
            action.sa_flags = SA_ONSTACK;
            sigemptyset(&action.sa_mask);
            struct sigaction before {};
            ASSERT_EQ(sigaction(SIGUSR1, &action, &before), 0);
            SignalRun run{prelude + script, {}, {}};
            gSignalRun = &run;
            raise(SIGUSR1);
            gSignalRun = nullptr;
            sigaction(SIGUSR1, &before, nullptr);
            sigaltstack(&old, nullptr);
            munmap(mapped, size + page);
            // Too small a stack stops at once; either way with the language's words.
            std::string said = run.printed;
            for (const std::string& line : run.log)
                said += line + "\n";
            const bool overflow = said.find("stack size overflow") != std::string::npos;
            const bool levels = said.find("chunk has too many syntax levels") != std::string::npos;
            EXPECT_TRUE(overflow || (size < (std::size_t{256} << 10) && levels))
                << script << ", stack " << size << ": " << said;
        }
    }
}

} // namespace
} // namespace lua32
