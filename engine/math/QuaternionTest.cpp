/*
 * Tests the vector operations and the quaternion code: construction, rotating vectors, products,
 * interpolation, and conversion to and from matrices. Expected values are mostly simple turns that
 * can be followed by hand, and the rest are round trips that must return to their start. Several
 * calls pass the same object as input and output, since callers may do so.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/math/MathTestSupport.h"
#include "engine/math/Matrix3.h"
#include "engine/math/Quaternion.h"

namespace {

TEST(Vector3, OperationsAllowTheOutputToBeAnOperand) {
    CVector3 a(1.0f, 2.0f, 3.0f);
    const CVector3 b(0.5f, -1.0f, 4.0f);
    EXPECT_TRUE(Near(a.Add(a, b), CVector3(1.5f, 1.0f, 7.0f), 0.0f));
    // a holds the sum by now, and is both operands as well as the output.
    EXPECT_TRUE(Near(a.Subtract(a, a), CVector3(0.0f, 0.0f, 0.0f), 0.0f));
    CVector3 c(1.0f, -2.0f, 2.0f);
    EXPECT_TRUE(Near(c.Scale(c, 3.0f), CVector3(3.0f, -6.0f, 6.0f), 0.0f));
    // 9 + 36 + 36, from the scaled vector.
    EXPECT_EQ(c.LengthSquared(), 81.0f);
    EXPECT_TRUE(Near(CVector3(), CVector3(0.0f, 0.0f, 0.0f), 0.0f));
}

// In the last case the axis and the angle are both negative and the signs cancel: sin(-Pi / 6)
// times -1 gives y = 1/2.
TEST(Quaternion, FromAxisAngle) {
    struct {
        CVector3 axis;
        float angle;
        CQuaternion expected;
    } const cases[] = {
        {{0.0f, 0.0f, 0.0f}, 1.0f, {0.0f, 0.0f, 0.0f, 1.0f}},
        {{1e-8f, 0.0f, 0.0f}, 1.0f, {0.0f, 0.0f, 0.0f, 1.0f}},          // below 2^-23 counts as zero
        {{0.0f, 0.0f, 2.0f}, Pi, {0.0f, 0.0f, 1.0f, std::cos(Pi / 2)}}, // the axis need not be unit
        {{3.0f, 0.0f, 0.0f}, Pi / 2, {std::sin(Pi / 4), 0.0f, 0.0f, std::cos(Pi / 4)}},
        {{0.0f, -1.0f, 0.0f}, -Pi / 3, {0.0f, std::sin(Pi / 6), 0.0f, std::cos(Pi / 6)}},
    };
    for (const auto& c : cases) {
        // Starts from values no case expects, so a component left unwritten shows up.
        CQuaternion q(9.0f, 9.0f, 9.0f, 9.0f);
        q.FromAxisAngle(c.axis, c.angle);
        EXPECT_TRUE(Near(q, c.expected, 1e-7f)) << "axis " << c.axis;
    }
    EXPECT_EQ(AxisAngle(0.0f, 0.0f, 2.0f, Pi).z, 1.0f);
}

// Counter-clockwise seen from the axis tip; InverseRotate turns back.
TEST(Quaternion, RotateFollowsTheRightHandRule) {
    struct {
        CQuaternion q;
        CVector3 v;
        CVector3 rotated;
    } const cases[] = {
        {AxisAngle(0, 0, 1, Pi / 2), {1, 0, 0}, {0, 1, 0}},
        {AxisAngle(1, 0, 0, Pi / 2), {0, 1, 0}, {0, 0, 1}},
        {AxisAngle(0, 1, 0, Pi / 2), {0, 0, 1}, {1, 0, 0}},
        {AxisAngle(0, 1, 0, Pi), {1, 2, 3}, {-1, 2, -3}},
        {AxisAngle(1, 1, 1, 2 * Pi / 3), {1, 0, 0}, {0, 1, 0}},
        {CQuaternion(), {4, 5, 6}, {4, 5, 6}},
    };
    for (const auto& c : cases) {
        CVector3 out;
        EXPECT_TRUE(Near(CQuaternion::Rotate(out, c.q, c.v), c.rotated)) << c.q;
        EXPECT_TRUE(Near(CQuaternion::InverseRotate(out, c.q, c.rotated), c.v)) << c.q;
        // The vector is its own output here, so the input must be read in full before anything is
        // stored.
        CVector3 same = c.v;
        EXPECT_TRUE(Near(CQuaternion::Rotate(same, c.q, same), c.rotated)) << "in place " << c.q;
    }
}

// The order matters for this vector: b first takes y to z, which a leaves alone, while a first
// would take y to -x, which b leaves alone.
TEST(Quaternion, ProductRotatesByTheRightOperandFirst) {
    const CQuaternion a = AxisAngle(0, 0, 1, Pi / 2);
    const CQuaternion b = AxisAngle(1, 0, 0, Pi / 2);
    CQuaternion ab;
    a.Multiply(ab, b);
    CVector3 viaProduct, step, viaSteps;
    CQuaternion::Rotate(viaProduct, ab, CVector3(0, 1, 0));
    CQuaternion::Rotate(step, b, CVector3(0, 1, 0)); // y -> z
    CQuaternion::Rotate(viaSteps, a, step);          // z stays
    EXPECT_TRUE(Near(viaProduct, CVector3(0, 0, 1)));
    EXPECT_TRUE(Near(viaProduct, viaSteps));

    CQuaternion back;
    // conj(a) a is the identity for a unit a, so b is left over.
    a.ConjugateMultiply(back, ab);
    EXPECT_TRUE(Near(back, b));
    CQuaternion self = a;
    // One object is both operands and the output; the identity comes out only if the product is
    // complete before it is stored.
    self.ConjugateMultiply(self, self);
    EXPECT_TRUE(Near(self, CQuaternion(0, 0, 0, 1)));
}

TEST(Quaternion, SlerpEnds) {
    const CQuaternion a = AxisAngle(0, 0, 1, 0.3f);
    const CQuaternion b = AxisAngle(1, 2, 0, 1.2f);
    const CQuaternion negB(-b.x, -b.y, -b.z, -b.w);
    // The expected ends below hold only if a and b are on the same side, so that b is reached
    // directly and negB through the flip. The product is cos(0.15) cos(0.6), about 0.82.
    ASSERT_GE(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w, 0.0f);
    struct {
        CQuaternion from, to;
        float t;
        CQuaternion expected;
    } const cases[] = {
        {a, b, 0.0f, a},    {a, b, 1.0f, b},
        {a, negB, 0.0f, a}, {a, negB, 1.0f, b}, // the shorter path ends at -to
        {b, a, 1.0f, a},
    };
    for (const auto& c : cases) {
        CQuaternion out;
        EXPECT_TRUE(Near(CQuaternion::Slerp(out, c.from, c.to, c.t), c.expected, 1e-6f)) << "t " << c.t;
    }
}

// The product of q and -q is -1, which the flip makes 1, so the linear weights apply: (1 - t) q -
// t (-q) = q. Without the flip the two would cancel to zero at t = 0.5.
TEST(Quaternion, SlerpOfARotationAndItsNegativeStaysPut) {
    const CQuaternion q = AxisAngle(1, -1, 2, 0.8f);
    const CQuaternion neg(-q.x, -q.y, -q.z, -q.w);
    for (float t : {0.0f, 0.25f, 0.5f, 0.9f, 1.0f}) {
        CQuaternion out;
        EXPECT_TRUE(Near(CQuaternion::Slerp(out, q, neg, t), q, 1e-6f)) << "t " << t;
        EXPECT_TRUE(Near(CQuaternion::Slerp(out, q, q, t), q, 1e-6f)) << "t " << t;
    }
}

TEST(Quaternion, SlerpFollowsTheArc) {
    // The default quaternion is the identity, so a fraction t of the way to b is a turn by t times
    // a right angle.
    const CQuaternion a;
    const CQuaternion b = AxisAngle(0, 0, 1, Pi / 2);
    CQuaternion out;
    EXPECT_TRUE(Near(CQuaternion::Slerp(out, a, b, 0.5f), AxisAngle(0, 0, 1, Pi / 4), 1e-6f));
    EXPECT_TRUE(Near(CQuaternion::Slerp(out, a, b, 0.25f), AxisAngle(0, 0, 1, Pi / 8), 1e-6f));
    // The weights follow the angle, not the chord: length stays 1 midway.
    CQuaternion::Slerp(out, a, AxisAngle(0, 1, 0, 3.0f), 0.5f);
    // The two ends have a product of cos(1.5), about 0.07; their plain average would have a
    // squared length of only about 0.54.
    EXPECT_NEAR(out.x * out.x + out.y * out.y + out.z * out.z + out.w * out.w, 1.0f, 1e-6f);
}

// Every unit rotation survives matrix and back, half turns included (they take the diagonal branch).
TEST(Quaternion, MatrixRoundTrips) {
    // The identity and the turn by 0.7 have a positive trace; the others, including the turns by
    // 2.5, -3.0 and 3.1, have a negative one and are read from the largest diagonal element.
    const CQuaternion cases[] = {
        CQuaternion(),
        CQuaternion(1, 0, 0, 0),
        CQuaternion(0, 1, 0, 0),
        CQuaternion(0, 0, 1, 0),
        AxisAngle(1, 0, 0, Pi),
        AxisAngle(0, 1, 0, Pi),
        AxisAngle(0, 0, 1, Pi),
        AxisAngle(1, 1, 0, Pi),
        AxisAngle(0, -1, 1, Pi),
        AxisAngle(1, 2, 3, 0.7f),
        AxisAngle(-3, 1, 0.5f, 2.5f),
        AxisAngle(0, 1, 0, -3.0f),
        AxisAngle(1, 0, 0, 3.1f),
    };
    for (const CQuaternion& q : cases) {
        CMatrix3 m;
        m.FromQuaternion(q);
        CQuaternion back(9, 9, 9, 9);
        // The sign may change on the way: the turn by -3.0 about y starts with y near -0.997, but
        // the square root in FromMatrix is positive, so -q comes back.
        EXPECT_TRUE(SameRotation(back.FromMatrix(m), q, 2e-6f)) << q;
    }
}

TEST(Quaternion, FromDirectionTurnsZOntoTheDirection) {
    // The last two directions are parallel to up and need the replacement up vector; (0, -2, 0) is
    // also not of unit length.
    const CVector3 dirs[] = {{0, 0, 1}, {1, 0, 0}, {0.3f, -0.4f, 0.5f}, {0, 1, 0}, {0, -2, 0}};
    for (const CVector3& dir : dirs) {
        CQuaternion q;
        q.FromDirection(dir, CVector3(0, 1, 0));
        CVector3 z;
        // The rotated z axis keeps length 1, so the direction is scaled to unit length before
        // comparing.
        const float len = std::sqrt(dir.LengthSquared());
        EXPECT_TRUE(Near(CQuaternion::Rotate(z, q, CVector3(0, 0, 1)),
                         CVector3(dir.x / len, dir.y / len, dir.z / len)))
            << dir;
    }
}

} // namespace
