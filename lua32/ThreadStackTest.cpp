// Nesting that goes through C stops before the thread's stack ends, whatever its size: on a thread
// with a small stack each shape ends in the language's error, never a crash.
#include "lua32/ThreadStack.h"

#include <gtest/gtest.h>
#include <pthread.h>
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

} // namespace
} // namespace lua32
