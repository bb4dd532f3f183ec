// The calling thread's stack, as the system gives it. The main thread's stack is one mapping that
// grows down on demand up to the stack limit, so its attributes are read from where it lies (the
// mapping that holds the caller's frame) and the limit; another thread's stack is fixed when it is
// made, and its attributes say where.
#include "lua32/ThreadStack.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace lua32 {

namespace {

// The kernel keeps a growing stack this far from the mapping below it (its default guard gap).
constexpr std::uintptr_t kStackGuardGap = std::uintptr_t{1} << 20;

struct StackBounds {
    std::uintptr_t floor = 0; // the lowest address a frame may reach
    std::uintptr_t top = 0;   // the stack's first address past its top
};

// The main thread's stack: the mapping that holds `here` and the one below it.
StackBounds MainThreadStack(std::uintptr_t here) {
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps)
        return {};
    std::uintptr_t below = 0;
    StackBounds bounds;
    char line[512];
    bool lineStart = true; // a line longer than the buffer comes in pieces: only its first is read
    while (std::fgets(line, sizeof line, maps)) {
        const bool atStart = lineStart;
        lineStart = std::strchr(line, '\n') != nullptr;
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        if (!atStart || std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR, &start, &end) != 2)
            continue;
        if (start <= here && here < end) {
            bounds.top = end;
            break;
        }
        below = end;
    }
    std::fclose(maps);
    if (bounds.top == 0)
        return {};
    rlimit limit{};
    std::uintptr_t size = bounds.top - below;
    if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < size)
        size = static_cast<std::uintptr_t>(limit.rlim_cur);
    bounds.floor = bounds.top - size;
    if (bounds.floor < below + kStackGuardGap)
        bounds.floor = below + kStackGuardGap;
    if (bounds.floor >= here)
        return {};
    return bounds;
}

StackBounds ThreadStack() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return {};
    void* address = nullptr;
    std::size_t size = 0;
    std::size_t guard = 0;
    StackBounds bounds;
    if (pthread_attr_getstack(&attr, &address, &size) == 0) {
        pthread_attr_getguardsize(&attr, &guard);
        const auto low = reinterpret_cast<std::uintptr_t>(address);
        bounds.floor = low + guard;
        bounds.top = low + size;
    }
    pthread_attr_destroy(&attr);
    return bounds;
}

// The thread's stack, found once (from a frame on it) and kept.
thread_local StackBounds t_stack;
thread_local bool t_stackKnown = false;

const StackBounds& CallingThreadStack(std::uintptr_t here) {
    if (!t_stackKnown) {
        t_stackKnown = true;
        if (getpid() == gettid())
            t_stack = MainThreadStack(here);
        if (t_stack.top == 0)
            t_stack = ThreadStack();
    }
    return t_stack;
}

// The alternate stack a signal handler runs on, when `here` lies on it.
StackBounds SignalStack(std::uintptr_t here) {
    stack_t ss{};
    if (sigaltstack(nullptr, &ss) != 0 || !(ss.ss_flags & SS_ONSTACK))
        return {};
    const auto low = reinterpret_cast<std::uintptr_t>(ss.ss_sp);
    if (here <= low || here - low >= ss.ss_size)
        return {};
    return {low, low + ss.ss_size};
}

} // namespace

std::uintptr_t CStackFloor(std::uintptr_t here) {
    if (t_stackKnown && here > t_stack.floor && here < t_stack.top) [[likely]]
        return t_stack.floor;
    // A handler on the signal stack is bounded by it: it ends at its lowest address, without a
    // guard page, so that a frame past it writes over whatever lies below. (Its frames do not tell
    // where the thread's own stack lies: that is found from a frame on it.)
    const StackBounds signal = SignalStack(here);
    if (signal.top != 0)
        return signal.floor;
    const StackBounds& stack = CallingThreadStack(here);
    return here > stack.floor && here < stack.top ? stack.floor : 0;
}

} // namespace lua32
