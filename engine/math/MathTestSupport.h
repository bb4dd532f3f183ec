// Comparisons for the maths tests: component-wise, within a tolerance.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "engine/math/Matrix3.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vector3.h"

// Declared in the global namespace beside the vector type, so that argument-dependent lookup finds
// it from inside the tests' own namespaces.
inline std::ostream& operator<<(std::ostream& os, const CVector3& v) {
    return os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}

inline std::ostream& operator<<(std::ostream& os, const CQuaternion& q) {
    return os << "(" << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ")";
}

// The limit is inclusive, so a tolerance of 0 asks for equal components, with 0 and -0 counting as
// equal. A NaN fails, because its comparisons are false.
inline ::testing::AssertionResult Near(const CVector3& a, const CVector3& b, float tolerance = 1e-5f) {
    if (std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
        std::fabs(a.z - b.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " is not " << b;
}

// Tells q from -q; SameRotation accepts either.
inline ::testing::AssertionResult Near(const CQuaternion& a, const CQuaternion& b, float tolerance = 1e-5f) {
    if (std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
        std::fabs(a.z - b.z) <= tolerance && std::fabs(a.w - b.w) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " is not " << b;
}

// The same rotation: q or -q.
inline ::testing::AssertionResult SameRotation(const CQuaternion& a, const CQuaternion& b,
                                               float tolerance = 1e-5f) {
    // A rotation uses the quaternion twice, as q v conj(q), so negating its four components
    // cancels out.
    if (Near(a, b, tolerance) || Near(a, CQuaternion(-b.x, -b.y, -b.z, -b.w), tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " is not the rotation " << b;
}

inline CVector3 Column(const CMatrix3& m, int c) {
    return CVector3(m.At(0, c), m.At(1, c), m.At(2, c));
}

inline CQuaternion AxisAngle(float x, float y, float z, float angle) {
    CQuaternion q;
    // FromAxisAngle returns a reference to the local q; returning by value copies it before q goes
    // away.
    return q.FromAxisAngle(CVector3(x, y, z), angle);
}

// The nearest float is slightly above pi, so cos(Pi / 2) is about -4.4e-8 rather than 0.
inline constexpr float Pi = 3.14159265358979f;
