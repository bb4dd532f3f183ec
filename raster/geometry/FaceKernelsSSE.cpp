// The SSE and SSE packed forms of the face kernels. Reciprocals and reciprocal square roots are
// the processor's 12-bit estimates, never refined; results go out with non-temporal stores where
// the destination allows them. A zero-length normal is kept zero: the estimate of 1/sqrt(0) is
// infinite, so lengths are raised to the smallest normal float first.
#include <xmmintrin.h>

#include <bit>
#include <cfloat>
#include <cstring>

#include "raster/geometry/FaceKernels.h"
#include "raster/geometry/FaceKernelsInternal.h"
#include "raster/geometry/GeometryBuffer.h"
#include "raster/geometry/GeometryKernelsSSEInternal.h"

using namespace FaceKernelsInternal;
using namespace GeometryKernelsSSEInternal;

namespace {

// Runs the marking, projection and vertex-normal passes with SSE, either on one CVector4 at a time
// or on packed blocks of four lanes, and turns packed blocks back into CVector4 arrays. The passes
// are linked by vertexFlags: marking sets kClipProject there, and projection, accumulation and
// expansion use it to choose their work, so marking comes first. Packed projection and expansion
// skip the same blocks when given the same flags. Loops that write with streaming stores test the
// destination's alignment once at the start and end with a fence.
constexpr std::uint32_t kProjectBytes = 0x80808080u;

// As a float this is a NaN, so these masks are fit only for bitwise operations.
constexpr float kAllBits = std::bit_cast<float>(0xFFFFFFFFu);
alignas(16) constexpr float kXyzMask[4] = {kAllBits, kAllBits, kAllBits, 0.0f};
// Clearing z and w before projecting matters because multiplying by the zero focal lanes would not
// remove an infinity or NaN: either times 0 is NaN.
alignas(16) constexpr float kXyMask[4] = {kAllBits, kAllBits, 0.0f, 0.0f};
alignas(16) constexpr float kWMarker[4] = {0.0f, 0.0f, 0.0f, std::bit_cast<float>(kVertexNormalMarker)};

__m128 Load(const CVector4& v) {
    return _mm_loadu_ps(&v.x);
}

// A streaming store faults on an address that is not 16-byte aligned, so callers pass the result
// of Aligned16 for the start of the array; whole CVector4 steps keep that alignment.
void Store(CVector4& out, __m128 v, bool stream) {
    if (stream)
        _mm_stream_ps(&out.x, v);
    else
        _mm_storeu_ps(&out.x, v);
}

// Lanes 0-2 kept, lane 3 zero.
__m128 KeepXyz(__m128 v) {
    return _mm_and_ps(v, _mm_load_ps(kXyzMask));
}

// (x + y) + z in lane 0.
__m128 Sum3(__m128 v) {
    // The _ss additions leave lanes 1 to 3 as they were in v, so callers may use lane 0 only.
    return _mm_add_ss(_mm_add_ss(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1))),
                      _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2)));
}

// The estimate of 1/sqrt of lane 0, splat; lengths below the smallest normal float count as it.
__m128 InvLength(__m128 v) {
    // The smallest normal float is 2^-126, so the estimate tops out at about 2^63, which is finite
    // and turns a zero component into 0.
    const __m128 s = _mm_rsqrt_ss(_mm_max_ss(Sum3(_mm_mul_ps(v, v)), _mm_set_ss(FLT_MIN)));
    return _mm_shuffle_ps(s, s, 0);
}

std::uint32_t FlagWord(const ClipCode* flags) {
    // The copy works for any alignment of the flags but always reads four bytes, so the array must
    // hold a full group.
    std::uint32_t word;
    std::memcpy(&word, flags, sizeof word);
    return word;
}

template <bool Clip>
void MarkByNormalSSE(const CVector4* v, int vertexCount, const GeometryTriangle* triangles, int faceCount,
                     ClipCode* faceBytes, ClipCode* vertexFlags, CVector4* normals) {
    const bool stream = Aligned16(normals);
    for (int f = 0; f < faceCount; ++f) {
        faceBytes[f] = kClipCulled;
        const GeometryTriangle& t = triangles[f];
        if (!ValidTriangle(t, vertexCount))
            continue;
        // The next triangle is read only if it exists, and its indices are checked before they
        // form addresses.
        if (f + 1 < faceCount) {
            const GeometryTriangle& next = triangles[f + 1];
            if (ValidTriangle(next, vertexCount))
                for (int k = 0; k < 3; ++k)
                    _mm_prefetch(reinterpret_cast<const char*>(&v[next.v[k]]), _MM_HINT_T0);
        }
        // The loads bring in w too, so lane 3 of the edges holds leftovers that KeepXyz clears
        // from the cross product.
        const __m128 p0 = Load(v[t.v[0]]);
        const __m128 e1 = _mm_sub_ps(Load(v[t.v[1]]), p0);
        const __m128 e2 = _mm_sub_ps(Load(v[t.v[2]]), p0);
        // e1.yzx e2.zxy - e1.zxy e2.yzx
        const __m128 n = KeepXyz(_mm_sub_ps(_mm_mul_ps(_mm_shuffle_ps(e1, e1, _MM_SHUFFLE(3, 0, 2, 1)),
                                                       _mm_shuffle_ps(e2, e2, _MM_SHUFFLE(3, 1, 0, 2))),
                                            _mm_mul_ps(_mm_shuffle_ps(e1, e1, _MM_SHUFFLE(3, 1, 0, 2)),
                                                       _mm_shuffle_ps(e2, e2, _MM_SHUFFLE(3, 0, 2, 1)))));
        // Lanes 0 to 2 stay in place and lane 3 takes a copy of y. The store precedes the facing
        // test because accumulation may need the normals of culled faces.
        Store(normals[f], _mm_shuffle_ps(n, n, _MM_SHUFFLE(1, 2, 1, 0)), stream);
        // Bit 0 of the mask is the sign of normal . p0; the other bits come from lanes that Sum3
        // does not fill.
        if (!(_mm_movemask_ps(Sum3(_mm_mul_ps(n, p0))) & 1))
            continue;
        MarkVisibleFace(t, faceBytes[f], vertexFlags, Clip);
    }
    // Streaming stores are weakly ordered; the fence puts them ahead of any store that follows,
    // such as a flag telling another thread that the data is ready.
    if (stream)
        _mm_sfence();
}

template <bool Clip>
void MarkByPlanePacked(const CVector3& eye, const PackedPlaneBlock* planes, const GeometryTriangle* triangles,
                       int faceCount, ClipCode* faceBytes, ClipCode* vertexFlags, int vertexCount) {
    const __m128 ex = _mm_set1_ps(eye.x);
    const __m128 ey = _mm_set1_ps(eye.y);
    const __m128 ez = _mm_set1_ps(eye.z);
    for (int first = 0; first < faceCount; first += 4) {
        const PackedPlaneBlock& p = planes[first / 4];
        // With 6 faces the second step has first = 4 and 2 lanes, so the mask (1 << 2) - 1 = 3
        // drops the two unused lanes. Their plane values are still loaded, so the last block must
        // exist in full.
        const int lanes = faceCount - first < 4 ? faceCount - first : 4;
        const __m128 dot =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(p.a), ex), _mm_mul_ps(_mm_loadu_ps(p.b), ey)),
                       _mm_mul_ps(_mm_loadu_ps(p.c), ez));
        // The comparison is strict and false for NaN, so a face on its plane or with a NaN dot
        // product is culled.
        int visible = _mm_movemask_ps(_mm_cmpgt_ps(dot, _mm_loadu_ps(p.d))) & ((1 << lanes) - 1);
        // Clearing the bit here keeps bad indices away from both paths below, which index
        // vertexFlags without checking.
        for (int lane = 0; lane < lanes; ++lane)
            if (!ValidTriangle(triangles[first + lane], vertexCount))
                visible &= ~(1 << lane);
        ClipCode* bytes = faceBytes + first;
        if (Clip) {
            // The bytes must be culled first because MarkVisibleFace leaves a face rejected by a
            // common plane untouched.
            for (int lane = 0; lane < lanes; ++lane)
                bytes[lane] = kClipCulled;
            for (int lane = 0; lane < lanes; ++lane)
                if (visible & (1 << lane))
                    MarkVisibleFace(triangles[first + lane], bytes[lane], vertexFlags, true);
            continue;
        }
        // Visible lanes 0, the others culled: each mask bit as a byte, moved to bit 6, inverted.
        std::uint32_t expanded;
        std::memcpy(&expanded, BitExpandTable[visible], sizeof expanded);
        // If lanes 0 and 2 are visible, the mask 5 expands to 0x00010001, the shift gives
        // 0x00400040 and the inversion 0x40004000: bytes 0 and 2 become 0, bytes 1 and 3 become
        // 0x40. This relies on kClipCulled being bit 6.
        const std::uint32_t codes = (expanded << 6) ^ 0x40404040u;
        // Copying only the used lanes keeps a short last group from writing past faceCount.
        std::memcpy(bytes, &codes, static_cast<std::size_t>(lanes));
        for (int lane = 0; lane < lanes; ++lane) {
            if (!(visible & (1 << lane)))
                continue;
            const GeometryTriangle& t = triangles[first + lane];
            for (int k = 0; k < 3; ++k)
                vertexFlags[t.v[k]] = kClipProject;
        }
    }
}

} // namespace

void MarkFacesByNormalSSE(const CVector4* cameraVertices, int vertexCount, const GeometryTriangle* triangles,
                          int faceCount, ClipCode* faceBytes, ClipCode* vertexFlags, CVector4* normals) {
    MarkByNormalSSE<true>(cameraVertices, vertexCount, triangles, faceCount, faceBytes, vertexFlags, normals);
}

void MarkFacesByNormalNoClipSSE(const CVector4* cameraVertices, int vertexCount,
                                const GeometryTriangle* triangles, int faceCount, ClipCode* faceBytes,
                                ClipCode* vertexFlags, CVector4* normals) {
    MarkByNormalSSE<false>(cameraVertices, vertexCount, triangles, faceCount, faceBytes, vertexFlags,
                           normals);
}

void MarkFacesByPlaneSSEPacked(const CVector3& eye, const PackedPlaneBlock* planes,
                               const GeometryTriangle* triangles, int faceCount, ClipCode* faceBytes,
                               ClipCode* vertexFlags, int vertexCount) {
    MarkByPlanePacked<true>(eye, planes, triangles, faceCount, faceBytes, vertexFlags, vertexCount);
}

void MarkFacesByPlaneNoClipSSEPacked(const CVector3& eye, const PackedPlaneBlock* planes,
                                     const GeometryTriangle* triangles, int faceCount, ClipCode* faceBytes,
                                     ClipCode* vertexFlags, int vertexCount) {
    MarkByPlanePacked<false>(eye, planes, triangles, faceCount, faceBytes, vertexFlags, vertexCount);
}

void ProjectMarkedVerticesSSE(const CCamera& camera, const ClipCode* vertexFlags,
                              const CVector4* cameraVertices, CVector4* destination, int count) {
    const __m128 focal = _mm_setr_ps(camera.m_focalX, camera.m_focalY, 0.0f, 0.0f);
    // The depth scale sits in lane 2, so one addition finishes screen x, screen y and depth, while
    // the 0 in lane 3 leaves w unchanged.
    const __m128 centre = _mm_setr_ps(camera.m_centerX, camera.m_centerY, camera.m_depthScale, 0.0f);
    // Lane 2 gets A - w B, lane 3 w itself.
    const __m128 depthFactor = _mm_setr_ps(0.0f, 0.0f, -camera.m_depthOffset, 1.0f);
    const bool stream = Aligned16(destination);
    auto qualifies = [](ClipCode f) { return (f & (kClipProject | kClipNear)) == kClipProject; };
    for (int i = 0; i < count; i += 2) {
        const int n = count - i < 2 ? 1 : 2;
        // The test of n keeps a last odd vertex from reading the flag after the end of the array.
        if (!qualifies(vertexFlags[i]) && !(n == 2 && qualifies(vertexFlags[i + 1])))
            continue;
        // Both vertices of a chosen pair are written, so an element whose own flags do not qualify
        // can change too, and its z may be zero or negative.
        for (int k = i; k < i + n; ++k) {
            const __m128 p = _mm_and_ps(Load(cameraVertices[k]), _mm_load_ps(kXyMask));
            // The estimate is made once from z and copied to four lanes. For z = 4 it is about
            // 0.25, giving a depth of A - 0.25 B and a w of 0.25.
            const __m128 w = _mm_set1_ps(_mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(cameraVertices[k].z))));
            const __m128 xy = _mm_mul_ps(_mm_mul_ps(p, focal), w);
            Store(destination[k], _mm_add_ps(_mm_add_ps(xy, centre), _mm_mul_ps(w, depthFactor)), stream);
        }
    }
    if (stream)
        _mm_sfence();
}

void ProjectMarkedVerticesSSEPacked(const CCamera& camera, const ClipCode* vertexFlags,
                                    const PackedVertexBlock* cameraVertices,
                                    PackedProjectedBlock* destination, int blockCount) {
    const __m128 fx = _mm_set1_ps(camera.m_focalX);
    const __m128 fy = _mm_set1_ps(camera.m_focalY);
    const __m128 cx = _mm_set1_ps(camera.m_centerX);
    const __m128 cy = _mm_set1_ps(camera.m_centerY);
    const __m128 a = _mm_set1_ps(camera.m_depthScale);
    const __m128 b = _mm_set1_ps(camera.m_depthOffset);
    const bool stream = Aligned16(destination);
    auto store = [stream](float* out, __m128 v) {
        if (stream)
            _mm_stream_ps(out, v);
        else
            _mm_storeu_ps(out, v);
    };
    for (int k = 0; k < blockCount; ++k) {
        // The mask picks bit 7 of each of the four bytes, so flags 0x01, 0x80, 0, 0 still select
        // the whole block. Lanes that are not marked are then computed along with the rest.
        if (!(FlagWord(vertexFlags + 4 * k) & kProjectBytes))
            continue;
        const PackedVertexBlock& in = cameraVertices[k];
        PackedProjectedBlock& out = destination[k];
        const __m128 w = _mm_rcp_ps(_mm_loadu_ps(in.z));
        store(out.sx, _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(in.x), fx), w), cx));
        store(out.sy, _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(in.y), fy), w), cy));
        store(out.depth, _mm_sub_ps(a, _mm_mul_ps(w, b)));
        store(out.w, w);
    }
    if (stream)
        _mm_sfence();
}

void AccumulateVertexNormalsSSE(const ClipCode* faceBytes, const GeometryTriangle* triangles, int faceCount,
                                const CVector4* faceNormals, CVector4* vertexNormals,
                                const ClipCode* vertexFlags, int vertexCount) {
    const __m128 marker = _mm_load_ps(kWMarker);
    for (int f = 0; f < faceCount; ++f) {
        const GeometryTriangle& t = triangles[f];
        if (!ValidTriangle(t, vertexCount) || !TakesPart(faceBytes[f], t, vertexFlags))
            continue;
        const __m128 n = KeepXyz(Load(faceNormals[f]));
        const __m128 unit = _mm_mul_ps(n, InvLength(n));
        for (int k = 0; k < 3; ++k) {
            CVector4& out = vertexNormals[t.v[k]];
            // This is an ordinary store because following faces often read the same vertex again.
            // The mask clears whatever the addition made of w before the marker is put in.
            _mm_storeu_ps(&out.x, _mm_or_ps(KeepXyz(_mm_add_ps(Load(out), unit)), marker));
        }
    }
    const bool stream = Aligned16(vertexNormals);
    for (int i = 0; i < vertexCount; ++i) {
        CVector4& n = vertexNormals[i];
        if (std::bit_cast<std::uint32_t>(n.w) == 0)
            continue;
        const __m128 v = Load(n);
        // The length is taken from x, y and z alone, since the marker is a NaN. The product uses
        // the unmasked v, so w stays a NaN and still counts as marked; masking it would erase the
        // mark.
        Store(n, _mm_mul_ps(v, InvLength(KeepXyz(v))), stream);
    }
    if (stream)
        _mm_sfence();
}

namespace {

template <class Block, class Expand>
void ExpandBlocks(const ClipCode* vertexFlags, const Block* blocks, CVector4* destination, int blockCount,
                  Expand expand) {
    const bool stream = Aligned16(destination);
    // Going downwards lets source and destination start at the same address if a block is no
    // larger than four CVector4. If blocks took 48 bytes, writing block 0 first would fill bytes 0
    // to 63 and destroy the start of block 1 before it was read.
    for (int k = blockCount - 1; k >= 0; --k) {
        if (!(FlagWord(vertexFlags + 4 * k) & kProjectBytes))
            continue;
        __m128 rows[4];
        // All four rows are in registers before the first store, so a block that overlaps its own
        // destination is still read whole.
        expand(blocks[k], rows);
        // Before this each row holds one component of four vertices; afterwards each row is one
        // complete vertex.
        _MM_TRANSPOSE4_PS(rows[0], rows[1], rows[2], rows[3]);
        for (int j = 0; j < 4; ++j)
            Store(destination[4 * k + j], rows[j], stream);
    }
    if (stream)
        _mm_sfence();
}

} // namespace

void ExpandCameraBlocks(const ClipCode* vertexFlags, const PackedVertexBlock* packedCameraVertices,
                        CVector4* destination, int blockCount) {
    ExpandBlocks(vertexFlags, packedCameraVertices, destination, blockCount,
                 [](const PackedVertexBlock& b, __m128 rows[4]) {
                     rows[0] = _mm_loadu_ps(b.x);
                     rows[1] = _mm_loadu_ps(b.y);
                     rows[2] = _mm_loadu_ps(b.z);
                     // The packed camera data supplies only x, y and z here, so w gets a defined
                     // value.
                     rows[3] = _mm_setzero_ps();
                 });
}

void ExpandProjectedBlocks(const ClipCode* vertexFlags, const PackedProjectedBlock* packedProjected,
                           CVector4* destination, int blockCount) {
    ExpandBlocks(vertexFlags, packedProjected, destination, blockCount,
                 [](const PackedProjectedBlock& b, __m128 rows[4]) {
                     rows[0] = _mm_loadu_ps(b.sx);
                     rows[1] = _mm_loadu_ps(b.sy);
                     rows[2] = _mm_loadu_ps(b.depth);
                     // The stored reciprocal goes to w, which gives the same element layout as
                     // ProjectMarkedVerticesSSE writes directly.
                     rows[3] = _mm_loadu_ps(b.w);
                 });
}
