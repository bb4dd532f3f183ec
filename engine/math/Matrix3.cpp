/*
 * Fills a rotation matrix from an axis and angle, a quaternion or a viewing direction, and applies
 * the inverse rotation to a vector. The three builders overwrite the nine elements and return the
 * matrix, so a call can be passed straight on.
 */
#include "engine/math/Matrix3.h"

#include <cmath>

#include "engine/math/Quaternion.h"
#include "engine/math/VectorOps.h"

namespace {

// Below this squared length dir and up count as parallel.
constexpr float ParallelLimit = 0.00001f;

} // namespace

// Rodrigues' formula: c times the identity, plus t times the outer product of n with itself, plus
// s times the cross-product matrix of n. A quarter turn about z has c = 0 and s = 1, giving m[1] =
// -1 and m[3] = 1, which takes x to y.
CMatrix3& CMatrix3::FromAxisAngle(const CVector3& axis, float angle) {
    const CVector3 n = VectorOps::Divide(axis, VectorOps::Length(axis));
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float t = 1.0f - c;
    m[0] = t * (n.x * n.x) + c;
    m[1] = t * n.x * n.y - n.z * s;
    m[2] = t * n.x * n.z + n.y * s;
    m[3] = t * n.x * n.y + n.z * s;
    m[4] = t * (n.y * n.y) + c;
    m[5] = t * n.y * n.z - n.x * s;
    m[6] = t * n.x * n.z - n.y * s;
    m[7] = t * n.y * n.z + n.x * s;
    m[8] = t * (n.z * n.z) + c;
    return *this;
}

// The diagonal relies on x, y, z and w having squares that sum to 1; another length does not give
// a rotation.
CMatrix3& CMatrix3::FromQuaternion(const CQuaternion& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    m[0] = 1.0f - 2.0f * (y * y + z * z);
    m[1] = 2.0f * (x * y - w * z);
    m[2] = 2.0f * (x * z + w * y);
    m[3] = 2.0f * (x * y + w * z);
    m[4] = 1.0f - 2.0f * (x * x + z * z);
    m[5] = 2.0f * (y * z - w * x);
    m[6] = 2.0f * (x * z - w * y);
    m[7] = 2.0f * (y * z + w * x);
    m[8] = 1.0f - 2.0f * (x * x + y * y);
    return *this;
}

CMatrix3& CMatrix3::FromDirection(const CVector3& dir, const CVector3& up) {
    using namespace VectorOps;
    const CVector3 d = Divide(dir, Length(dir));
    // d has unit length, so for a unit up this product's length is the sine of the angle between
    // them; the limit is reached at about 0.003 radians.
    CVector3 r = Cross(d, up);
    if (r.LengthSquared() < ParallelLimit)
        r = Cross(d, CVector3(up.y, up.z, up.x));
    r = Divide(r, Length(r));
    // Already of unit length, as d and r are perpendicular unit vectors. The order d x r makes the
    // determinant +1 instead of -1.
    const CVector3 u = Cross(d, r);
    m[0] = r.x;
    m[1] = u.x;
    m[2] = d.x;
    m[3] = r.y;
    m[4] = u.y;
    m[5] = d.y;
    m[6] = r.z;
    m[7] = u.z;
    m[8] = d.z;
    return *this;
}

// Each component is the product of v with one column. The three arguments are computed before Set
// stores them, so out may be v itself.
CVector3& CMatrix3::Transform(CVector3& out, const CVector3& v) const {
    out.Set(v.x * m[0] + v.y * m[3] + v.z * m[6], v.x * m[1] + v.y * m[4] + v.z * m[7],
            v.x * m[2] + v.y * m[5] + v.z * m[8]);
    return out;
}
