/*
 * Tests the rotation matrix builders and Transform, partly against hand-worked axes and partly
 * against the quaternion code as a second route to the same rotation. IsRotation checks the
 * general property, orthonormal columns with determinant 1, where the exact elements are not of
 * interest.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/math/MathTestSupport.h"
#include "engine/math/Matrix3.h"
#include "engine/math/Quaternion.h"

namespace {

// Expansion along the first row.
float Determinant(const CMatrix3& m) {
    return m.At(0, 0) * (m.At(1, 1) * m.At(2, 2) - m.At(1, 2) * m.At(2, 1)) -
           m.At(0, 1) * (m.At(1, 0) * m.At(2, 2) - m.At(1, 2) * m.At(2, 0)) +
           m.At(0, 2) * (m.At(1, 0) * m.At(2, 1) - m.At(1, 1) * m.At(2, 0));
}

::testing::AssertionResult IsRotation(const CMatrix3& m) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Nine pairs of columns: a column with itself must give 1 (unit length), two different
            // ones 0 (perpendicular).
            const CVector3 a = Column(m, i), b = Column(m, j);
            const float dot = a.x * b.x + a.y * b.y + a.z * b.z;
            if (std::fabs(dot - (i == j ? 1.0f : 0.0f)) > 1e-5f)
                return ::testing::AssertionFailure() << "columns " << i << ", " << j << " dot " << dot;
        }
    // Orthonormal columns could also form a mirror image, whose determinant is -1.
    if (std::fabs(Determinant(m) - 1.0f) > 1e-5f)
        return ::testing::AssertionFailure() << "determinant " << Determinant(m);
    return ::testing::AssertionSuccess();
}

// The cases include axes that are not of unit length, a negative angle and a half turn. Both
// routes scale the axis themselves, so the unscaled one goes to each.
TEST(Matrix3, AxisAngleAgreesWithTheQuaternion) {
    struct {
        CVector3 axis;
        float angle;
    } const cases[] = {
        {{0, 0, 1}, Pi / 2}, {{1, 0, 0}, Pi},           {{0, 3, 0}, -0.4f},
        {{1, 2, 3}, 2.0f},   {{-1, 0.5f, 0.25f}, 3.0f},
    };
    for (const auto& c : cases) {
        CMatrix3 fromAxis, fromQuat;
        fromAxis.FromAxisAngle(c.axis, c.angle);
        CQuaternion q;
        fromQuat.FromQuaternion(q.FromAxisAngle(c.axis, c.angle));
        EXPECT_TRUE(IsRotation(fromAxis)) << c.axis;
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(fromAxis.m[i], fromQuat.m[i], 1e-6f) << c.axis << " element " << i;
    }
}

// A quarter turn about z takes x to y and y to -x, and leaves z in place.
TEST(Matrix3, ColumnsAreTheImagesOfTheAxes) {
    CMatrix3 m;
    m.FromAxisAngle(CVector3(0, 0, 1), Pi / 2);
    EXPECT_TRUE(Near(Column(m, 0), CVector3(0, 1, 0)));
    EXPECT_TRUE(Near(Column(m, 1), CVector3(-1, 0, 0)));
    EXPECT_TRUE(Near(Column(m, 2), CVector3(0, 0, 1)));
}

TEST(Matrix3, TransformAppliesTheInverseRotation) {
    CMatrix3 m;
    m.FromAxisAngle(CVector3(0, 0, 1), Pi / 2);
    CVector3 out;
    // The matrix takes x to y, so its inverse takes x to -y.
    EXPECT_TRUE(Near(m.Transform(out, CVector3(1, 0, 0)), CVector3(0, -1, 0)));
    CVector3 v(0.3f, -2.0f, 5.0f);
    m.FromAxisAngle(CVector3(1, 2, -1), 1.1f);
    CVector3 turned;
    CQuaternion q;
    CQuaternion::Rotate(turned, q.FromAxisAngle(CVector3(1, 2, -1), 1.1f), v);
    // The quaternion turns v forwards and Transform has to turn it back. The vector is both input
    // and output, so storing a component too early would spoil the others.
    EXPECT_TRUE(Near(m.Transform(turned, turned), v));
}

// With d = z and up = y, the first column is z x y = -x and the second is z x (-x) = -y. The
// inputs are zeros and ones, so no rounding arises and the tolerance can be 0.
TEST(Matrix3, FromDirectionAlongZLooksDownTheScreen) {
    CMatrix3 m;
    m.FromDirection(CVector3(0, 0, 1), CVector3(0, 1, 0));
    EXPECT_TRUE(Near(Column(m, 0), CVector3(-1, 0, 0), 0.0f));
    EXPECT_TRUE(Near(Column(m, 1), CVector3(0, -1, 0), 0.0f));
    EXPECT_TRUE(Near(Column(m, 2), CVector3(0, 0, 1), 0.0f));
}

// Nearly parallel direction and up: the up vector turned one place stands in for it.
TEST(Matrix3, FromDirectionParallelToUpStaysARotation) {
    CMatrix3 m;
    m.FromDirection(CVector3(0, 1, 0), CVector3(0, 1, 0));
    EXPECT_TRUE(IsRotation(m));
    EXPECT_TRUE(Near(Column(m, 0), CVector3(0, 0, -1))); // (0, 1, 0) x (1, 0, 0)
    EXPECT_TRUE(Near(Column(m, 1), CVector3(-1, 0, 0)));
    EXPECT_TRUE(Near(Column(m, 2), CVector3(0, 1, 0)));

    // Not exactly parallel: scaled to unit length, x is about 0.00033, and the cross product's
    // squared length of about 1.1e-7 is under the limit, so the replacement up vector is used.
    m.FromDirection(CVector3(0.001f, -3, 0), CVector3(0, 1, 0));
    EXPECT_TRUE(IsRotation(m));
    // Well away from up, with a squared cross product of 5/6, so this takes the ordinary path.
    m.FromDirection(CVector3(2, 1, -1), CVector3(0, 1, 0));
    EXPECT_TRUE(IsRotation(m));
}

} // namespace
