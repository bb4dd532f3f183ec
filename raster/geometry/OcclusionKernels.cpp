// The users of the rectangle test: the box test on the camera-space box a box classification left
// in the form's context, and the occlusion culling of faces by their projected screen boxes.
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>

#include "raster/geometry/FaceKernelsInternal.h"
#include "raster/geometry/OcclusionKernels.h"

using namespace FaceKernelsInternal;

namespace {

// Decides whether boxes and triangles are hidden by reducing each to a screen rectangle with its
// nearest 1/z and testing that against a depth pyramid. Box tests take the centre and half axes
// stored in their form's context, project the eight corners and return the answer. Face tests take
// vertices that are already projected and record a hidden face by writing kClipCulled into its
// byte. Wherever a box cannot be judged, because none is stored, it reaches the near plane or it
// misses the clip rectangle, the answer is kVisible.
constexpr int kVisible = 1;

// One bit serves all the forms although each has its own context, so the box must have been
// classified by the same form that now tests it.
bool HasClassifiedBox() {
    return (GeometryKernelPathFlags & kGeometryPathBox) != 0;
}

// ---- Box tests ----

// The scalar forms: Real is double for X87, float for 3DNow! (both with exact reciprocals).
template <class Real>
int TestBoxScalar(const GeometryKernelContext& ctx, const CCamera& camera, const OcclusionClipRect& clip,
                  const DepthPyramid& pyramid,
                  int (*testRect)(const DepthPyramid&, float, float, float, float, float)) {
    const Real p[3] = {ctx.boxCenter.x, ctx.boxCenter.y, ctx.boxCenter.z};
    const CVector4* axes[3] = {&ctx.boxAxes[0], &ctx.boxAxes[1], &ctx.boxAxes[2]};
    const Real nearDistance = camera.m_near;
    // These zeros are placeholders that corner 0 replaces; keeping them in the comparisons would
    // stretch the rectangle to include the view axis.
    Real maxW = 0, minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int corner = 0; corner < 8; ++corner) {
        Real c[3] = {p[0], p[1], p[2]};
        for (int a = 0; a < 3; ++a) {
            // Bit a of the corner number picks the sign of axis a: corner 5 (binary 101) is p - h1
            // + h2 - h3.
            const Real sign = (corner >> a) & 1 ? Real(-1) : Real(1);
            c[0] += sign * static_cast<Real>(axes[a]->x);
            c[1] += sign * static_cast<Real>(axes[a]->y);
            c[2] += sign * static_cast<Real>(axes[a]->z);
        }
        // Leaving here keeps the division below away from corners before the near plane, whose
        // projection would not bound the box. A corner exactly on the plane is still projected.
        if (c[2] < nearDistance)
            return kVisible;
        const Real w = Real(1) / c[2];
        const Real x = c[0] * w, y = c[1] * w;
        if (corner == 0) {
            maxW = w;
            minX = maxX = x;
            minY = maxY = y;
            continue;
        }
        // The largest 1/z belongs to the nearest corner. Testing the whole rectangle at that depth
        // errs towards visible, because the rest of the box lies no nearer.
        maxW = std::max(maxW, w);
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    // Scaling after the minimum and maximum saves work per corner but needs positive focal
    // lengths, as a negative one would swap the two ends. With focal length 500 and centre 320,
    // the range -0.2 to 0.1 becomes 220 to 370.
    const Real fx = camera.m_focalX, fy = camera.m_focalY, cx = camera.m_centerX, cy = camera.m_centerY;
    const Real screenMinX = fx * minX + cx, screenMaxX = fx * maxX + cx;
    const Real screenMinY = fy * minY + cy, screenMaxY = fy * maxY + cy;
    if (static_cast<Real>(clip.left) > screenMaxX || static_cast<Real>(clip.right) < screenMinX ||
        static_cast<Real>(clip.top) > screenMaxY || static_cast<Real>(clip.bottom) < screenMinY)
        return kVisible;
    return testRect(pyramid, static_cast<float>(screenMinX), static_cast<float>(screenMinY),
                    static_cast<float>(screenMaxX), static_cast<float>(screenMaxY), static_cast<float>(maxW));
}

// Two swap-and-compare steps spread the maximum to all lanes: (1, 4, 2, 3) meets its neighbours
// (4, 1, 3, 2) and gives (4, 4, 3, 3), then meets its swapped halves (3, 3, 4, 4) and gives 4
// everywhere, so reading lane 0 is enough.
float HorizontalMax(__m128 v) {
    v = _mm_max_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));
    v = _mm_max_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm_cvtss_f32(v);
}

float HorizontalMin(__m128 v) {
    v = _mm_min_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));
    v = _mm_min_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm_cvtss_f32(v);
}

// The SSE forms: the eight corners four lanes at a time, reciprocals estimated.
int TestBoxSSE(const CVector4& p, const CVector4 axes[3], const CCamera& camera,
               const OcclusionClipRect& clip, const DepthPyramid& pyramid) {
    // Lane i of half h is the corner with signs bit 0 (H1), bit 1 (H2) of i and h (H3).
    const __m128 s1 = _mm_setr_ps(1.0f, -1.0f, 1.0f, -1.0f);
    // For example, lane 2 of half 1 is the corner p + h1 - h2 - h3.
    const __m128 s2 = _mm_setr_ps(1.0f, 1.0f, -1.0f, -1.0f);
    const __m128 nearDistance = _mm_set1_ps(camera.m_near);
    __m128 xs[2], ys[2], ws[2];
    for (int h = 0; h < 2; ++h) {
        const float s3 = h ? -1.0f : 1.0f;
        // The third axis has one sign for the whole half, so it is added to the centre as a scalar
        // before being spread over the lanes.
        auto component = [&](float c, float a1, float a2, float a3) {
            return _mm_add_ps(_mm_add_ps(_mm_set1_ps(c + s3 * a3), _mm_mul_ps(s1, _mm_set1_ps(a1))),
                              _mm_mul_ps(s2, _mm_set1_ps(a2)));
        };
        const __m128 x = component(p.x, axes[0].x, axes[1].x, axes[2].x);
        const __m128 y = component(p.y, axes[0].y, axes[1].y, axes[2].y);
        const __m128 z = component(p.z, axes[0].z, axes[1].z, axes[2].z);
        // A non-zero mask means that at least one of the four corners is at or before the near
        // plane, and one is enough to give up.
        if (_mm_movemask_ps(_mm_cmple_ps(z, nearDistance)))
            return kVisible;
        // The estimate is good to about 12 bits, so the rectangle and depth can differ slightly
        // from those of the scalar forms.
        ws[h] = _mm_rcp_ps(z);
        xs[h] = _mm_mul_ps(x, ws[h]);
        ys[h] = _mm_mul_ps(y, ws[h]);
    }
    const float maxW = HorizontalMax(_mm_max_ps(ws[0], ws[1]));
    const float minX = camera.m_focalX * HorizontalMin(_mm_min_ps(xs[0], xs[1])) + camera.m_centerX;
    const float maxX = camera.m_focalX * HorizontalMax(_mm_max_ps(xs[0], xs[1])) + camera.m_centerX;
    const float minY = camera.m_focalY * HorizontalMin(_mm_min_ps(ys[0], ys[1])) + camera.m_centerY;
    const float maxY = camera.m_focalY * HorizontalMax(_mm_max_ps(ys[0], ys[1])) + camera.m_centerY;
    if (static_cast<float>(clip.left) >= maxX || static_cast<float>(clip.right) < minX ||
        static_cast<float>(clip.top) >= maxY || static_cast<float>(clip.bottom) < minY)
        return kVisible;
    return TestDepthRectSSE(pyramid, minX, minY, maxX, maxY, maxW);
}

// ---- Face culling ----

struct ScreenBox {
    float minX, minY, maxX, maxY, maxW;
};

// Corners (10, 5), (30, 8) and (20, 1) with w of 0.25, 0.5 and 0.1 give the box 10, 1, 30, 8 with
// maxW 0.5, the nearest vertex.
ScreenBox FaceBox(const CVector4& a, const CVector4& b, const CVector4& c) {
    return {std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::max({a.x, b.x, c.x}),
            std::max({a.y, b.y, c.y}), std::max({a.w, b.w, c.w})};
}

// A null clip means that there is no rectangle to test; the zero limits below are then never
// compared.
void CullFacesX87(const OcclusionClipRect* clip, ClipCode* faceBytes, const GeometryTriangle* triangles,
                  const CVector4* v, int vertexCount, const DepthPyramid& pyramid, int count) {
    const double left = clip ? clip->left : 0, right = clip ? clip->right : 0;
    const double top = clip ? clip->top : 0, bottom = clip ? clip->bottom : 0;
    for (int f = 0; f < count; ++f) {
        // A culled face needs no more work, and one with a vertex before the near plane has no
        // projected box to rely on.
        if (faceBytes[f] & (kClipCulled | kClipNear))
            continue;
        const GeometryTriangle& t = triangles[f];
        // Must come before the vertices are read, since the indices are used directly on v.
        if (!ValidTriangle(t, vertexCount))
            continue;
        const ScreenBox box = FaceBox(v[t.v[0]], v[t.v[1]], v[t.v[2]]);
        if (clip && (left > box.maxX || right < box.minX || top > box.maxY || bottom < box.minY)) {
            // Plain assignment drops the other clip bits, so the byte then holds kClipCulled
            // alone.
            faceBytes[f] = kClipCulled;
            continue;
        }
        if (TestDepthRectX87(pyramid, box.minX, box.minY, box.maxX, box.maxY, box.maxW) == 0)
            faceBytes[f] = kClipCulled;
    }
}

void CullFacesSSE(const OcclusionClipRect* clip, ClipCode* faceBytes, const GeometryTriangle* triangles,
                  const CVector4* v, int vertexCount, const DepthPyramid& pyramid, int count) {
    const float left = clip ? static_cast<float>(clip->left) : 0.0f;
    const float right = clip ? static_cast<float>(clip->right) : 0.0f;
    const float top = clip ? static_cast<float>(clip->top) : 0.0f;
    const float bottom = clip ? static_cast<float>(clip->bottom) : 0.0f;
    for (int f = 0; f < count; ++f) {
        if (faceBytes[f] & (kClipCulled | kClipNear | kClipFar))
            continue;
        const GeometryTriangle& t = triangles[f];
        if (!ValidTriangle(t, vertexCount))
            continue;
        // Loads x, y, depth and 1/z in one step, which relies on the four floats of CVector4 lying
        // together in that order. No alignment is required.
        const __m128 a = _mm_loadu_ps(&v[t.v[0]].x);
        const __m128 b = _mm_loadu_ps(&v[t.v[1]].x);
        const __m128 c = _mm_loadu_ps(&v[t.v[2]].x);
        const __m128 lo = _mm_min_ps(_mm_min_ps(a, b), c);
        const __m128 hi = _mm_max_ps(_mm_max_ps(a, b), c);
        // Lanes 0 and 1 hold the screen box and lane 3 of high the nearest 1/z; the depth in lane
        // 2 goes unused.
        float low[4], high[4];
        _mm_storeu_ps(low, lo);
        _mm_storeu_ps(high, hi);
        // A box that only touches the right or bottom side misses; it is left as it is.
        if (clip && (left > high[0] || right <= low[0] || top > high[1] || bottom <= low[1]))
            continue;
        if (TestDepthRectSSE(pyramid, low[0], low[1], high[0], high[1], high[3]) == 0)
            faceBytes[f] = kClipCulled;
    }
}

} // namespace

int OcclusionTestBoxX87(const CCamera& camera, const OcclusionClipRect& clipRect,
                        const DepthPyramid& pyramid) {
    if (!HasClassifiedBox())
        return kVisible;
    return TestBoxScalar<double>(GeometryContextX87, camera, clipRect, pyramid, TestDepthRectX87);
}

int OcclusionTestBox3DNow(const CCamera& camera, const OcclusionClipRect& clipRect,
                          const DepthPyramid& pyramid) {
    if (!HasClassifiedBox())
        return kVisible;
    return TestBoxScalar<float>(GeometryContext3DNow, camera, clipRect, pyramid, TestDepthRect3DNow);
}

int OcclusionTestBoxSSE(const CCamera& camera, const OcclusionClipRect& clipRect,
                        const DepthPyramid& pyramid) {
    if (!HasClassifiedBox())
        return kVisible;
    return TestBoxSSE(GeometryContextSSE.boxCenter, GeometryContextSSE.boxAxes, camera, clipRect, pyramid);
}

int OcclusionTestBoxSSEPacked(const CCamera& camera, const OcclusionClipRect& clipRect,
                              const DepthPyramid& pyramid) {
    if (!HasClassifiedBox())
        return kVisible;
    // Runs the same test as OcclusionTestBoxSSE; only the context that supplies the box differs.
    return TestBoxSSE(GeometryContextSSEPacked.boxCenter, GeometryContextSSEPacked.boxAxes, camera, clipRect,
                      pyramid);
}

void OcclusionCullFacesX87(const OcclusionClipRect& clipRect, ClipCode* faceBytes,
                           const GeometryTriangle* triangles, const CVector4* projectedVertices,
                           int vertexCount, const DepthPyramid& pyramid, int count) {
    CullFacesX87(&clipRect, faceBytes, triangles, projectedVertices, vertexCount, pyramid, count);
}

void OcclusionCullFacesNoRectX87(ClipCode* faceBytes, const GeometryTriangle* triangles,
                                 const CVector4* projectedVertices, int vertexCount,
                                 const DepthPyramid& pyramid, int count) {
    CullFacesX87(nullptr, faceBytes, triangles, projectedVertices, vertexCount, pyramid, count);
}

void OcclusionCullFacesSSE(const OcclusionClipRect& clipRect, ClipCode* faceBytes,
                           const GeometryTriangle* triangles, const CVector4* projectedVertices,
                           int vertexCount, const DepthPyramid& pyramid, int count) {
    CullFacesSSE(&clipRect, faceBytes, triangles, projectedVertices, vertexCount, pyramid, count);
}

void OcclusionCullFacesNoRectSSE(ClipCode* faceBytes, const GeometryTriangle* triangles,
                                 const CVector4* projectedVertices, int vertexCount,
                                 const DepthPyramid& pyramid, int count) {
    CullFacesSSE(nullptr, faceBytes, triangles, projectedVertices, vertexCount, pyramid, count);
}
