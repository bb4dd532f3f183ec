/*
 * Checks FloatToInt32 at and around the limits of the signed 32-bit range, first in the default
 * rounding mode and then under CRoundTowardZero.
 */
#include "host/FloatToInt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

TEST(FloatToIntTest, TruncatesTowardZeroAndGivesTheProcessorsValueOutOfRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // The limits apply after truncation: 2147483647.99 still fits as INT32_MAX, while 2147483648.0
    // does not. INT32_MIN is both the true result for -2147483648.0 and the value given for
    // everything out of range.
    const struct {
        double value;
        std::int32_t expected;
    } cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {2.99, 2},
        {-2.99, -2},
        {2147483647.0, INT32_MAX},
        {2147483647.99, INT32_MAX},
        {-2147483648.0, INT32_MIN},
        {-2147483648.99, INT32_MIN},
        {2147483648.0, INT32_MIN},
        {-2147483649.0, INT32_MIN},
        {1e300, INT32_MIN},
        {-1e300, INT32_MIN},
        {infinity, INT32_MIN},
        {-infinity, INT32_MIN},
        {nan, INT32_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToInt32(c.value), c.expected) << c.value;
    // The same under the truncating mode, which the conversion does not depend on.
    const CRoundTowardZero truncating;
    for (const auto& c : cases)
        EXPECT_EQ(FloatToInt32(c.value), c.expected) << c.value;
}

} // namespace
