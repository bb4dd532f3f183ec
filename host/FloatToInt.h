// Float-to-integer conversion with the x86 result for values that do not fit, and the scoped
// round-toward-zero mode of the routines written for a truncating floating-point unit.
#pragma once

#include <cfenv>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Truncates toward zero. NaN and values outside the signed 32-bit range give 0x80000000, as the
// processor's conversion does, instead of the undefined behaviour of a bare cast.
inline std::int32_t FloatToInt32(double value) {
#if defined(__SSE2__)
    // The processor's own truncating conversion: one instruction, that result included.
    return _mm_cvttsd_si32(_mm_set_sd(value));
#else
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return INT32_MIN;
    return static_cast<std::int32_t>(value);
#endif
}

// Truncates toward zero to 64 bits and keeps the low 32, as the processor's 64-bit store followed
// by a 32-bit read does: values up to 2^63 wrap modulo 2^32. NaN and values outside the signed
// 64-bit range give 0, the low half of the processor's 64-bit out-of-range result.
inline std::uint32_t TruncLow32(double value) {
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0))
        return 0;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
}

// While it lives, every double and float operation of this thread and every store of a double to
// a float round toward zero, as on a processor whose control word selects truncation (with doubles
// standing in for its 53-bit precision); the caller's rounding mode comes back when it ends. Code
// that computes under it must be compiled with -frounding-math, so that the compiler neither folds
// nor moves its arithmetic across the mode change. Guards nest.
class CRoundTowardZero {
public:
    CRoundTowardZero() : m_saved(std::fegetround()) { std::fesetround(FE_TOWARDZERO); }
    ~CRoundTowardZero() { std::fesetround(m_saved); }
    CRoundTowardZero(const CRoundTowardZero&) = delete;
    CRoundTowardZero& operator=(const CRoundTowardZero&) = delete;

private:
    int m_saved;
};
