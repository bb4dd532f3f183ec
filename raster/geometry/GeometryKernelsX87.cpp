// The X87 form: scalar code whose intermediates are doubles, as the x87 unit keeps them in its
// registers at 53-bit precision; only what goes to memory is rounded to float. Divisions are exact
// and every clip comparison is strict, so a value on a limit is inside.
#include "raster/geometry/GeometryKernels.h"
#include "raster/geometry/GeometryKernelsInternal.h"

using namespace GeometryKernelsInternal;

namespace {

// Places an object in camera space and runs its vertices or its box through that placement. Stale
// world transforms are refreshed, one object-to-camera matrix is built, and vertices then get clip
// codes or are projected. The matrix and the classified box stay in GeometryContextX87, and bits
// in GeometryKernelPathFlags record which are current. A set bit makes later calls reuse the
// stored data without comparing arguments, so the bits must be cleared before another camera,
// object or box is used.
GeometryKernelContext& Context() {
    return GeometryContextX87;
}

// The parent's world fields are taken as current, so parents must be composed before their
// children. The local offset is scaled by the parent, then turned by its orientation. Under an
// unrotated parent of scale 2 at x = 10, a child at local x = 3 with local scale 0.5 lands at x =
// 16 with world scale 1.
void ComposeWorld(CSceneNode* child, const CSceneNode* parent) {
    double pq[4], cq[4], q[4];
    LoadQuaternion(pq, parent->m_worldOrientation);
    LoadQuaternion(cq, child->m_localOrientation);
    QuaternionProduct(q, pq, cq);
    const double parentScale = parent->m_worldScale;
    const double local[3] = {parentScale * child->m_localPosition.x, parentScale * child->m_localPosition.y,
                             parentScale * child->m_localPosition.z};
    double offset[3];
    RotateVector(offset, pq, local);
    child->m_worldScale = static_cast<float>(parentScale * child->m_localScale);
    child->m_worldOrientation.Set(static_cast<float>(q[0]), static_cast<float>(q[1]),
                                  static_cast<float>(q[2]), static_cast<float>(q[3]));
    child->m_worldPosition.Set(static_cast<float>(parent->m_worldPosition.x + offset[0]),
                               static_cast<float>(parent->m_worldPosition.y + offset[1]),
                               static_cast<float>(parent->m_worldPosition.z + offset[2]));
    child->m_worldValid = true;
}

void BuildObjectMatrix(CSceneNode* cameraNode, CSceneNode* objectNode, CSceneNode* root) {
    if (!cameraNode->m_worldValid)
        UpdateWorldTransformX87(cameraNode, root);
    if (!objectNode->m_worldValid)
        UpdateWorldTransformX87(objectNode, root);
    const CSceneNode& c = *cameraNode;
    const CSceneNode& o = *objectNode;

    double inverse[4], oq[4], r[4];
    LoadQuaternion(inverse, c.m_worldOrientation);
    // Negating the vector part gives the conjugate, which equals the inverse only for a unit
    // quaternion, so the camera's orientation must be normalized.
    inverse[0] = -inverse[0];
    inverse[1] = -inverse[1];
    inverse[2] = -inverse[2];
    LoadQuaternion(oq, o.m_worldOrientation);
    QuaternionProduct(r, inverse, oq);

    const double cameraScale = c.m_worldScale;
    // Sizes and offsets are both divided by the camera's scale, which must not be zero. An object
    // of scale 3 under a camera of scale 2 gets k = 1.5, and a rotated offset of 8 is stored as 4.
    const double k = o.m_worldScale / cameraScale;
    const double d[3] = {static_cast<double>(o.m_worldPosition.x) - c.m_worldPosition.x,
                         static_cast<double>(o.m_worldPosition.y) - c.m_worldPosition.y,
                         static_cast<double>(o.m_worldPosition.z) - c.m_worldPosition.z};
    double t[3];
    RotateVector(t, inverse, d);
    double m[3][3];
    RotationMatrix(m, r, k);

    GeometryKernelContext& ctx = Context();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            ctx.matrix[i][j] = static_cast<float>(m[i][j]);
        ctx.translation[i] = static_cast<float>(t[i] / cameraScale);
    }
    ctx.rotation.Set(static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2]),
                     static_cast<float>(r[3]));
    ctx.scale = static_cast<float>(k);
    // A fresh matrix does not carry the focal lengths yet.
    GeometryKernelPathFlags = (GeometryKernelPathFlags | kGeometryPathMatrix) & ~kGeometryPathFocal;
}

// The matrix bit does not say which nodes the matrix belongs to; while it is set, the node
// arguments are ignored.
void EnsureObjectMatrix(CSceneNode* cameraNode, CSceneNode* objectNode, CSceneNode* root) {
    if (!(GeometryKernelPathFlags & kGeometryPathMatrix))
        BuildObjectMatrix(cameraNode, objectNode, root);
}

// p = M v + t, in double.
void Transform(double p[3], const GeometryKernelContext& ctx, const CVector3& v) {
    const double x = v.x, y = v.y, z = v.z;
    for (int i = 0; i < 3; ++i)
        p[i] = ctx.matrix[i][0] * x + ctx.matrix[i][1] * y + ctx.matrix[i][2] * z + ctx.translation[i];
}

} // namespace

void UpdateWorldTransformX87(CSceneNode* node, CSceneNode* root) {
    WalkWorldTransforms(node, root, ComposeWorld);
}

void ProjectVerticesX87(CSceneNode* cameraNode, CSceneNode* objectNode, const CCamera& camera,
                        const ClipCode* flags, const CVector3* source, CVector4* destination, int count,
                        CSceneNode* root) {
    EnsureObjectMatrix(cameraNode, objectNode, root);
    GeometryKernelContext& ctx = Context();
    // The rows are scaled in place, so the bit must prevent a second pass: 0.5 with focal length
    // 500 becomes 250, and would become 125000 if repeated. Row 2 stays unscaled because it yields
    // the z to divide by.
    if (!(GeometryKernelPathFlags & kGeometryPathFocal)) {
        const float focal[2] = {camera.m_focalX, camera.m_focalY};
        for (int i = 0; i < 2; ++i) {
            for (int j = 0; j < 3; ++j)
                ctx.matrix[i][j] = static_cast<float>(static_cast<double>(ctx.matrix[i][j]) * focal[i]);
            ctx.translation[i] = static_cast<float>(static_cast<double>(ctx.translation[i]) * focal[i]);
        }
        GeometryKernelPathFlags |= kGeometryPathFocal;
    }
    ctx.centerX = camera.m_centerX;
    ctx.centerY = camera.m_centerY;
    ctx.depthScale = camera.m_depthScale;
    ctx.depthOffset = camera.m_depthOffset;

    const double cx = ctx.centerX, cy = ctx.centerY, a = ctx.depthScale, b = ctx.depthOffset;
    for (int i = 0; i < count; ++i) {
        if (!(flags[i] & kClipProject))
            continue;
        double p[3];
        Transform(p, ctx, source[i]);
        // A vertex marked kClipProject needs a non-zero camera z. With p = (200, 100, 4) and
        // centre (320, 240), w is 0.25 and the screen point is (370, 265).
        const double w = 1.0 / p[2];
        StoreVector4(destination[i], static_cast<float>(p[0] * w + cx), static_cast<float>(p[1] * w + cy),
                     static_cast<float>(a - w * b), static_cast<float>(w));
    }
}

ClipCodeSummary ComputeClipCodesX87(CSceneNode* cameraNode, CSceneNode* objectNode, const CCamera& camera,
                                    ClipCode* flags, const CVector3* source, CVector4* destination, int count,
                                    CSceneNode* root) {
    // Run this before ProjectVerticesX87 on the same matrix: a matrix that already carries the
    // focal lengths is reused as it is, and x and y then come out scaled.
    EnsureObjectMatrix(cameraNode, objectNode, root);
    GeometryKernelContext& ctx = Context();
    ctx.slopes[0] = camera.m_slopeLeft;
    ctx.slopes[1] = camera.m_slopeTop;
    ctx.slopes[2] = camera.m_slopeRight;
    ctx.slopes[3] = camera.m_slopeBottom;
    ctx.nearDistance = camera.m_near;
    ctx.farDistance = camera.m_far;
    GeometryKernelPathFlags |= kGeometryPathFrustum;

    const double s0 = ctx.slopes[0], s1 = ctx.slopes[1], s2 = ctx.slopes[2], s3 = ctx.slopes[3];
    const double nearDistance = ctx.nearDistance, farDistance = ctx.farDistance;
    // Codes kClipMinX and kClipMinX | kClipNear give all = kClipMinX, meaning that the whole batch
    // lies beyond one limit. An empty batch returns all = 0xFF and any = 0.
    ClipCode all = 0xFF;
    ClipCode any = 0;
    for (int i = 0; i < count; ++i) {
        double p[3];
        Transform(p, ctx, source[i]);
        // The w component is not written, and the tests below use the unrounded doubles.
        CVector4& out = destination[i];
        out.x = static_cast<float>(p[0]);
        out.y = static_cast<float>(p[1]);
        out.z = static_cast<float>(p[2]);
        const double x = p[0], y = p[1], z = p[2];
        ClipCode code = 0;
        // Multiplying the slope by z avoids a division: with slope -1 and z = 4 the limit is -4,
        // so x = -5 is outside and x = -4 inside.
        if (x < z * s0)
            code |= kClipMinX;
        if (y < z * s1)
            code |= kClipMinY;
        if (x > z * s2)
            code |= kClipMaxX;
        if (y > z * s3)
            code |= kClipMaxY;
        if (z < nearDistance)
            code |= kClipNear;
        if (z > farDistance)
            code |= kClipFar;
        flags[i] = code;
        all &= code;
        any |= code;
    }
    return {all, any};
}

std::uint32_t ClassifyBoxX87(CSceneNode* cameraNode, CSceneNode* objectNode, const CCamera& camera,
                             const GeometryBox& box, CSceneNode* root) {
    GeometryKernelContext& ctx = Context();
    if (!(GeometryKernelPathFlags & kGeometryPathBox)) {
        // Rebuilt even when a matrix is stored, since that one may carry the focal lengths and the
        // box must be in plain camera space.
        BuildObjectMatrix(cameraNode, objectNode, root);
        const CVector3 centre(box.p.x, box.p.y, box.p.z);
        double p[3];
        Transform(p, ctx, centre);
        StoreVector4(ctx.boxCenter, static_cast<float>(p[0]), static_cast<float>(p[1]),
                     static_cast<float>(p[2]), 0.0f);
        const CVector4* axes[3] = {&box.h1, &box.h2, &box.h3};
        for (int a = 0; a < 3; ++a) {
            float h[3];
            // The axes are offsets from the centre, so they take the matrix but not the
            // translation.
            for (int i = 0; i < 3; ++i)
                h[i] = static_cast<float>(ctx.matrix[i][0] * static_cast<double>(axes[a]->x) +
                                          ctx.matrix[i][1] * static_cast<double>(axes[a]->y) +
                                          ctx.matrix[i][2] * static_cast<double>(axes[a]->z));
            StoreVector4(ctx.boxAxes[a], h[0], h[1], h[2], 0.0f);
        }
        // Until this bit is cleared, later calls ignore their box and node arguments, and
        // OcclusionTestBoxX87 reads the same stored box.
        GeometryKernelPathFlags |= kGeometryPathBox;
    }
    const double p[3] = {ctx.boxCenter.x, ctx.boxCenter.y, ctx.boxCenter.z};
    double h[3][3];
    for (int a = 0; a < 3; ++a) {
        h[a][0] = ctx.boxAxes[a].x;
        h[a][1] = ctx.boxAxes[a].y;
        h[a][2] = ctx.boxAxes[a].z;
    }
    return ClassifyCameraBox(p, h, camera);
}
