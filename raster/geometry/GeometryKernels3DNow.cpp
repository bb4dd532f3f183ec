// The 3DNow! form: single-precision arithmetic on pairs of floats, as the two-lane registers of
// that instruction set hold them. Reciprocals are exact. Clip comparisons are strict except the
// far plane, where z = far lies outside.
#include "raster/geometry/GeometryKernels.h"
#include "raster/geometry/GeometryKernelsInternal.h"

using namespace GeometryKernelsInternal;

namespace {

// Computes in single precision, two floats at a time, what an object needs on its way to the
// screen. The pair helpers carry quaternion products and rotations; these compose world transforms
// down the scene tree and build the object-to-camera matrix, which lands in GeometryContext3DNow.
// The vertex kernels and the box test work from that matrix, and GeometryKernelPathFlags records
// which parts of the context hold the current object, so the flags must be cleared before a new
// object starts. Clip codes have to come before the projection, because the projection multiplies
// the first two matrix rows by the focal lengths in place.
struct FloatPair {
    float lo;
    float hi;
};

FloatPair Mul(FloatPair a, FloatPair b) {
    return {a.lo * b.lo, a.hi * b.hi};
}
FloatPair Add(FloatPair a, FloatPair b) {
    return {a.lo + b.lo, a.hi + b.hi};
}
FloatPair Sub(FloatPair a, FloatPair b) {
    return {a.lo - b.lo, a.hi - b.hi};
}
// The sums of each pair: (a.lo + a.hi, b.lo + b.hi).
FloatPair Accumulate(FloatPair a, FloatPair b) {
    return {a.lo + a.hi, b.lo + b.hi};
}
FloatPair Splat(float v) {
    return {v, v};
}
// A full division, so a camera scale of exactly 1 leaves the object matrix unchanged, which an
// estimate would not promise.
float Reciprocal(float v) {
    return 1.0f / v;
}

GeometryKernelContext& Context() {
    return GeometryContext3DNow;
}

// a (x) b with the quaternions as the pairs (x, y) and (z, w).
void QuaternionProductPairs(FloatPair out[2], const FloatPair a[2], const FloatPair b[2]) {
    // Both operands are read into locals and out is written only at the end, so out may be the
    // same array as a or b.
    const float ax = a[0].lo, ay = a[0].hi, az = a[1].lo, aw = a[1].hi;
    const FloatPair bxy = b[0], bzw = b[1];
    // (x, y) = aw (bx, by) + (ax, ay) bw + (ay bz, az bx) - (az by, ax bz)
    FloatPair xy = Mul(Splat(aw), bxy);
    xy = Add(xy, Mul(FloatPair{ax, ay}, Splat(bzw.hi)));
    xy = Add(xy, Mul(FloatPair{ay, az}, FloatPair{bzw.lo, bxy.lo}));
    xy = Sub(xy, Mul(FloatPair{az, ax}, FloatPair{bxy.hi, bzw.lo}));
    // (z, w) = aw (bz, bw) + (az, -ax) (bw, bx) + (ax, -ay) (by, by) - (ay, az) (bx, bz)
    FloatPair zw = Mul(Splat(aw), bzw);
    // The w lane needs three subtractions where z needs one. Negating ax here and ay in the next
    // step lets both lanes share the same add, add, subtract sequence: w = aw bw - ax bx - ay by -
    // az bz.
    zw = Add(zw, Mul(FloatPair{az, -ax}, FloatPair{bzw.hi, bxy.lo}));
    zw = Add(zw, Mul(FloatPair{ax, -ay}, Splat(bxy.hi)));
    zw = Sub(zw, Mul(FloatPair{ay, az}, FloatPair{bxy.lo, bzw.lo}));
    out[0] = xy;
    out[1] = zw;
}

void LoadPairs(FloatPair out[2], const CQuaternion& q) {
    out[0] = {q.x, q.y};
    out[1] = {q.z, q.w};
}

// q v q* = (w^2 - u.u) v + 2 (u.v) u + 2 w (u x v).
void RotatePairs(float out[3], const FloatPair q[2], const float v[3]) {
    // The expansion is a pure rotation only for a unit q; any other length also scales the result
    // by its square.
    const FloatPair u = q[0];
    const float uz = q[1].lo, w = q[1].hi;
    const FloatPair uu2 = Mul(u, u);
    const float uu = uu2.lo + uu2.hi + uz * uz;
    const FloatPair uv2 = Mul(u, FloatPair{v[0], v[1]});
    const float uv = uv2.lo + uv2.hi + uz * v[2];
    // For a quarter turn about z, q = (0, 0, 0.7071, 0.7071), and v = (2, 0, 0), both s and uv are
    // 0. What remains is twoW * cxy.hi = 1.4142 * (0.7071 * 2) = 2, so the result is (0, 2, 0).
    const float s = w * w - uu;
    // u x v
    const FloatPair cxy =
        Sub(Mul(FloatPair{u.hi, uz}, FloatPair{v[2], v[0]}), Mul(FloatPair{uz, u.lo}, FloatPair{v[1], v[2]}));
    const float cz = u.lo * v[1] - u.hi * v[0];
    const float twoUv = 2.0f * uv;
    const float twoW = 2.0f * w;
    const FloatPair xy =
        Add(Add(Mul(Splat(s), FloatPair{v[0], v[1]}), Mul(Splat(twoUv), u)), Mul(Splat(twoW), cxy));
    out[0] = xy.lo;
    out[1] = xy.hi;
    out[2] = s * v[2] + twoUv * uz + twoW * cz;
}

// The walk calls this from the top down, so the parent's world values are already valid. The
// child's local position is scaled and rotated by the parent before the parent's position is
// added: with parent scale 2, a quarter turn about z and position (5, 0, 0), a local position (1,
// 0, 0) becomes (2, 0, 0), then (0, 2, 0), then (5, 2, 0).
void ComposeWorld(CSceneNode* child, const CSceneNode* parent) {
    FloatPair pq[2], cq[2], q[2];
    LoadPairs(pq, parent->m_worldOrientation);
    LoadPairs(cq, child->m_localOrientation);
    // The parent stands on the left, so the child's own rotation acts first. The product does not
    // commute; swapping the operands would turn the child about the wrong axes.
    QuaternionProductPairs(q, pq, cq);
    const float parentScale = parent->m_worldScale;
    const FloatPair lxy =
        Mul(Splat(parentScale), FloatPair{child->m_localPosition.x, child->m_localPosition.y});
    const float local[3] = {lxy.lo, lxy.hi, parentScale * child->m_localPosition.z};
    float offset[3];
    RotatePairs(offset, pq, local);
    child->m_worldScale = parentScale * child->m_localScale;
    child->m_worldOrientation.Set(q[0].lo, q[0].hi, q[1].lo, q[1].hi);
    const FloatPair pxy =
        Add(FloatPair{parent->m_worldPosition.x, parent->m_worldPosition.y}, FloatPair{offset[0], offset[1]});
    child->m_worldPosition.Set(pxy.lo, pxy.hi, parent->m_worldPosition.z + offset[2]);
    // The mark ends later walks at this node. Code that changes this node's local transform or one
    // above it must clear the mark, or the old world values stay in use.
    child->m_worldValid = true;
}

// Combines both world transforms into camera = matrix * v + translation. Without rotation, an
// object of scale 2 at x = 9 seen from a camera of scale 4 at x = 1 gives k = 2 / 4 = 0.5 and a
// translation of (9 - 1) / 4 = 2, so the object-space x = 6 lands at 5.
void BuildObjectMatrix(CSceneNode* cameraNode, CSceneNode* objectNode, CSceneNode* root) {
    if (!cameraNode->m_worldValid)
        UpdateWorldTransform3DNow(cameraNode, root);
    if (!objectNode->m_worldValid)
        UpdateWorldTransform3DNow(objectNode, root);
    const CSceneNode& c = *cameraNode;
    const CSceneNode& o = *objectNode;

    FloatPair inverse[2], oq[2], r[2];
    LoadPairs(inverse, c.m_worldOrientation);
    // Negating x, y and z while keeping w gives the conjugate, which is the inverse only of a unit
    // quaternion.
    inverse[0] = Mul(inverse[0], Splat(-1.0f));
    inverse[1].lo = -inverse[1].lo;
    LoadPairs(oq, o.m_worldOrientation);
    QuaternionProductPairs(r, inverse, oq);

    const float inverseScale = Reciprocal(c.m_worldScale);
    const float k = o.m_worldScale * inverseScale;
    // The positions are subtracted before the rotation, so the rotation and the scaling work on
    // the distance between the nodes and not on two possibly large world coordinates.
    const FloatPair dxy = Sub(FloatPair{o.m_worldPosition.x, o.m_worldPosition.y},
                              FloatPair{c.m_worldPosition.x, c.m_worldPosition.y});
    const float d[3] = {dxy.lo, dxy.hi, o.m_worldPosition.z - c.m_worldPosition.z};
    float t[3];
    RotatePairs(t, inverse, d);
    const float rq[4] = {r[0].lo, r[0].hi, r[1].lo, r[1].hi};

    GeometryKernelContext& ctx = Context();
    RotationMatrix(ctx.matrix, rq, k);
    const FloatPair txy = Mul(FloatPair{t[0], t[1]}, Splat(inverseScale));
    ctx.translation[0] = txy.lo;
    ctx.translation[1] = txy.hi;
    ctx.translation[2] = t[2] * inverseScale;
    ctx.rotation.Set(rq[0], rq[1], rq[2], rq[3]);
    ctx.scale = k;
    // A fresh matrix does not carry the focal lengths yet.
    GeometryKernelPathFlags = (GeometryKernelPathFlags | kGeometryPathMatrix) & ~kGeometryPathFocal;
}

// With the flag set the nodes are not looked at, so moving either of them in the middle of an
// object has no effect here.
void EnsureObjectMatrix(CSceneNode* cameraNode, CSceneNode* objectNode, CSceneNode* root) {
    if (!(GeometryKernelPathFlags & kGeometryPathMatrix))
        BuildObjectMatrix(cameraNode, objectNode, root);
}

// (px, py) and pz of M v + t: rows 0 and 1 as pairs summed across, row 2 alone.
void Transform(FloatPair& xy, float& z, const GeometryKernelContext& ctx, const CVector3& v) {
    const FloatPair vxy{v.x, v.y};
    const FloatPair row0 = Mul(FloatPair{ctx.matrix[0][0], ctx.matrix[0][1]}, vxy);
    const FloatPair row1 = Mul(FloatPair{ctx.matrix[1][0], ctx.matrix[1][1]}, vxy);
    const FloatPair row2 = Mul(FloatPair{ctx.matrix[2][0], ctx.matrix[2][1]}, vxy);
    xy = Accumulate(row0, row1);
    xy = Add(xy, Mul(FloatPair{ctx.matrix[0][2], ctx.matrix[1][2]}, Splat(v.z)));
    xy = Add(xy, FloatPair{ctx.translation[0], ctx.translation[1]});
    // Accumulate sums within each pair, so passing row2 twice puts the same sum in both lanes and
    // lo alone is used.
    const FloatPair zz = Accumulate(row2, row2);
    z = zz.lo + ctx.matrix[2][2] * v.z + ctx.translation[2];
}

// M v, without the translation.
void TransformDirection(float out[3], const GeometryKernelContext& ctx, const CVector4& v) {
    // Half-axes are differences of points, so the translation must stay out of them; the relative
    // scale still reaches them through the matrix.
    const FloatPair vxy{v.x, v.y};
    const FloatPair row0 = Mul(FloatPair{ctx.matrix[0][0], ctx.matrix[0][1]}, vxy);
    const FloatPair row1 = Mul(FloatPair{ctx.matrix[1][0], ctx.matrix[1][1]}, vxy);
    const FloatPair row2 = Mul(FloatPair{ctx.matrix[2][0], ctx.matrix[2][1]}, vxy);
    FloatPair xy = Accumulate(row0, row1);
    xy = Add(xy, Mul(FloatPair{ctx.matrix[0][2], ctx.matrix[1][2]}, Splat(v.z)));
    const FloatPair zz = Accumulate(row2, row2);
    out[0] = xy.lo;
    out[1] = xy.hi;
    out[2] = zz.lo + ctx.matrix[2][2] * v.z;
}

} // namespace

void UpdateWorldTransform3DNow(CSceneNode* node, CSceneNode* root) {
    WalkWorldTransforms(node, root, ComposeWorld);
}

void ProjectVertices3DNow(CSceneNode* cameraNode, CSceneNode* objectNode, const CCamera& camera,
                          const ClipCode* flags, const CVector3* source, CVector4* destination, int count,
                          CSceneNode* root) {
    EnsureObjectMatrix(cameraNode, objectNode, root);
    GeometryKernelContext& ctx = Context();
    // The scaling happens in place, so a second pass over the same matrix would apply the focal
    // lengths twice. The flag prevents that, and building a new matrix clears it. Once this has
    // run, the context no longer yields camera-space x and y.
    if (!(GeometryKernelPathFlags & kGeometryPathFocal)) {
        const FloatPair fx = Splat(camera.m_focalX);
        const FloatPair fy = Splat(camera.m_focalY);
        FloatPair row0 = Mul(FloatPair{ctx.matrix[0][0], ctx.matrix[0][1]}, fx);
        FloatPair rest0 = Mul(FloatPair{ctx.matrix[0][2], ctx.translation[0]}, fx);
        FloatPair row1 = Mul(FloatPair{ctx.matrix[1][0], ctx.matrix[1][1]}, fy);
        FloatPair rest1 = Mul(FloatPair{ctx.matrix[1][2], ctx.translation[1]}, fy);
        ctx.matrix[0][0] = row0.lo;
        ctx.matrix[0][1] = row0.hi;
        ctx.matrix[0][2] = rest0.lo;
        ctx.translation[0] = rest0.hi;
        ctx.matrix[1][0] = row1.lo;
        ctx.matrix[1][1] = row1.hi;
        ctx.matrix[1][2] = rest1.lo;
        ctx.translation[1] = rest1.hi;
        GeometryKernelPathFlags |= kGeometryPathFocal;
    }
    // These four are taken from the camera on every call, whereas a changed focal length goes
    // unnoticed until the matrix is built again.
    ctx.centerX = camera.m_centerX;
    ctx.centerY = camera.m_centerY;
    ctx.depthScale = camera.m_depthScale;
    ctx.depthOffset = camera.m_depthOffset;

    const FloatPair centre{ctx.centerX, ctx.centerY};
    for (int i = 0; i < count; ++i) {
        // ComputeClipCodes3DNow writes codes without this bit, so it has to be set in flags
        // between the two kernels for a vertex to be projected.
        if (!(flags[i] & kClipProject))
            continue;
        FloatPair xy;
        float z;
        Transform(xy, z, ctx, source[i]);
        // A marked vertex must have a nonzero z. With fx = 100, centre x 320, near 1 and far 5, a
        // point with x = 2 and z = 4 arrives as xy.lo = 200; w = 0.25 gives screen x = 200 * 0.25
        // + 320 = 370 and depth 1.25 - 0.25 * 1.25 = 0.9375.
        const float w = Reciprocal(z);
        const FloatPair screen = Add(Mul(xy, Splat(w)), centre);
        StoreVector4(destination[i], screen.lo, screen.hi, ctx.depthScale - w * ctx.depthOffset, w);
    }
}

ClipCodeSummary ComputeClipCodes3DNow(CSceneNode* cameraNode, CSceneNode* objectNode, const CCamera& camera,
                                      ClipCode* flags, const CVector3* source, CVector4* destination,
                                      int count, CSceneNode* root) {
    EnsureObjectMatrix(cameraNode, objectNode, root);
    GeometryKernelContext& ctx = Context();
    ctx.slopes[0] = camera.m_slopeLeft;
    ctx.slopes[1] = camera.m_slopeTop;
    ctx.slopes[2] = camera.m_slopeRight;
    ctx.slopes[3] = camera.m_slopeBottom;
    ctx.nearDistance = camera.m_near;
    ctx.farDistance = camera.m_far;
    GeometryKernelPathFlags |= kGeometryPathFrustum;

    const FloatPair minSlopes{ctx.slopes[0], ctx.slopes[1]};
    const FloatPair maxSlopes{ctx.slopes[2], ctx.slopes[3]};
    // The neutral starting values for the AND and the OR. With a count of zero they are returned
    // as they are: 0xFF and 0.
    ClipCode all = 0xFF;
    ClipCode any = 0;
    for (int i = 0; i < count; ++i) {
        FloatPair xy;
        float z;
        Transform(xy, z, ctx, source[i]);
        CVector4& out = destination[i];
        out.x = xy.lo;
        out.y = xy.hi;
        out.z = z;
        // Multiplying the slopes by z avoids dividing x and y by it, so z = 0 needs no special
        // case. With slopes -0.5 and 0.5, z = 10 allows x from -5 to 5. For z = -10 the limits
        // swap to 5 and -5, and x = 0 sets both the minimum and the maximum bit.
        const FloatPair low = Mul(Splat(z), minSlopes);
        const FloatPair high = Mul(Splat(z), maxSlopes);
        ClipCode code = 0;
        if (low.lo > xy.lo)
            code |= kClipMinX;
        if (low.hi > xy.hi)
            code |= kClipMinY;
        if (xy.lo > high.lo)
            code |= kClipMaxX;
        if (xy.hi > high.hi)
            code |= kClipMaxY;
        if (ctx.nearDistance > z)
            code |= kClipNear;
        if (z >= ctx.farDistance)
            code |= kClipFar;
        flags[i] = code;
        // A nonzero AND means that one plane has all the vertices beyond it; a zero OR means that
        // no vertex is beyond any plane.
        all &= code;
        any |= code;
    }
    return {all, any};
}

std::uint32_t ClassifyBox3DNow(CSceneNode* cameraNode, CSceneNode* objectNode, const CCamera& camera,
                               const GeometryBox& box, CSceneNode* root) {
    GeometryKernelContext& ctx = Context();
    if (!(GeometryKernelPathFlags & kGeometryPathBox)) {
        // The build does not go through EnsureObjectMatrix: a matrix that a projection has already
        // scaled by the focal lengths is replaced, so the box is kept in plain camera space. A
        // later projection then scales the new matrix again.
        BuildObjectMatrix(cameraNode, objectNode, root);
        FloatPair xy;
        float z;
        Transform(xy, z, ctx, CVector3(box.p.x, box.p.y, box.p.z));
        StoreVector4(ctx.boxCenter, xy.lo, xy.hi, z, 0.0f);
        const CVector4* axes[3] = {&box.h1, &box.h2, &box.h3};
        for (int a = 0; a < 3; ++a) {
            float h[3];
            TransformDirection(h, ctx, *axes[a]);
            StoreVector4(ctx.boxAxes[a], h[0], h[1], h[2], 0.0f);
        }
        GeometryKernelPathFlags |= kGeometryPathBox;
    }
    const float p[3] = {ctx.boxCenter.x, ctx.boxCenter.y, ctx.boxCenter.z};
    float h[3][3];
    for (int a = 0; a < 3; ++a) {
        h[a][0] = ctx.boxAxes[a].x;
        h[a][1] = ctx.boxAxes[a].y;
        h[a][2] = ctx.boxAxes[a].z;
    }
    // Only the box is cached. The distances and planes come from the camera passed in, so each
    // call tests against its current frustum.
    return ClassifyCameraBox(p, h, camera);
}
