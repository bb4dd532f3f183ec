// The X87 and 3DNow! forms of the face kernels. The X87 form keeps its intermediates in double,
// as the x87 unit holds them at 53-bit precision, and rounds to float only what it stores; the
// 3DNow! form works in float pairs with exact reciprocals and square roots.
#include <bit>
#include <cfloat>
#include <cmath>

#include "engine/math/InvSqrtTable.h"
#include "raster/geometry/FaceKernels.h"
#include "raster/geometry/FaceKernelsInternal.h"

using namespace FaceKernelsInternal;

// Carries an object's faces through marking, projection and vertex normals, each pass in a double
// form and a float form. Marking writes one byte per face and sets kClipProject in the shared
// vertexFlags; projection reads those flags to pick its vertices, and accumulation reads both
// arrays to pick its faces. Marking by normal also fills the face normals that accumulation can
// take as input. Marking must therefore have finished for the whole object before a later pass
// runs, and accumulation needs the same triangle list and vertex count.
float fastInvSqrt(float v) {
    const std::uint32_t u = std::bit_cast<std::uint32_t>(v);
    // Odd and even exponents index separate halves of the table, because halving an odd exponent
    // leaves a factor of sqrt(2) that has to go into the mantissa. The shift by 7 lines an entry
    // of up to 16 bits up with the 23 mantissa bits.
    const std::uint32_t mantissa = static_cast<std::uint32_t>(InvSqrtTable[(u >> 12) & 0xFFF]) << 7;
    // Subtracting and shifting negates and halves the exponent. For v = 2 the pattern 0x40000000
    // leaves 0x7E7FFFFF, half of it is 0x3F3FFFFF, and the mask keeps 0x3F000000, which is 0.5;
    // the mantissa scales that towards 0.707. For v = 0 the mask keeps 0x5F000000, or 2^63, so the
    // result is large but finite and a zero vector multiplied by it stays zero.
    const std::uint32_t exponent = ((0xBE7FFFFFu - u) >> 1) & 0x7F800000u;
    return std::bit_cast<float>(mantissa | exponent);
}

namespace {

bool HasMarker(const CVector4& n) {
    // The bits are compared, not the value, so any nonzero pattern counts as marked, -0.0
    // included.
    return std::bit_cast<std::uint32_t>(n.w) != 0;
}

void SetMarker(CVector4& n) {
    // All ones read as a float is a NaN, so w is a flag here and has to stay out of length and dot
    // product sums.
    n.w = std::bit_cast<float>(kVertexNormalMarker);
}

// The reciprocal square root of the 3DNow! unit, exact here: zero gives the largest float, as the
// unit's does, so a zero-length normal stays zero instead of becoming NaN.
float ReciprocalSqrt3DNow(float v) {
    if (v == 0.0f)
        return FLT_MAX;
    return 1.0f / std::sqrt(v);
}

// ---- Marking by plane ----

template <bool Clip>
void MarkByPlaneX87(const CVector3& eye, const CVector4* planes, const GeometryTriangle* triangles,
                    int faceCount, ClipCode* faceBytes, ClipCode* vertexFlags, int vertexCount) {
    const double ex = eye.x, ey = eye.y, ez = eye.z;
    for (int f = 0; f < faceCount; ++f) {
        // The byte starts as culled because the early exits below, and MarkVisibleFace when the
        // three vertices share a plane, return without writing it.
        faceBytes[f] = kClipCulled;
        const GeometryTriangle& t = triangles[f];
        // This has to come before the indices are used, since MarkVisibleFace writes to
        // vertexFlags through them unchecked.
        if (!ValidTriangle(t, vertexCount))
            continue;
        const CVector4& p = planes[f];
        // For the plane z = 5 with normal (0, 0, 1), an eye at z = 3 gives 3 < 5 and the face is
        // culled; an eye at z = 5 is not below d, so the face counts as facing.
        if (p.x * ex + p.y * ey + p.z * ez < static_cast<double>(p.w))
            continue;
        MarkVisibleFace(t, faceBytes[f], vertexFlags, Clip);
    }
}

template <bool Clip>
void MarkByPlane3DNow(const CVector3& eye, const CVector4* planes, const GeometryTriangle* triangles,
                      int faceCount, ClipCode* faceBytes, ClipCode* vertexFlags, int vertexCount) {
    for (int f = 0; f < faceCount; ++f) {
        faceBytes[f] = kClipCulled;
        const GeometryTriangle& t = triangles[f];
        if (!ValidTriangle(t, vertexCount))
            continue;
        const CVector4& p = planes[f];
        // (a ex, b ey) summed across, then c ez.
        const float ax = p.x * eye.x;
        const float by = p.y * eye.y;
        // The order of the sum matters in float: terms of 1e8, 1 and -1e8 give 0, because 1e8 + 1
        // rounds back to 1e8, while the double form gets 1. The two forms can thus disagree about
        // faces seen almost edge-on.
        const float dot = (ax + by) + p.z * eye.z;
        if (dot < p.w)
            continue;
        MarkVisibleFace(t, faceBytes[f], vertexFlags, Clip);
    }
}

// ---- Marking by normal ----

template <bool Clip>
void MarkByNormalX87(const CVector4* v, int vertexCount, const GeometryTriangle* triangles, int faceCount,
                     ClipCode* faceBytes, ClipCode* vertexFlags, CVector4* normals) {
    for (int f = 0; f < faceCount; ++f) {
        faceBytes[f] = kClipCulled;
        const GeometryTriangle& t = triangles[f];
        if (!ValidTriangle(t, vertexCount))
            continue;
        // In camera space the eye is the origin, so p0 is also the direction from the eye to the
        // face. With p0 = (0, 0, 5), p1 = (1, 0, 5) and p2 = (0, 1, 5) the normal is (0, 0, 1) and
        // the dot product 5, which turns away; swapping p1 and p2 gives -5, which faces. Winding
        // therefore decides the side.
        const CVector4& p0 = v[t.v[0]];
        const CVector4& p1 = v[t.v[1]];
        const CVector4& p2 = v[t.v[2]];
        // One operand is widened before the subtraction, so the edge is not first rounded to
        // float.
        const double e1x = static_cast<double>(p1.x) - p0.x, e1y = static_cast<double>(p1.y) - p0.y,
                     e1z = static_cast<double>(p1.z) - p0.z;
        const double e2x = static_cast<double>(p2.x) - p0.x, e2y = static_cast<double>(p2.y) - p0.y,
                     e2z = static_cast<double>(p2.z) - p0.z;
        const double nx = e1y * e2z - e1z * e2y;
        const double ny = e1z * e2x - e1x * e2z;
        const double nz = e1x * e2y - e1y * e2x;
        // The normal is stored before the facing test because a culled face that shares a marked
        // vertex still contributes to the vertex normals.
        normals[f].x = static_cast<float>(nx);
        normals[f].y = static_cast<float>(ny);
        normals[f].z = static_cast<float>(nz);
        // The test uses the unrounded doubles, not the floats just stored. A triangle without area
        // has a zero normal, so it passes as facing.
        if (nx * p0.x + ny * p0.y + nz * p0.z > 0.0)
            continue;
        MarkVisibleFace(t, faceBytes[f], vertexFlags, Clip);
    }
}

template <bool Clip>
void MarkByNormal3DNow(const CVector4* v, int vertexCount, const GeometryTriangle* triangles, int faceCount,
                       ClipCode* faceBytes, ClipCode* vertexFlags, CVector4* normals) {
    for (int f = 0; f < faceCount; ++f) {
        faceBytes[f] = kClipCulled;
        const GeometryTriangle& t = triangles[f];
        if (!ValidTriangle(t, vertexCount))
            continue;
        const CVector4& p0 = v[t.v[0]];
        const CVector4& p1 = v[t.v[1]];
        const CVector4& p2 = v[t.v[2]];
        const float e1x = p1.x - p0.x, e1y = p1.y - p0.y, e1z = p1.z - p0.z;
        const float e2x = p2.x - p0.x, e2y = p2.y - p0.y, e2z = p2.z - p0.z;
        const float nx = e1y * e2z - e1z * e2y;
        const float ny = e1z * e2x - e1x * e2z;
        const float nz = e1x * e2y - e1y * e2x;
        // w only receives a copy of z; the accumulation passes do not use the w of a face normal.
        normals[f] = CVector4(nx, ny, nz, nz);
        const float dot = (nx * p0.x + ny * p0.y) + nz * p0.z;
        // Only the sign bit is looked at, so -0 passes. Terms that cancel exactly give +0 in
        // round-to-nearest, so such an edge-on face is culled here but kept by the X87 form.
        if (!std::signbit(dot))
            continue;
        MarkVisibleFace(t, faceBytes[f], vertexFlags, Clip);
    }
}

} // namespace

void MarkFacesByPlaneX87(const CVector3& eye, const CVector4* planes, const GeometryTriangle* triangles,
                         int faceCount, ClipCode* faceBytes, ClipCode* vertexFlags, int vertexCount) {
    MarkByPlaneX87<true>(eye, planes, triangles, faceCount, faceBytes, vertexFlags, vertexCount);
}

// Overwriting the flags drops the clip codes of each vertex a facing triangle uses, the near bit
// included. Projection will then divide by z for those vertices, so this form suits objects that
// need no near clipping.
void MarkFacesByPlaneNoClipX87(const CVector3& eye, const CVector4* planes, const GeometryTriangle* triangles,
                               int faceCount, ClipCode* faceBytes, ClipCode* vertexFlags, int vertexCount) {
    MarkByPlaneX87<false>(eye, planes, triangles, faceCount, faceBytes, vertexFlags, vertexCount);
}

void MarkFacesByPlane3DNow(const CVector3& eye, const CVector4* planes, const GeometryTriangle* triangles,
                           int faceCount, ClipCode* faceBytes, ClipCode* vertexFlags, int vertexCount) {
    MarkByPlane3DNow<true>(eye, planes, triangles, faceCount, faceBytes, vertexFlags, vertexCount);
}

void MarkFacesByPlaneNoClip3DNow(const CVector3& eye, const CVector4* planes,
                                 const GeometryTriangle* triangles, int faceCount, ClipCode* faceBytes,
                                 ClipCode* vertexFlags, int vertexCount) {
    MarkByPlane3DNow<false>(eye, planes, triangles, faceCount, faceBytes, vertexFlags, vertexCount);
}

void MarkFacesByNormalX87(const CVector4* cameraVertices, int vertexCount, const GeometryTriangle* triangles,
                          int faceCount, ClipCode* faceBytes, ClipCode* vertexFlags, CVector4* normals) {
    MarkByNormalX87<true>(cameraVertices, vertexCount, triangles, faceCount, faceBytes, vertexFlags, normals);
}

// The near bit is lost here as in the plane form, but the normals are written just as in the clip
// form.
void MarkFacesByNormalNoClipX87(const CVector4* cameraVertices, int vertexCount,
                                const GeometryTriangle* triangles, int faceCount, ClipCode* faceBytes,
                                ClipCode* vertexFlags, CVector4* normals) {
    MarkByNormalX87<false>(cameraVertices, vertexCount, triangles, faceCount, faceBytes, vertexFlags,
                           normals);
}

void MarkFacesByNormal3DNow(const CVector4* cameraVertices, int vertexCount,
                            const GeometryTriangle* triangles, int faceCount, ClipCode* faceBytes,
                            ClipCode* vertexFlags, CVector4* normals) {
    MarkByNormal3DNow<true>(cameraVertices, vertexCount, triangles, faceCount, faceBytes, vertexFlags,
                            normals);
}

void MarkFacesByNormalNoClip3DNow(const CVector4* cameraVertices, int vertexCount,
                                  const GeometryTriangle* triangles, int faceCount, ClipCode* faceBytes,
                                  ClipCode* vertexFlags, CVector4* normals) {
    MarkByNormal3DNow<false>(cameraVertices, vertexCount, triangles, faceCount, faceBytes, vertexFlags,
                             normals);
}

// ---- Projection of the marked vertices ----

namespace {

// A marked vertex beyond the near plane is held back because its z may be zero or negative, and
// dividing by it would give no usable screen position.
bool Projectable(ClipCode flags) {
    return (flags & (kClipProject | kClipNear)) == kClipProject;
}

} // namespace

void ProjectMarkedVerticesX87(const CCamera& camera, const ClipCode* vertexFlags,
                              const CVector4* cameraVertices, CVector4* destination, int count) {
    const double fx = camera.m_focalX, fy = camera.m_focalY, cx = camera.m_centerX, cy = camera.m_centerY;
    const double a = camera.m_depthScale, b = camera.m_depthOffset;
    for (int i = 0; i < count; ++i) {
        if (!Projectable(vertexFlags[i]))
            continue;
        const CVector4& p = cameraVertices[i];
        // Kept in double and reused for x, y and depth, so it is rounded only when stored. With x
        // = 2, z = 4, focal length 100 and centre 320, w is 0.25 and the screen x is 2 * 100 *
        // 0.25 + 320 = 370.
        const double w = 1.0 / p.z;
        // The whole result is built before the assignment, so an element may be projected onto
        // itself.
        destination[i] =
            CVector4(static_cast<float>(p.x * fx * w + cx), static_cast<float>(p.y * fy * w + cy),
                     static_cast<float>(a - w * b), static_cast<float>(w));
    }
}

void ProjectMarkedVertices3DNow(const CCamera& camera, const ClipCode* vertexFlags,
                                const CVector4* cameraVertices, CVector4* destination, int count) {
    const float fx = camera.m_focalX, fy = camera.m_focalY, cx = camera.m_centerX, cy = camera.m_centerY;
    const float a = camera.m_depthScale, b = camera.m_depthOffset;
    for (int i = 0; i < count; ++i) {
        if (!Projectable(vertexFlags[i]))
            continue;
        const CVector4& p = cameraVertices[i];
        // Unlike in the X87 form, the reciprocal is already rounded to float before it scales x, y
        // and depth.
        const float w = 1.0f / p.z;
        destination[i] = CVector4(p.x * fx * w + cx, p.y * fy * w + cy, a - w * b, w);
    }
}

// ---- Vertex normals ----

void AccumulateVertexNormalsX87(const ClipCode* faceBytes, const GeometryTriangle* triangles, int faceCount,
                                const CVector4* faceNormals, CVector4* vertexNormals,
                                const ClipCode* vertexFlags, int vertexCount) {
    for (int f = 0; f < faceCount; ++f) {
        const GeometryTriangle& t = triangles[f];
        // TakesPart reads marks that any face may have set, including one later in the list.
        // Culled neighbours are let in so that the normal of a visible vertex on the outline does
        // not lack their share.
        if (!ValidTriangle(t, vertexCount) || !TakesPart(faceBytes[f], t, vertexFlags))
            continue;
        const CVector4& n = faceNormals[f];
        const double nx = n.x, ny = n.y, nz = n.z;
        // A cross product is twice as long as the triangle's area, so without this scaling large
        // faces would outweigh small ones.
        const double s = fastInvSqrt(static_cast<float>(nx * nx + ny * ny + nz * nz));
        for (int k = 0; k < 3; ++k) {
            CVector4& out = vertexNormals[t.v[k]];
            out.x = static_cast<float>(out.x + nx * s);
            out.y = static_cast<float>(out.y + ny * s);
            out.z = static_cast<float>(out.z + nz * s);
            SetMarker(out);
        }
    }
    // This second pass has to wait until each face has added its share. It leaves the marker in
    // place, so another call without zeroing would add to sums already scaled to unit length.
    for (int i = 0; i < vertexCount; ++i) {
        CVector4& n = vertexNormals[i];
        if (!HasMarker(n))
            continue;
        const double x = n.x, y = n.y, z = n.z;
        // Unit normals (1, 0, 0) and (0, 1, 0) add up to (1, 1, 0), whose squared length 2 gives s
        // of about 0.707.
        const double s = fastInvSqrt(static_cast<float>(x * x + y * y + z * z));
        n.x = static_cast<float>(x * s);
        n.y = static_cast<float>(y * s);
        n.z = static_cast<float>(z * s);
    }
}

void AccumulateVertexNormals3DNow(const ClipCode* faceBytes, const GeometryTriangle* triangles, int faceCount,
                                  const CVector4* faceNormals, CVector4* vertexNormals,
                                  const ClipCode* vertexFlags, int vertexCount) {
    for (int f = 0; f < faceCount; ++f) {
        const GeometryTriangle& t = triangles[f];
        if (!ValidTriangle(t, vertexCount) || !TakesPart(faceBytes[f], t, vertexFlags))
            continue;
        const CVector4& n = faceNormals[f];
        const float s = ReciprocalSqrt3DNow((n.x * n.x + n.y * n.y) + n.z * n.z);
        const float ux = n.x * s, uy = n.y * s, uz = n.z * s;
        // All three vertices receive the normal and the marker, even those that are not marked for
        // projection.
        for (int k = 0; k < 3; ++k) {
            CVector4& out = vertexNormals[t.v[k]];
            out.x += ux;
            out.y += uy;
            out.z += uz;
            SetMarker(out);
        }
    }
    for (int i = 0; i < vertexCount; ++i) {
        CVector4& n = vertexNormals[i];
        if (!HasMarker(n))
            continue;
        // Opposite face normals that cancel leave a zero sum, which the FLT_MAX result keeps at
        // zero.
        const float s = ReciprocalSqrt3DNow((n.x * n.x + n.y * n.y) + n.z * n.z);
        n.x *= s;
        n.y *= s;
        n.z *= s;
    }
}
