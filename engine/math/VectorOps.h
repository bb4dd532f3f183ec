// Small vector helpers shared by the maths, the scene nodes and the camera. Each keeps the plain
// left-to-right order of its formula, which the callers' results depend on.
#pragma once

#include <cmath>

#include "engine/math/Vector3.h"

namespace VectorOps {

inline float Dot(const CVector3& a, const CVector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline CVector3 Cross(const CVector3& a, const CVector3& b) {
    return CVector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

inline float Length(const CVector3& v) {
    return std::sqrt(v.LengthSquared());
}

// Divides every component (not a multiplication by the reciprocal, which rounds differently).
inline CVector3 Divide(const CVector3& v, float d) {
    return CVector3(v.x / d, v.y / d, v.z / d);
}

inline CVector3 Add(const CVector3& a, const CVector3& b) {
    return CVector3(a.x + b.x, a.y + b.y, a.z + b.z);
}
inline CVector3 Sub(const CVector3& a, const CVector3& b) {
    return CVector3(a.x - b.x, a.y - b.y, a.z - b.z);
}
inline CVector3 Mul(const CVector3& v, float s) {
    return CVector3(v.x * s, v.y * s, v.z * s);
}

} // namespace VectorOps
