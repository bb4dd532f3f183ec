/*
 * Computes component-wise sums, differences and scalings; all three arguments are evaluated before
 * Set stores one, so out may alias an operand.
 */
#include "engine/math/Vector3.h"

CVector3& CVector3::Add(CVector3& out, const CVector3& v) const {
    out.Set(x + v.x, y + v.y, z + v.z);
    return out;
}

CVector3& CVector3::Subtract(CVector3& out, const CVector3& v) const {
    out.Set(x - v.x, y - v.y, z - v.z);
    return out;
}

CVector3& CVector3::Scale(CVector3& out, float s) const {
    out.Set(x * s, y * s, z * s);
    return out;
}

float CVector3::LengthSquared() const {
    return x * x + y * y + z * z;
}
