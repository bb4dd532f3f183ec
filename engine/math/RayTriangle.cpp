/*
 * Solves for the barycentric weights u and v and for the position t along the segment, leaving at
 * the first range test that fails. The determinant's sign tells which side the segment meets, and
 * a side that mode leaves out ends the test before the division.
 */
#include "engine/math/RayTriangle.h"

#include <cmath>

#include "engine/math/VectorOps.h"

namespace {

// 2^-23: a smaller determinant means the segment runs along the triangle's plane.
constexpr float DeterminantLimit = 1.1920929e-07f;

} // namespace

CRayHit IntersectRayTriangle(const CVector3& origin, const CVector3& end, const CVector3& X0,
                             const CVector3& X1, const CVector3& X2, int mode) {
    using namespace VectorOps;
    const CRayHit miss{origin, 0};
    mode &= RayTriangleFront | RayTriangleBack;
    const CVector3 e1 = Sub(X1, X0);
    const CVector3 e2 = Sub(X2, X0);
    const CVector3 d = Sub(end, origin);
    const CVector3 p = Cross(d, e2);
    const float det = Dot(p, e1);

    const int32_t facing = det > 0.0f ? (mode & RayTriangleFront) : (mode & RayTriangleBack);
    if (facing == 0 || std::fabs(det) <= DeterminantLimit)
        return miss;

    const float inv = 1.0f / det;
    const CVector3 s = Sub(origin, X0);
    const float u = Dot(s, p) * inv;
    // Written as a negated range so that a NaN u misses too.
    if (!(u >= 0.0f && u <= 1.0f))
        return miss;
    const CVector3 q = Cross(s, e1);
    const float v = Dot(q, d) * inv;
    if (!(v >= 0.0f && u + v <= 1.0f))
        return miss;
    // d is the whole segment, not a unit vector, so t = 0.05 is a twentieth of the way to end.
    const float t = Dot(q, e2) * inv;
    if (!(t >= 0.0f && t <= 1.0f))
        return miss;
    return CRayHit{Add(origin, Mul(d, t)), facing | RayTriangleHit};
}
