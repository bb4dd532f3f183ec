// Errors that jump: from a raise to the place that takes it up (a protected call, a compile's
// entry), past frames that hold nothing to destroy. A throw would cost the unwinder's walk of each
// of those frames, twice; a jump passes them as they are, so a frame it passes that held something
// (a string, a lock) would keep it. Where the build checks (every build without NDEBUG, the
// sanitized ones among them), a jump first walks the frames it would pass and ends the process,
// naming them, when one of them has a cleanup where it is (or a handler of every exception).
#pragma once

#include <csetjmp>

namespace lua32 {

// A place set by sigsetjmp, and where the function that set it returns to
// (__builtin_return_address(0), beside the sigsetjmp): the frames a jump passes are those below
// that function's.
struct JumpTarget {
    sigjmp_buf buf;
    const void* returnAddress = nullptr;
};

// Jumps to `target` (its sigsetjmp returns 1), checked where the build checks.
[[noreturn]] void Jump(JumpTarget& target);

// The check: true when a frame between the caller and the function that set `target` has a cleanup
// or a `catch (...)` at its call (a jump would skip it); `where` gets the first such call's address.
bool JumpPassesCleanup(const JumpTarget& target, const void** where);

} // namespace lua32
