// The segment-against-triangle test of the clickable zones.
#pragma once

#include <cstdint>

#include "engine/math/Vector3.h"

// Bits of the mode and of the result code.
inline constexpr int32_t RayTriangleFront = 1; // the side that sees X0, X1, X2 counter-clockwise
inline constexpr int32_t RayTriangleBack = 2;
inline constexpr int32_t RayTriangleHit = 8;

struct CRayHit {
    CVector3 point; // the hit point, or the segment's origin when it misses
    int32_t code;   // 0 on a miss; 9 for a front hit, 10 for a back hit
};

// The segment from origin to end against the triangle X0, X1, X2, both ends included. mode selects
// the sides that count (its two low bits).
CRayHit IntersectRayTriangle(const CVector3& origin, const CVector3& end, const CVector3& X0,
                             const CVector3& X1, const CVector3& X2, int mode);
