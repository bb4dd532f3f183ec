// The SSE form: vertices in structure form, one vertex per four-lane register. Reciprocals are the
// processor's estimates. On a side limit the maximum-x and maximum-y planes and the far plane
// count the point as outside; the others as inside.
#include <xmmintrin.h>

#include "raster/geometry/GeometryKernels.h"
#include "raster/geometry/GeometryKernelsInternal.h"
#include "raster/geometry/GeometryKernelsSSEInternal.h"

using namespace GeometryKernelsInternal;
using namespace GeometryKernelsSSEInternal;

namespace {

// Handles world transforms, the object matrix, camera-space vertices, clip codes and the box test
// with one point, quaternion or axis to a register. BuildObjectMatrixSSE is the centre: it brings
// both nodes up to date, writes the same matrix into the plain and the packed context and marks it
// in GeometryKernelPathFlags, so that kernels of either kind can follow. The vertex kernels load
// the matrix as columns, while the box test keeps its camera-space box for repeated calls. The
// flags must be cleared before each object, and the kernels here need a matrix that does not carry
// the focal lengths.
const __m128 kSignMask = _mm_set1_ps(-0.0f);

__m128 Splat(float v) {
    return _mm_set1_ps(v);
}

__m128 LoadQuaternion(const CQuaternion& q) {
    return _mm_setr_ps(q.x, q.y, q.z, q.w);
}

// The components are passed one by one, so nothing beyond z is read, and the zero in lane 3 is
// what Rotate expects of its vector.
__m128 LoadVector(const CVector3& v) {
    return _mm_setr_ps(v.x, v.y, v.z, 0.0f);
}

// a (x) b, lanes x, y, z, w.
__m128 QuaternionProduct(__m128 a, __m128 b) {
    // Only the sign bit of lane 3 is set, so the xor below flips w and leaves x, y and z alone.
    // The w lane subtracts three products where the others subtract one; flipping it in t2 and t3
    // lets all the lanes share one add, add, subtract sequence.
    const __m128 negateW = _mm_setr_ps(0.0f, 0.0f, 0.0f, -0.0f);
    __m128 r = _mm_mul_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 3, 3, 3)), b);
    // (ax, ay, az, -ax) (bw, bw, bw, bx)
    const __m128 t2 = _mm_mul_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(0, 2, 1, 0)),
                                 _mm_shuffle_ps(b, b, _MM_SHUFFLE(0, 3, 3, 3)));
    // (ay, az, ax, -ay) (bz, bx, by, by)
    const __m128 t3 = _mm_mul_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(1, 0, 2, 1)),
                                 _mm_shuffle_ps(b, b, _MM_SHUFFLE(1, 1, 0, 2)));
    // -(az, ax, ay, az) (by, bz, bx, bz)
    const __m128 t4 = _mm_mul_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 1, 0, 2)),
                                 _mm_shuffle_ps(b, b, _MM_SHUFFLE(2, 0, 2, 1)));
    r = _mm_add_ps(r, _mm_xor_ps(t2, negateW));
    r = _mm_add_ps(r, _mm_xor_ps(t3, negateW));
    return _mm_sub_ps(r, t4);
}

// The sum of lanes 0 to 2 in every lane.
__m128 Sum3(__m128 v) {
    // The _ss additions work on lane 0 alone, and the last shuffle spreads that lane. Lane 3 of v
    // never enters the sum, so it may hold anything.
    const __m128 s = _mm_add_ss(_mm_add_ss(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1))),
                                _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2)));
    return _mm_shuffle_ps(s, s, 0);
}

// q v q* = (w^2 - u.u) v + 2 (u.v) u + 2 w (u x v); lane 3 of v is 0 and so is that of the result.
__m128 Rotate(__m128 q, __m128 v) {
    // The comparison is true in lanes 0 to 2 (0 < 1) and false in lane 3 (1 < 0), which yields a
    // mask of all ones for x, y, z and zero for w.
    const __m128 keepXyz =
        _mm_cmplt_ps(_mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f), _mm_setr_ps(1.0f, 1.0f, 1.0f, 0.0f));
    // The w of q has to go, or the term 2 (u.v) u would carry it into lane 3.
    const __m128 u = _mm_and_ps(q, keepXyz);
    const __m128 w = _mm_shuffle_ps(q, q, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128 uu = Sum3(_mm_mul_ps(u, u));
    const __m128 uv = Sum3(_mm_mul_ps(u, v));
    const __m128 s = _mm_sub_ps(_mm_mul_ps(w, w), uu);
    // The shuffles line up (uy, uz, ux) with (vz, vx, vy), minus (uz, ux, uy) times (vy, vz, vx).
    // Lane 0 is thus uy vz - uz vy, and lane 3 is 0.
    const __m128 cross = _mm_sub_ps(_mm_mul_ps(_mm_shuffle_ps(u, u, _MM_SHUFFLE(3, 0, 2, 1)),
                                               _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 1, 0, 2))),
                                    _mm_mul_ps(_mm_shuffle_ps(u, u, _MM_SHUFFLE(3, 1, 0, 2)),
                                               _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 2, 1))));
    const __m128 two = Splat(2.0f);
    __m128 r = _mm_mul_ps(s, v);
    r = _mm_add_ps(r, _mm_mul_ps(_mm_mul_ps(two, uv), u));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_mul_ps(two, w), cross));
    return _mm_and_ps(r, keepXyz);
}

// Runs on a parent whose world transform is already valid. World scales multiply, so a child of
// local scale 3 under a parent of world scale 2 gets 6, but its local position is multiplied by
// the parent's 2 alone.
void ComposeWorld(CSceneNode* child, const CSceneNode* parent) {
    const __m128 pq = LoadQuaternion(parent->m_worldOrientation);
    const __m128 q = QuaternionProduct(pq, LoadQuaternion(child->m_localOrientation));
    // _mm_set_ss fills lane 0 and zeroes the rest, which suits the scalar product further down;
    // the position needs the value shuffled into all lanes first.
    const __m128 parentScale = _mm_set_ss(parent->m_worldScale);
    const __m128 local =
        _mm_mul_ps(LoadVector(child->m_localPosition), _mm_shuffle_ps(parentScale, parentScale, 0));
    const __m128 position = _mm_add_ps(LoadVector(parent->m_worldPosition), Rotate(pq, local));
    float out[4];
    _mm_store_ss(&child->m_worldScale, _mm_mul_ss(parentScale, _mm_set_ss(child->m_localScale)));
    _mm_storeu_ps(out, q);
    child->m_worldOrientation.Set(out[0], out[1], out[2], out[3]);
    // The position goes through a temporary because a four-lane store straight into the three
    // floats of the vector would overwrite what follows them.
    _mm_storeu_ps(out, position);
    child->m_worldPosition.Set(out[0], out[1], out[2]);
    child->m_worldValid = true;
}

GeometryKernelContext& Context() {
    return GeometryContextSSE;
}

void EnsureObjectMatrix(CSceneNode* cameraNode, CSceneNode* objectNode, CSceneNode* root) {
    if (!(GeometryKernelPathFlags & kGeometryPathMatrix))
        BuildObjectMatrixSSE(cameraNode, objectNode, root);
}

void Splat4(float out[4], float v) {
    for (int i = 0; i < 4; ++i)
        out[i] = v;
}

// The matrix as columns (lane 3 zero) and the translation, for p = c0 x + c1 y + c2 z + t.
struct Columns {
    __m128 c[3];
    __m128 t;
};

// The context holds rows. As columns, a point takes three multiplications and three additions
// without any sum across a register. The result is a copy, so later changes to the context do not
// show in it.
Columns LoadColumns(const GeometryKernelContext& ctx) {
    Columns out;
    for (int j = 0; j < 3; ++j)
        out.c[j] = _mm_setr_ps(ctx.matrix[0][j], ctx.matrix[1][j], ctx.matrix[2][j], 0.0f);
    out.t = _mm_setr_ps(ctx.translation[0], ctx.translation[1], ctx.translation[2], 0.0f);
    return out;
}

// Reads exactly three floats at v with no alignment needed, so it serves tightly packed vertices
// as well as the first three components of a four-component vector. Lane 3 comes out as 0, since
// the columns and the translation all have 0 there.
__m128 TransformPoint(const Columns& m, const float* v) {
    __m128 p = _mm_mul_ps(m.c[0], _mm_load1_ps(v));
    p = _mm_add_ps(p, _mm_mul_ps(m.c[1], _mm_load1_ps(v + 1)));
    p = _mm_add_ps(p, _mm_mul_ps(m.c[2], _mm_load1_ps(v + 2)));
    return _mm_add_ps(p, m.t);
}

// Leaves out m.t, because a half-axis has a direction and a length but no position.
__m128 TransformDirection(const Columns& m, const CVector4& v) {
    __m128 p = _mm_mul_ps(m.c[0], Splat(v.x));
    p = _mm_add_ps(p, _mm_mul_ps(m.c[1], Splat(v.y)));
    return _mm_add_ps(p, _mm_mul_ps(m.c[2], Splat(v.z)));
}

} // namespace

namespace GeometryKernelsSSEInternal {

// Builds camera = matrix * v + translation for both SSE contexts. The rotation is the camera's
// inverse times the object's, the scale the object's over the camera's, and the translation the
// distance between the nodes, rotated and scaled into camera space.
void BuildObjectMatrixSSE(CSceneNode* cameraNode, CSceneNode* objectNode, CSceneNode* root) {
    if (!cameraNode->m_worldValid)
        UpdateWorldTransformSSE(cameraNode, root);
    if (!objectNode->m_worldValid)
        UpdateWorldTransformSSE(objectNode, root);
    const CSceneNode& c = *cameraNode;
    const CSceneNode& o = *objectNode;

    // Flipping the signs of x, y and z gives the conjugate, which equals the inverse as long as
    // the camera's orientation has unit length.
    const __m128 inverse =
        _mm_xor_ps(LoadQuaternion(c.m_worldOrientation), _mm_setr_ps(-0.0f, -0.0f, -0.0f, 0.0f));
    const __m128 r = QuaternionProduct(inverse, LoadQuaternion(o.m_worldOrientation));
    // This is an estimate with a relative error of up to about 1.5 / 4096, so equal scales need
    // not give exactly 1. The same estimate goes into k and into the translation, so both carry
    // the same relative error.
    const __m128 inverseScale = _mm_rcp_ss(_mm_set_ss(c.m_worldScale));
    const __m128 k = _mm_mul_ss(_mm_set_ss(o.m_worldScale), inverseScale);
    const __m128 d = _mm_sub_ps(LoadVector(o.m_worldPosition), LoadVector(c.m_worldPosition));
    const __m128 t = _mm_mul_ps(Rotate(inverse, d), _mm_shuffle_ps(inverseScale, inverseScale, 0));

    GeometryKernelContext& ctx = GeometryContextSSE;
    GeometryKernelContextPacked& packed = GeometryContextSSEPacked;
    float rq[4];
    _mm_storeu_ps(rq, r);
    // ctx.scale has to be stored before the next line, which passes it to RotationMatrix.
    _mm_store_ss(&ctx.scale, k);
    RotationMatrix(ctx.matrix, rq, ctx.scale);
    float tv[4];
    _mm_storeu_ps(tv, t);
    // The packed context gets each element four times over from the same values, so the two
    // contexts cannot differ after a build.
    for (int i = 0; i < 3; ++i) {
        ctx.translation[i] = tv[i];
        Splat4(packed.translation[i], tv[i]);
        for (int j = 0; j < 3; ++j)
            Splat4(packed.matrix[i][j], ctx.matrix[i][j]);
    }
    ctx.rotation.Set(rq[0], rq[1], rq[2], rq[3]);
    packed.rotation = ctx.rotation;
    packed.scale = ctx.scale;
    // The new matrix has no focal lengths in it, so that bit is cleared along with setting the
    // matrix bit; otherwise a later projection would skip its scaling.
    GeometryKernelPathFlags = (GeometryKernelPathFlags | kGeometryPathMatrix) & ~kGeometryPathFocal;
}

// Writes the box to both contexts and only then sets the flag, so either form finds it on the next
// call. The stores fill all four components, w with the 0 of lane 3.
void StoreCameraBoxSSE(__m128 centre, const __m128 axes[3]) {
    GeometryKernelContext& ctx = GeometryContextSSE;
    _mm_storeu_ps(&ctx.boxCenter.x, centre);
    for (int a = 0; a < 3; ++a)
        _mm_storeu_ps(&ctx.boxAxes[a].x, axes[a]);
    GeometryKernelContextPacked& packed = GeometryContextSSEPacked;
    _mm_storeu_ps(&packed.boxCenter.x, centre);
    for (int a = 0; a < 3; ++a)
        _mm_storeu_ps(&packed.boxAxes[a].x, axes[a]);
    GeometryKernelPathFlags |= kGeometryPathBox;
}

// Compares the distance d of the centre beyond each plane with the reach r of the box along that
// plane's normal: d > r puts the whole box outside, and a distance smaller than r in size means
// that the plane cuts it. Any plane that excludes the box ends the test.
std::uint32_t ClassifyCameraBoxSSE(const CVector4& p, const CVector4 h[3], const CCamera& camera) {
    std::uint32_t code = 0;
    // Near and far: (d, d) against r, lane 0 near, lane 1 far.
    const __m128 hz = _mm_andnot_ps(kSignMask, _mm_setr_ps(h[0].z, h[1].z, h[2].z, 0.0f));
    const __m128 rz = Sum3(hz);
    // Positive values lie outside. With near 1, far 12, a centre at z = 10 and a reach of 3.5, d
    // is (-9, -2): neither exceeds 3.5, and only -2 is above -3.5, so the box crosses the far
    // plane and not the near one.
    const __m128 d =
        _mm_sub_ps(_mm_setr_ps(camera.m_near, p.z, 0.0f, 0.0f), _mm_setr_ps(p.z, camera.m_far, 0.0f, 0.0f));
    const int depthOut = _mm_movemask_ps(_mm_cmpgt_ps(d, rz)) & 3;
    if (depthOut & 1)
        return kClipCulled;
    // Lanes 2 and 3 compare the negated reach with 0 and can come out true, so the mask to two
    // bits is needed.
    const int depthCross = _mm_movemask_ps(_mm_cmplt_ps(_mm_xor_ps(rz, kSignMask), d)) & 3;
    if (depthCross & 1)
        code |= kClipNear;
    if (depthOut & 2)
        return kClipCulled;
    if (depthCross & 2)
        code |= kClipFar;

    // The side planes, lanes minimum x, maximum x, minimum y, maximum y.
    const CVector3& l = camera.m_planeLeft;
    const CVector3& rt = camera.m_planeRight;
    const CVector3& tp = camera.m_planeTop;
    const CVector3& bt = camera.m_planeBottom;
    const __m128 nx = _mm_setr_ps(l.x, rt.x, tp.x, bt.x);
    const __m128 ny = _mm_setr_ps(l.y, rt.y, tp.y, bt.y);
    const __m128 nz = _mm_setr_ps(l.z, rt.z, tp.z, bt.z);
    // The products have no constant term, so the side planes are taken to pass through the
    // camera's origin. Each call tests one vector against all four planes.
    auto dot = [&](const CVector4& v) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, Splat(v.x)), _mm_mul_ps(ny, Splat(v.y))),
                          _mm_mul_ps(nz, Splat(v.z)));
    };
    const __m128 dSide = dot(p);
    __m128 r = _mm_andnot_ps(kSignMask, dot(h[0]));
    r = _mm_add_ps(r, _mm_andnot_ps(kSignMask, dot(h[1])));
    r = _mm_add_ps(r, _mm_andnot_ps(kSignMask, dot(h[2])));
    // One lane is enough: a box beyond a single side plane cannot be visible, whatever the other
    // three say.
    if (_mm_movemask_ps(_mm_cmpgt_ps(dSide, r)))
        return kClipCulled;
    const int cross = _mm_movemask_ps(_mm_cmplt_ps(_mm_andnot_ps(kSignMask, dSide), r));
    // The lanes run minimum x, maximum x, minimum y, maximum y, while the clip bits have minimum y
    // second. The mask therefore cannot be used as a code directly and is mapped lane by lane.
    static constexpr ClipCode kLaneBits[4] = {kClipMinX, kClipMaxX, kClipMinY, kClipMaxY};
    for (int lane = 0; lane < 4; ++lane)
        if (cross & (1 << lane))
            code |= kLaneBits[lane];
    return code;
}

} // namespace GeometryKernelsSSEInternal

void UpdateWorldTransformSSE(CSceneNode* node, CSceneNode* root) {
    WalkWorldTransforms(node, root, ComposeWorld);
}

void TransformVerticesSSE(CSceneNode* cameraNode, CSceneNode* objectNode,
                          [[maybe_unused]] const CCamera& camera, const CVector3* source,
                          CVector4* destination, int count, CSceneNode* root) {
    EnsureObjectMatrix(cameraNode, objectNode, root);
    const Columns m = LoadColumns(Context());
    // Arrays are walked as floats: the caller's may sit on any 4-byte boundary.
    const float* in = reinterpret_cast<const float*>(source);
    float* out = reinterpret_cast<float*>(destination);
    // _mm_stream_ps faults on an address that is not a multiple of 16. One test covers the whole
    // array, because each element is 16 bytes further on.
    if (Aligned16(out)) {
        for (int i = 0; i < count; ++i)
            _mm_stream_ps(out + 4 * i, TransformPoint(m, in + 3 * i));
        // Streaming stores are weakly ordered; the fence makes them visible before any store that
        // follows.
        _mm_sfence();
    } else {
        for (int i = 0; i < count; ++i)
            _mm_storeu_ps(out + 4 * i, TransformPoint(m, in + 3 * i));
    }
}

ClipCodeSummary ComputeClipCodesSSE(CSceneNode* cameraNode, CSceneNode* objectNode, const CCamera& camera,
                                    ClipCode* flags, const CVector3* source, CVector4* destination, int count,
                                    CSceneNode* root) {
    EnsureObjectMatrix(cameraNode, objectNode, root);
    GeometryKernelContext& ctx = Context();
    ctx.slopes[0] = camera.m_slopeLeft;
    ctx.slopes[1] = camera.m_slopeTop;
    ctx.slopes[2] = camera.m_slopeRight;
    ctx.slopes[3] = camera.m_slopeBottom;
    ctx.nearDistance = camera.m_near;
    ctx.farDistance = camera.m_far;

    const Columns m = LoadColumns(ctx);
    const __m128 slopes = _mm_loadu_ps(ctx.slopes);
    // Lanes 2 and 3 are padding; the masks on the two depth comparisons discard them.
    const __m128 limits = _mm_setr_ps(ctx.nearDistance, ctx.farDistance, 0.0f, 0.0f);
    const float* in = reinterpret_cast<const float*>(source);
    float* out = reinterpret_cast<float*>(destination);
    ClipCode all = 0xFF;
    ClipCode any = 0;
    for (int i = 0; i < count; ++i) {
        const __m128 p = TransformPoint(m, in + 3 * i);
        _mm_storeu_ps(out + 4 * i, p);
        // (x, y, x, y) against (z s0, z s1, z s2, z s3): below in lanes 0 and 1, at or above in
        // lanes 2 and 3.
        const __m128 z = _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 2, 2));
        const __m128 xy = _mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 0, 1, 0));
        const __m128 edges = _mm_mul_ps(z, slopes);
        // The lane numbers match the clip bits, so the masks need no mapping. With slopes (-0.5,
        // -0.5, 0.5, 0.5), the point (5, -6, 10) has the edges (-5, -5, 5, 5): y is below in lane
        // 1, giving 0x2, and x is at the limit in lane 2, giving 0x4, so the code is 0x06.
        const int below = _mm_movemask_ps(_mm_cmplt_ps(xy, edges)) & 0x3;
        const int above = _mm_movemask_ps(_mm_cmpge_ps(xy, edges)) & 0xC;
        // z against (near, far): below near in lane 0, at or beyond far in lane 1.
        const int nearOut = _mm_movemask_ps(_mm_cmplt_ps(z, limits)) & 1;
        const int farOut = _mm_movemask_ps(_mm_cmpge_ps(z, limits)) & 2;
        // Lane 0 of the near test is 1 and becomes 0x10; lane 1 of the far test is already 2 and
        // becomes 0x20 with the same shift.
        const ClipCode code = static_cast<ClipCode>(below | above | (nearOut << 4) | (farOut << 4));
        flags[i] = code;
        all &= code;
        any |= code;
    }
    return {all, any};
}

std::uint32_t ClassifyBoxSSE(CSceneNode* cameraNode, CSceneNode* objectNode, const CCamera& camera,
                             const GeometryBox& box, CSceneNode* root) {
    GeometryKernelContext& ctx = Context();
    if (!(GeometryKernelPathFlags & kGeometryPathBox)) {
        // Builds anew even when the matrix flag is set, so the box never comes from a matrix that
        // carries the focal lengths.
        BuildObjectMatrixSSE(cameraNode, objectNode, root);
        const Columns m = LoadColumns(ctx);
        const __m128 axes[3] = {TransformDirection(m, box.h1), TransformDirection(m, box.h2),
                                TransformDirection(m, box.h3)};
        StoreCameraBoxSSE(TransformPoint(m, &box.p.x), axes);
    }
    // Reads the stored box on the first call too, so first and repeated calls take the same path
    // and differ only through the camera they are given.
    return ClassifyCameraBoxSSE(ctx.boxCenter, ctx.boxAxes, camera);
}
