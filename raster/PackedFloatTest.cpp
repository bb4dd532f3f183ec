/*
 * Checks the packed single-precision arithmetic, its scalar forms and its two-lane PackedFloat
 * forms, against exact expected values. Overflow, infinity and NaN must end at the largest finite
 * float of the matching sign, and conversion to integers must end at the 32-bit limits. Fixed
 * tables cover the edge cases, and a seeded random sweep compares reciprocals with double
 * arithmetic. The pair tests put different situations in the two lanes, so that a result leaking
 * across shows up.
 */
#include "raster/PackedFloat.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
// Negating this flips only the sign bit, and that bit decides which limit the two NaN cases
// expect.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(PackedFloatTest, ResultsSaturateAtTheLargestFloatInsteadOfInfinity) {
    struct Case {
        const char* name;
        float result;
        float expected;
    };
    const Case cases[] = {
        {"max + max", PackedAdd(FLT_MAX, FLT_MAX), FLT_MAX},
        {"-max - max", PackedSub(-FLT_MAX, FLT_MAX), -FLT_MAX},
        {"max * 2", PackedMul(FLT_MAX, 2.0f), FLT_MAX},
        {"max * -2", PackedMul(FLT_MAX, -2.0f), -FLT_MAX},
        {"1e30 * 1e30", PackedMul(1e30f, 1e30f), FLT_MAX},
        // Operands beyond the largest float are that float: no infinity minus infinity.
        {"inf + -inf", PackedAdd(kInf, -kInf), 0.0f},
        {"inf * 0", PackedMul(kInf, 0.0f), 0.0f},
        {"-inf min 1", PackedMin(-kInf, 1.0f), -FLT_MAX},
        {"nan + 1", PackedAdd(kNaN, 1.0f), FLT_MAX},
        {"-nan + 1", PackedAdd(-kNaN, 1.0f), -FLT_MAX},
        // Ordinary results are the single-precision ones.
        {"1 + 2^-24", PackedAdd(1.0f, 0x1p-24f), 1.0f},
        {"0.1 * 3", PackedMul(0.1f, 3.0f), 0.1f * 3.0f},
        {"0.5 - 0.25", PackedSub(0.5f, 0.25f), 0.25f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.name;

    // Only the low lane overflows; the high lane must still give 3 * 0.5 = 1.5.
    const PackedFloat pair = PackedMul(PackedFloat{FLT_MAX, 3.0f}, PackedFloat{4.0f, 0.5f});
    EXPECT_EQ(pair.lo, FLT_MAX);
    EXPECT_EQ(pair.hi, 1.5f);
}

TEST(PackedFloatTest, ReciprocalIsCorrectlyRoundedAndZeroGivesTheLargestFloatOfItsSign) {
    EXPECT_EQ(PackedReciprocal(0.0f), FLT_MAX);
    // -0.0f compares equal to 0.0f, so the expected sign can only come from the sign bit, not from
    // a comparison with zero.
    EXPECT_EQ(PackedReciprocal(-0.0f), -FLT_MAX);
    // A subnormal's reciprocal overflows, and saturates; the largest float's is tiny, not zero.
    EXPECT_EQ(PackedReciprocal(1e-40f), FLT_MAX);
    EXPECT_EQ(PackedReciprocal(-1e-40f), -FLT_MAX);
    // 1 / FLT_MAX is about 2.9e-39, a subnormal, so flushing small results to zero would fail
    // here.
    EXPECT_GT(PackedReciprocal(FLT_MAX), 0.0f);
    EXPECT_EQ(PackedReciprocal(kInf), PackedReciprocal(FLT_MAX));
    EXPECT_EQ(PackedReciprocal(4.0f), 0.25f);
    EXPECT_EQ(PackedReciprocal(-8.0f), -0.125f);

    // Correctly rounded: the double quotient rounded once to single precision (which is exact, as
    // double carries more than twice the bits of float).
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
    // Magnitudes run from 2^-120 to about 2^121, so no reciprocal in the sweep saturates or
    // becomes subnormal.
    std::uniform_int_distribution<int> exponent(-120, 120);
    for (int i = 0; i < 10000; ++i) {
        const float x = std::ldexp(mantissa(rng), exponent(rng)) * (i % 2 ? -1.0f : 1.0f);
        ASSERT_EQ(PackedReciprocal(x), static_cast<float>(1.0 / static_cast<double>(x))) << x;
    }
}

TEST(PackedFloatTest, ConversionTruncatesAndSaturatesAtBothLimits) {
    struct Case {
        float value;
        std::int32_t expected;
    };
    // INT32_MAX has no exact float: neighbouring floats are 128 apart just below 2^31 and 256
    // apart above it, hence 2^31 - 128 as the last positive value that converts unchanged.
    const Case cases[] = {
        {1.9f, 1},
        {-1.9f, -1},
        {-0.5f, 0},
        {2147483520.0f, 2147483520},   // the largest float below 2^31
        {2147483648.0f, INT32_MAX},    // 2^31
        {3e9f, INT32_MAX},             //
        {FLT_MAX, INT32_MAX},          //
        {kInf, INT32_MAX},             //
        {-2147483648.0f, INT32_MIN},   // -2^31 itself
        {-2147483904.0f, INT32_MIN},   // the next float below it
        {-3e9f, INT32_MIN},            //
        {-kInf, INT32_MIN},            //
        {-2147483520.0f, -2147483520}, //
    };
    for (const Case& c : cases)
        EXPECT_EQ(PackedToInt(c.value), c.expected) << c.value;
    const PackedInt pair = PackedToInt(PackedFloat{5e9f, -5e9f});
    EXPECT_EQ(pair.lo, INT32_MAX);
    EXPECT_EQ(pair.hi, INT32_MIN);
    EXPECT_EQ(PackedFromInt(-7), -7.0f);
}

TEST(PackedFloatTest, PairOperationsKeepTheirLanesApart) {
    // The clip pair: min(right x, right clip) and min(-left x, -left clip) at once.
    const PackedFloat ends = PackedMin(PackedFloat{812.5f, -3.25f}, PackedFloat{800.0f, -0.0f});
    EXPECT_EQ(ends.lo, 800.0f);
    // The left end is stored negated, so a minimum picks the larger left: min(-3.25, -0) = -3.25
    // means the span starts at 3.25.
    EXPECT_EQ(ends.hi, -3.25f);
    const PackedFloat ends2 = PackedMin(PackedFloat{12.5f, 4.0f}, PackedFloat{800.0f, -10.0f});
    EXPECT_EQ(ends2.lo, 12.5f);
    EXPECT_EQ(ends2.hi, -10.0f);
    const PackedFloat most = PackedMax(PackedFloat{1.0f, -2.0f}, PackedFloat{0.0f, -1.0f});
    EXPECT_EQ(most.lo, 1.0f);
    EXPECT_EQ(most.hi, -1.0f);

    // Accumulating adds within each operand: lo is 1 + 2 from the first, hi is FLT_MAX + FLT_MAX
    // from the second, which saturates.
    const PackedFloat sums = PackedAccumulate(PackedFloat{1.0f, 2.0f}, PackedFloat{FLT_MAX, FLT_MAX});
    EXPECT_EQ(sums.lo, 3.0f);
    EXPECT_EQ(sums.hi, FLT_MAX);
    const PackedFloat sum = PackedAdd(PackedFloat{1.0f, 1e30f}, PackedFloat{2.0f, -1e30f});
    EXPECT_EQ(sum.lo, 3.0f);
    EXPECT_EQ(sum.hi, 0.0f);
}

} // namespace
