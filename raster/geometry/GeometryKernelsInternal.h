// Pieces shared by the forms of the geometry kernels: the walk of the world-transform update and
// the formulas written once for a scalar type (double for the X87 form, float for the 3DNow! one).
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/math/Camera.h"
#include "engine/math/SceneNode.h"
#include "raster/geometry/GeometryKernels.h"

namespace GeometryKernelsInternal {

// A node at the top of what is updated takes its local transform as its world transform.
inline void CopyLocalToWorld(CSceneNode* node) {
    node->m_worldOrientation = node->m_localOrientation;
    node->m_worldPosition = node->m_localPosition;
    node->m_worldScale = node->m_localScale;
    node->m_worldValid = true;
}

// Walks up from node through stale nodes until a valid one or one whose parent is root (which
// copies its local transform), then composes the nodes passed top down: compose(child, parent)
// with the parent already valid. A node without a parent ends the walk like one under root, so a
// root that is not an ancestor stops the walk at the top of the tree. Nodes are remembered in a
// fixed window; a longer stale chain is done window by window from the top.
template <class Compose>
void WalkWorldTransforms(CSceneNode* node, CSceneNode* root, Compose compose) {
    constexpr int kWindow = 32;
    if (node == root)
        return;
    while (!node->m_worldValid) {
        CSceneNode* passed[kWindow];
        int count = 0;
        CSceneNode* current = node;
        for (;;) {
            if (current->m_worldValid)
                break;
            CSceneNode* parent = current->m_parent;
            if (parent == root || parent == nullptr) {
                CopyLocalToWorld(current);
                break;
            }
            if (count == kWindow) {
                // The top of this window is still stale: start again from above it.
                count = 0;
            }
            passed[count++] = current;
            current = parent;
        }
        for (int i = count - 1; i >= 0; --i)
            compose(passed[i], passed[i]->m_parent);
    }
}

// r = a (x) b, the Hamilton product, quaternions as (x, y, z, w).
template <class Real>
void QuaternionProduct(Real out[4], const Real a[4], const Real b[4]) {
    const Real x = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    const Real y = a[3] * b[1] + a[1] * b[3] + a[2] * b[0] - a[0] * b[2];
    const Real z = a[3] * b[2] + a[2] * b[3] + a[0] * b[1] - a[1] * b[0];
    const Real w = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

// q v q*, expanded: (w^2 - u.u) v + 2 (u.v) u + 2 w (u x v), u the vector part of q.
template <class Real>
void RotateVector(Real out[3], const Real q[4], const Real v[3]) {
    const Real uu = q[0] * q[0] + q[1] * q[1] + q[2] * q[2];
    const Real uv = q[0] * v[0] + q[1] * v[1] + q[2] * v[2];
    const Real s = q[3] * q[3] - uu;
    const Real cx = q[1] * v[2] - q[2] * v[1];
    const Real cy = q[2] * v[0] - q[0] * v[2];
    const Real cz = q[0] * v[1] - q[1] * v[0];
    const Real two = 2;
    out[0] = s * v[0] + two * uv * q[0] + two * q[3] * cx;
    out[1] = s * v[1] + two * uv * q[1] + two * q[3] * cy;
    out[2] = s * v[2] + two * uv * q[2] + two * q[3] * cz;
}

// The rotation matrix of r (rows), every element times k.
template <class Real>
void RotationMatrix(Real m[3][3], const Real r[4], Real k) {
    const Real one = 1;
    const Real two = 2;
    const Real x = r[0], y = r[1], z = r[2], w = r[3];
    m[0][0] = (one - two * (y * y + z * z)) * k;
    m[0][1] = two * (x * y - w * z) * k;
    m[0][2] = two * (x * z + w * y) * k;
    m[1][0] = two * (x * y + w * z) * k;
    m[1][1] = (one - two * (x * x + z * z)) * k;
    m[1][2] = two * (y * z - w * x) * k;
    m[2][0] = two * (x * z - w * y) * k;
    m[2][1] = two * (y * z + w * x) * k;
    m[2][2] = (one - two * (x * x + y * y)) * k;
}

template <class Real>
void LoadQuaternion(Real out[4], const CQuaternion& q) {
    out[0] = q.x;
    out[1] = q.y;
    out[2] = q.z;
    out[3] = q.w;
}

template <class Real>
void LoadVector(Real out[3], const CVector3& v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// The side planes in the order of the test, with the clip bit each one sets.
struct SidePlane {
    const CVector3 CCamera::*normal;
    ClipCode bit;
};
inline constexpr SidePlane kSidePlanes[4] = {
    {&CCamera::m_planeLeft, kClipMinX},
    {&CCamera::m_planeRight, kClipMaxX},
    {&CCamera::m_planeTop, kClipMinY},
    {&CCamera::m_planeBottom, kClipMaxY},
};

// The frustum test of a camera-space box (centre p, half-axes h), in the plane order near, far,
// minimum x, maximum x, minimum y, maximum y.
template <class Real>
std::uint32_t ClassifyCameraBox(const Real p[3], const Real h[3][3], const CCamera& camera) {
    std::uint32_t code = 0;
    const Real rz = std::fabs(h[0][2]) + std::fabs(h[1][2]) + std::fabs(h[2][2]);
    const Real dNear = static_cast<Real>(camera.m_near) - p[2];
    if (dNear > rz)
        return kClipCulled;
    if (-rz < dNear)
        code |= kClipNear;
    const Real dFar = p[2] - static_cast<Real>(camera.m_far);
    if (dFar > rz)
        return kClipCulled;
    if (-rz < dFar)
        code |= kClipFar;
    for (const SidePlane& plane : kSidePlanes) {
        const CVector3& n = camera.*plane.normal;
        const Real nx = n.x, ny = n.y, nz = n.z;
        const Real d = nx * p[0] + ny * p[1] + nz * p[2];
        Real r = 0;
        for (int i = 0; i < 3; ++i)
            r += std::fabs(nx * h[i][0] + ny * h[i][1] + nz * h[i][2]);
        if (d > r)
            return kClipCulled;
        if (std::fabs(d) < r)
            code |= plane.bit;
    }
    return code;
}

inline void StoreVector4(CVector4& out, float x, float y, float z, float w) {
    out.x = x;
    out.y = y;
    out.z = z;
    out.w = w;
}

} // namespace GeometryKernelsInternal
