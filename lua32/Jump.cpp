// The check of a jump reads each frame's table of call sites (the language-specific data the
// unwinder's personality reads): a call site whose landing pad runs a cleanup, or a handler of every
// exception, runs it when an exception passes it, and a jump would skip that.
#include "lua32/Jump.h"

#include <unwind.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Where a sanitizer is linked, the failure prints the stack with its names.
extern "C" [[gnu::weak]] void __sanitizer_print_stack_trace();

namespace lua32 {

namespace {

constexpr std::uint8_t kOmit = 0xff;

// A LEB128 number: seven bits a byte, the last byte's top bit clear.
std::uintptr_t ReadLeb(const std::uint8_t*& p, bool isSigned) {
    std::uintptr_t value = 0;
    unsigned shift = 0;
    std::uint8_t byte;
    do {
        byte = *p++;
        value |= static_cast<std::uintptr_t>(byte & 0x7f) << shift;
        shift += 7;
    } while (byte & 0x80);
    if (isSigned && shift < 8 * sizeof value && (byte & 0x40))
        value |= ~std::uintptr_t{0} << shift;
    return value;
}

std::uintptr_t ReadUleb(const std::uint8_t*& p) {
    return ReadLeb(p, false);
}

std::intptr_t ReadSleb(const std::uint8_t*& p) {
    return static_cast<std::intptr_t>(ReadLeb(p, true));
}

// A value of the encoding's format (its application, relative to what, does not matter here: call
// sites' offsets are plain, and a type's entry is only compared with zero). False for a format not
// known.
bool ReadEncoded(const std::uint8_t*& p, std::uint8_t encoding, std::uintptr_t& value) {
    auto fixed = [&](auto type) {
        decltype(type) v;
        __builtin_memcpy(&v, p, sizeof v);
        p += sizeof v;
        value = static_cast<std::uintptr_t>(v);
        return true;
    };
    switch (encoding & 0x0f) {
    case 0x00:
        return fixed(std::uintptr_t{});
    case 0x01:
        value = ReadUleb(p);
        return true;
    case 0x02:
        return fixed(std::uint16_t{});
    case 0x03:
        return fixed(std::uint32_t{});
    case 0x04:
        return fixed(std::uint64_t{});
    case 0x0a:
        return fixed(std::int16_t{});
    case 0x0b:
        return fixed(std::int32_t{});
    case 0x0c:
        return fixed(std::int64_t{});
    default:
        return false;
    }
}

std::size_t EncodedSize(std::uint8_t encoding) {
    switch (encoding & 0x07) {
    case 0x02:
        return 2;
    case 0x03:
        return 4;
    default:
        return 8;
    }
}

// Whether the call at `ip` of the function at `start` has, in its table `lsda`, a landing pad that
// runs a cleanup or a handler of every exception (`catch (...)`, often a cleanup written by hand).
// A handler of a type passed by is no loss: an error's exception is none of those types but its
// own, which only the runtime catches, to take it on to the same place.
bool HasCleanup(const std::uint8_t* lsda, std::uintptr_t start, std::uintptr_t ip) {
    const std::uint8_t* p = lsda;
    std::uintptr_t skipped = 0;
    const std::uint8_t lpEncoding = *p++;
    if (lpEncoding != kOmit && !ReadEncoded(p, lpEncoding, skipped))
        return false;
    const std::uint8_t typeEncoding = *p++;
    const std::uint8_t* types = nullptr; // the end of the table of types, read backwards
    if (typeEncoding != kOmit) {
        const std::uintptr_t offset = ReadUleb(p);
        types = p + offset;
    }
    const std::uint8_t siteEncoding = *p++;
    const std::uintptr_t length = ReadUleb(p);
    const std::uint8_t* actions = p + length;
    while (p < actions) {
        std::uintptr_t siteStart = 0, siteLength = 0, pad = 0;
        if (!ReadEncoded(p, siteEncoding, siteStart) || !ReadEncoded(p, siteEncoding, siteLength) ||
            !ReadEncoded(p, siteEncoding, pad))
            return false;
        const std::uintptr_t action = ReadUleb(p);
        if (ip < start + siteStart)
            return false; // the sites are in order
        if (ip >= start + siteStart + siteLength)
            continue;
        if (pad == 0)
            return false;
        if (action == 0)
            return true; // a cleanup alone
        for (const std::uint8_t* a = actions + action - 1;;) {
            const std::intptr_t filter = ReadSleb(a);
            const std::uint8_t* nextAt = a;
            const std::intptr_t next = ReadSleb(a);
            if (filter == 0)
                return true;
            if (filter > 0 && types) {
                const std::uint8_t* entry =
                    types - static_cast<std::uintptr_t>(filter) * EncodedSize(typeEncoding);
                std::uintptr_t type = 0;
                if (ReadEncoded(entry, typeEncoding, type) && type == 0)
                    return true; // catch (...)
            }
            if (next == 0)
                return false;
            a = nextAt + next;
        }
    }
    return false;
}

struct Walk {
    std::uintptr_t targetReturn;
    const void* pending = nullptr; // the call of the frame visited last, when it has a cleanup
    const void* found = nullptr;
};

// The frames from the innermost out. A frame's finding counts once the next frame shows that it
// is not the target's own (the target's function holds the place the jump lands, and handlers).
_Unwind_Reason_Code Visit(_Unwind_Context* context, void* arg) {
    Walk& walk = *static_cast<Walk*>(arg);
    int beforeCall = 0;
    std::uintptr_t ip = _Unwind_GetIPInfo(context, &beforeCall);
    if (ip == walk.targetReturn)
        return _URC_END_OF_STACK; // the last frame was the target's own
    if (walk.pending) {
        walk.found = walk.pending;
        return _URC_END_OF_STACK;
    }
    if (!beforeCall)
        --ip; // the return address: the call lies before it
    const auto* lsda = static_cast<const std::uint8_t*>(_Unwind_GetLanguageSpecificData(context));
    if (lsda && HasCleanup(lsda, _Unwind_GetRegionStart(context), ip))
        walk.pending = reinterpret_cast<const void*>(ip);
    return _URC_NO_REASON;
}

} // namespace

bool JumpPassesCleanup(const JumpTarget& target, const void** where) {
    Walk walk{reinterpret_cast<std::uintptr_t>(target.returnAddress)};
    if (target.returnAddress)
        _Unwind_Backtrace(Visit, &walk);
    if (where)
        *where = walk.found;
    return walk.found != nullptr;
}

void Jump(JumpTarget& target) {
#ifndef NDEBUG
    const void* where = nullptr;
    if (JumpPassesCleanup(target, &where)) {
        std::fprintf(stderr,
                     "lua32: an error's jump would pass a frame with a cleanup (at %p): "
                     "a call out of the runtime must clear the jump target (CallOut)\n",
                     where);
        if (__sanitizer_print_stack_trace)
            __sanitizer_print_stack_trace();
        std::abort();
    }
#endif
    siglongjmp(target.buf, 1);
}

} // namespace lua32
