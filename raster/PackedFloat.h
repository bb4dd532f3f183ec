// The packed single-precision arithmetic of the 3DNow! instructions, computed with ordinary floats so
// that the K6-3D routines of the warp renderer and of the rasterizer draw the same picture on every
// processor.
//
// The instructions work on pairs of floats and know no infinity and no NaN:
// - every result, and every operand, beyond the largest float is that float with its sign (a NaN
//   operand counts as the largest float of its sign bit, as the instructions read its bit pattern as
//   a huge number);
// - the reciprocal is the correctly rounded 1/x (the instruction's own estimate is 14 bits and is
//   used here without refinement steps; this gives the best estimate it could give), and 1/0 is the
//   largest float of the zero's sign;
// - the conversion to integers truncates toward zero and saturates at 0x7FFFFFFF and 0x80000000.
//
// Each operation has a one-lane form on float and a two-lane form on PackedFloat; the lanes never
// mix except in PackedAccumulate.
#pragma once

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

// A pair of floats as one 64-bit register holds them: lo is the first in memory.
struct PackedFloat {
    float lo;
    float hi;
};

// A pair of 32-bit integers.
struct PackedInt {
    std::int32_t lo;
    std::int32_t hi;
};

inline PackedFloat PackedSplat(float v) {
    return {v, v};
}

// The value as these instructions take it: at most the largest float in magnitude, never NaN.
inline float PackedSaturate(float v) {
    // Written without a branch: a NaN fails the comparison and takes the largest float of its sign.
    const float limit = std::copysign(FLT_MAX, v);
    return std::fabs(v) <= FLT_MAX ? v : limit;
}

inline float PackedAdd(float a, float b) {
    return PackedSaturate(PackedSaturate(a) + PackedSaturate(b));
}
inline float PackedSub(float a, float b) {
    return PackedSaturate(PackedSaturate(a) - PackedSaturate(b));
}
inline float PackedMul(float a, float b) {
    return PackedSaturate(PackedSaturate(a) * PackedSaturate(b));
}
inline float PackedMin(float a, float b) {
    a = PackedSaturate(a);
    b = PackedSaturate(b);
    return b < a ? b : a;
}
inline float PackedMax(float a, float b) {
    a = PackedSaturate(a);
    b = PackedSaturate(b);
    return b > a ? b : a;
}
// The reciprocal of one float, correctly rounded; 0 gives the largest float of its sign.
inline float PackedReciprocal(float v) {
    return PackedSaturate(1.0f / PackedSaturate(v));
}
// Truncation toward zero, saturating at the limits of 32 bits.
inline std::int32_t PackedToInt(float v) {
    v = PackedSaturate(v);
    if (v >= 2147483648.0f)
        return INT32_MAX;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<std::int32_t>(v);
}
// Exact for integers up to 2^24 in magnitude; larger ones round to the nearest float.
inline float PackedFromInt(std::int32_t v) {
    return static_cast<float>(v);
}

inline PackedFloat PackedAdd(PackedFloat a, PackedFloat b) {
    return {PackedAdd(a.lo, b.lo), PackedAdd(a.hi, b.hi)};
}
inline PackedFloat PackedSub(PackedFloat a, PackedFloat b) {
    return {PackedSub(a.lo, b.lo), PackedSub(a.hi, b.hi)};
}
inline PackedFloat PackedMul(PackedFloat a, PackedFloat b) {
    return {PackedMul(a.lo, b.lo), PackedMul(a.hi, b.hi)};
}
inline PackedFloat PackedMin(PackedFloat a, PackedFloat b) {
    return {PackedMin(a.lo, b.lo), PackedMin(a.hi, b.hi)};
}
inline PackedFloat PackedMax(PackedFloat a, PackedFloat b) {
    return {PackedMax(a.lo, b.lo), PackedMax(a.hi, b.hi)};
}
// The sums within each pair: (a.lo + a.hi, b.lo + b.hi).
inline PackedFloat PackedAccumulate(PackedFloat a, PackedFloat b) {
    return {PackedAdd(a.lo, a.hi), PackedAdd(b.lo, b.hi)};
}
inline PackedInt PackedToInt(PackedFloat v) {
    return {PackedToInt(v.lo), PackedToInt(v.hi)};
}

// v x 2^31 by adding 31 to the exponent field of its bit pattern, as the integer add on the
// register does: exact for normal values, 0 becomes 2^-96. A result beyond the largest float (the
// exponent field would pass its top) is the largest float of v's sign rather than a wrapped pattern.
inline float PackedTimesTwoTo31(float v) {
    constexpr std::uint32_t kPlus31 = 0x0F800000u;
    constexpr std::uint32_t kExponentField = 0x7F800000u;
    v = PackedSaturate(v);
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    if ((bits & kExponentField) >= kExponentField - kPlus31)
        return std::signbit(v) ? -FLT_MAX : FLT_MAX;
    return std::bit_cast<float>(bits + kPlus31);
}

// a > b decided on the 32-bit patterns as integers, as the K6-3D setups compare floats: a
// non-negative a compares as a signed integer; a negative a is below a non-negative b; two negative
// values compare as unsigned integers with the result reversed. Different values are ordered as
// floats; of two equal values a counts as the greater when they are negative and as the smaller
// otherwise, and -0.0 is below +0.0.
inline bool PatternGreater(float a, float b) {
    const std::uint32_t ia = std::bit_cast<std::uint32_t>(a);
    const std::uint32_t ib = std::bit_cast<std::uint32_t>(b);
    if (static_cast<std::int32_t>(ia) >= 0)
        return static_cast<std::int32_t>(ia) > static_cast<std::int32_t>(ib);
    if (static_cast<std::int32_t>(ib) >= 0)
        return false;
    return ia <= ib;
}

// The same operations on operands already inside the float range, as every value the packed
// operations above produce is: only the result is limited to the largest float, which gives the
// same results in fewer instructions. Non-finite operands give no defined result here (a NaN
// passes through; PackedToInt still takes it safely).
inline float LimitToRange(float r) {
    return std::min(std::max(r, -FLT_MAX), FLT_MAX);
}
inline float InRangeAdd(float a, float b) {
    return LimitToRange(a + b);
}
inline float InRangeSub(float a, float b) {
    return LimitToRange(a - b);
}
inline float InRangeMul(float a, float b) {
    return LimitToRange(a * b);
}
inline float InRangeReciprocal(float v) {
    return LimitToRange(1.0f / v);
}
