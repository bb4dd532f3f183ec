// The calling thread's C stack: how far down its frames may go. Calls that nest in C (dostring,
// dofile, call, tag and "gc" methods) and the compiler's recursion stop before its end, whatever
// size the thread was given, rather than crash at it.
#pragma once

#include <cstdint>

namespace lua32 {

// The C stack a nesting leaves free at the thread's end: room to raise the error and report it
// (the error method runs there, with kReportCStack of it). Builds whose frames are several times
// larger (sanitisers) keep more.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LUA32_LARGE_FRAMES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LUA32_LARGE_FRAMES 1
#endif
#endif
#ifdef LUA32_LARGE_FRAMES
constexpr std::uintptr_t kCStackReserve = std::uintptr_t{128} << 10;
constexpr std::uintptr_t kReportCStack = std::uintptr_t{64} << 10;
#else
constexpr std::uintptr_t kCStackReserve = std::uintptr_t{48} << 10;
constexpr std::uintptr_t kReportCStack = std::uintptr_t{24} << 10;
#endif

// The C stack the compiler's recursion leaves free: its error unwinds before it is raised, so it
// needs less, and a nested `dostring` that had room to start stops with "stack size overflow"
// before its text's first level is refused.
constexpr std::uintptr_t kCompilerCStackReserve = kCStackReserve / 2;

// The lowest address a frame of the calling thread may reach (its stack grows down), found once per
// thread: for the main thread, the top of its stack's mapping less the stack limit (the rlimit), no
// closer than the kernel lets it grow to the mapping below; for another thread, the stack its
// attributes give, above its guard; for a signal handler on the alternate signal stack, that
// stack's lowest address. 0 (no bound) when the frame at `here` lies on none of them (a fiber's
// stack), or the stack cannot be known.
std::uintptr_t CStackFloor(std::uintptr_t here);

} // namespace lua32
