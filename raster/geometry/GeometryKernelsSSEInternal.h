// Pieces shared by the SSE and SSE packed forms of the geometry kernels. SSE instructions only
// (no SSE2); the reciprocals are the processor's 12-bit estimates, never refined.
#pragma once

#include <xmmintrin.h>

#include <cstdint>

#include "engine/math/Camera.h"
#include "engine/math/SceneNode.h"
#include "raster/geometry/GeometryKernels.h"

namespace GeometryKernelsSSEInternal {

// The SSE and SSE packed forms share the begin, the world update and the progress flags, so what
// one of them builds for an object serves the other: the object matrix and the camera-space box go
// into both contexts.

// Brings the two nodes' world transforms up to date (below root) when stale, builds the
// object-to-camera matrix into both contexts and sets the matrix flag. Clears the focal flag: a
// fresh matrix does not carry the focal lengths.
void BuildObjectMatrixSSE(CSceneNode* cameraNode, CSceneNode* objectNode, CSceneNode* root);

// Keeps a camera-space box (centre, half-axes; w ignored) in both contexts and sets the box flag.
void StoreCameraBoxSSE(__m128 centre, const __m128 axes[3]);

// The frustum test of a camera-space box, the four side planes at once.
std::uint32_t ClassifyCameraBoxSSE(const CVector4& p, const CVector4 h[3], const CCamera& camera);

// Whether the non-temporal stores may be used on this destination.
inline bool Aligned16(const void* p) {
    return (reinterpret_cast<std::uintptr_t>(p) & 15) == 0;
}

} // namespace GeometryKernelsSSEInternal
