// Float-to-integer conversion with the x86 result for values that do not fit.
#pragma once

#include <cstdint>

// Truncates toward zero. NaN and values outside the signed 32-bit range give 0x80000000, as the
// processor's conversion does, instead of the undefined behaviour of a bare cast.
inline std::int32_t FloatToInt32(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return INT32_MIN;
    return static_cast<std::int32_t>(value);
}
