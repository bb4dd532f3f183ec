// The SSE packed form: vertices in blocks of four stored as a structure of arrays, two blocks (eight
// vertices) a step, every matrix element and constant held four times over so that a block is
// transformed lane by lane. The clip codes of a step are built from the lane masks through
// BitExpandTable and stored as eight bytes together. Limits count as inside.
#include <xmmintrin.h>

#include <cstring>

#include "raster/geometry/GeometryBuffer.h"
#include "raster/geometry/GeometryKernels.h"
#include "raster/geometry/GeometryKernelsSSEInternal.h"

using namespace GeometryKernelsSSEInternal;

namespace {

// Blocks of a step, and how far ahead the source is fetched.
constexpr int kBlocksPerGroup = 2;
constexpr int kPrefetchBytes = 128;
// Strides in floats. The loops read x at offset 0, y at 4 and z at 8, and write the projection's
// fourth lane group at 12, so they depend on the field order of both block types.
constexpr int kSourceFloats = sizeof(PackedVertexBlock) / sizeof(float);
constexpr int kProjectedFloats = sizeof(PackedProjectedBlock) / sizeof(float);

GeometryKernelContextPacked& Context() {
    return GeometryContextSSEPacked;
}

// Fills the context's four-lane constants, which are then read back with aligned loads.
void Splat4(float out[4], float v) {
    for (int i = 0; i < 4; ++i)
        out[i] = v;
}

// Keeps the matrix already in the context when the flag is set, so the node arguments then have no
// effect and a moved node is not seen until the flag is cleared. A kept matrix may already carry
// the focal lengths in rows 0 and 1.
void EnsureObjectMatrix(CSceneNode* cameraNode, CSceneNode* objectNode, CSceneNode* root) {
    if (!(GeometryKernelPathFlags & kGeometryPathMatrix))
        BuildObjectMatrixSSE(cameraNode, objectNode, root);
}

// A local copy of the context's matrix, row first and column second, each element repeated in four
// lanes. Later changes to the context do not reach it.
struct PackedMatrix {
    __m128 m[3][3];
    __m128 t[3];
};

PackedMatrix LoadMatrix(const GeometryKernelContextPacked& ctx) {
    PackedMatrix out;
    for (int i = 0; i < 3; ++i) {
        // The aligned loads need the context's arrays to start on 16-byte boundaries.
        for (int j = 0; j < 3; ++j)
            out.m[i][j] = _mm_load_ps(ctx.matrix[i][j]);
        out.t[i] = _mm_load_ps(ctx.translation[i]);
    }
    return out;
}

// Row i of M v + t for the four lanes.
__m128 Row(const PackedMatrix& m, int i, __m128 x, __m128 y, __m128 z) {
    __m128 r = _mm_mul_ps(m.m[i][0], x);
    r = _mm_add_ps(r, _mm_mul_ps(m.m[i][1], y));
    r = _mm_add_ps(r, _mm_mul_ps(m.m[i][2], z));
    return _mm_add_ps(r, m.t[i]);
}

// The mask must lie in 0 to 255, and BitExpandTable must have been built before. Bit i becomes
// byte i: a mask of 5 gives 0x00010001, that is, ones for vertices 0 and 2.
std::uint64_t Expand(int mask) {
    std::uint64_t bytes;
    std::memcpy(&bytes, BitExpandTable[mask], sizeof bytes);
    return bytes;
}

// A streaming store faults unless the address is a multiple of 16, so stream may be true only
// where Aligned16 held for the start of the array and each step from there is a multiple of 16
// bytes.
void Store(float* out, __m128 v, bool stream) {
    if (stream)
        _mm_stream_ps(out, v);
    else
        _mm_storeu_ps(out, v);
}

} // namespace

// Takes no flags, so every lane of every group is projected, whatever its depth. Scales the shared
// matrix in place and leaves the matrix flag set, so clip codes for the same object must be
// computed before this call.
void ProjectVerticesSSEPacked(CSceneNode* cameraNode, CSceneNode* objectNode, const CCamera& camera,
                              const PackedVertexBlock* source, PackedProjectedBlock* destination, int groups,
                              CSceneNode* root) {
    EnsureObjectMatrix(cameraNode, objectNode, root);
    GeometryKernelContextPacked& ctx = Context();
    // The products go back into the context, so the flag is what stops a second call from
    // multiplying by the focal lengths again. Row 2 is left alone because it gives the depth that
    // is divided by.
    if (!(GeometryKernelPathFlags & kGeometryPathFocal)) {
        const float focal[2] = {camera.m_focalX, camera.m_focalY};
        for (int i = 0; i < 2; ++i) {
            const __m128 f = _mm_set1_ps(focal[i]);
            for (int j = 0; j < 3; ++j)
                _mm_store_ps(ctx.matrix[i][j], _mm_mul_ps(_mm_load_ps(ctx.matrix[i][j]), f));
            _mm_store_ps(ctx.translation[i], _mm_mul_ps(_mm_load_ps(ctx.translation[i]), f));
        }
        GeometryKernelPathFlags |= kGeometryPathFocal;
    }
    // Written on every call, unlike the focal lengths: a new centre or depth range takes effect at
    // once, while a new focal length waits for a fresh matrix.
    Splat4(ctx.centerX, camera.m_centerX);
    Splat4(ctx.centerY, camera.m_centerY);
    Splat4(ctx.depthScale, camera.m_depthScale);
    Splat4(ctx.depthOffset, camera.m_depthOffset);

    // Must follow the scaling above, since the loop works from this copy.
    const PackedMatrix m = LoadMatrix(ctx);
    const __m128 cx = _mm_load_ps(ctx.centerX);
    const __m128 cy = _mm_load_ps(ctx.centerY);
    const __m128 a = _mm_load_ps(ctx.depthScale);
    const __m128 b = _mm_load_ps(ctx.depthOffset);
    // Blocks are walked as floats: the caller's arrays may sit on any 4-byte boundary.
    const float* in = reinterpret_cast<const float*>(source);
    float* out = reinterpret_cast<float*>(destination);
    const bool stream = Aligned16(out);
    // Zero or negative counts become zero blocks; 3 groups become 6 blocks, or 24 vertices.
    const int blocks = groups > 0 ? groups * kBlocksPerGroup : 0;
    for (int k = 0; k < blocks; ++k, in += kSourceFloats, out += kProjectedFloats) {
        // Near the end this address lies past the source, which is harmless because a prefetch is
        // only a hint and does not fault.
        _mm_prefetch(reinterpret_cast<const char*>(in) + kPrefetchBytes, _MM_HINT_NTA);
        const __m128 x = _mm_loadu_ps(in);
        const __m128 y = _mm_loadu_ps(in + 4);
        const __m128 z = _mm_loadu_ps(in + 8);
        // Estimate of 1 / z, used for both screen coordinates, the depth and the stored w. A depth
        // of 0 gives infinity.
        const __m128 w = _mm_rcp_ps(Row(m, 2, x, y, z));
        Store(out, _mm_add_ps(_mm_mul_ps(Row(m, 0, x, y, z), w), cx), stream);
        Store(out + 4, _mm_add_ps(_mm_mul_ps(Row(m, 1, x, y, z), w), cy), stream);
        Store(out + 8, _mm_sub_ps(a, _mm_mul_ps(w, b)), stream);
        Store(out + 12, w, stream);
    }
    // Streaming stores are weakly ordered; the fence completes them before any store that follows.
    if (stream)
        _mm_sfence();
}

// Writes camera-space blocks and eight codes per group, and returns the AND and OR of all the
// codes. The x and y tests need rows 0 and 1 without the focal lengths, so this runs before the
// projection of the same object.
ClipCodeSummary ComputeClipCodesSSEPacked(CSceneNode* cameraNode, CSceneNode* objectNode,
                                          const CCamera& camera, ClipCode* flags,
                                          const PackedVertexBlock* source, PackedVertexBlock* destination,
                                          int groups, CSceneNode* root) {
    EnsureObjectMatrix(cameraNode, objectNode, root);
    GeometryKernelContextPacked& ctx = Context();
    const float slopes[4] = {camera.m_slopeLeft, camera.m_slopeTop, camera.m_slopeRight,
                             camera.m_slopeBottom};
    for (int i = 0; i < 4; ++i)
        Splat4(ctx.slopes[i], slopes[i]);
    Splat4(ctx.nearDistance, camera.m_near);
    Splat4(ctx.farDistance, camera.m_far);

    const PackedMatrix m = LoadMatrix(ctx);
    const __m128 s0 = _mm_load_ps(ctx.slopes[0]);
    const __m128 s1 = _mm_load_ps(ctx.slopes[1]);
    const __m128 s2 = _mm_load_ps(ctx.slopes[2]);
    const __m128 s3 = _mm_load_ps(ctx.slopes[3]);
    const __m128 nearDistance = _mm_load_ps(ctx.nearDistance);
    const __m128 farDistance = _mm_load_ps(ctx.farDistance);
    const float* in = reinterpret_cast<const float*>(source);
    float* out = reinterpret_cast<float*>(destination);
    const bool stream = Aligned16(out);
    std::uint64_t all = ~std::uint64_t{0};
    std::uint64_t any = 0;
    for (int g = 0; g < groups; ++g) {
        // One bit per vertex: bits 0 to 3 come from the first block, bits 4 to 7 from the second.
        int nearMask = 0, farMask = 0, maxXMask = 0, minXMask = 0, maxYMask = 0, minYMask = 0;
        for (int half = 0; half < kBlocksPerGroup; ++half, in += kSourceFloats, out += kSourceFloats) {
            _mm_prefetch(reinterpret_cast<const char*>(in) + kPrefetchBytes, _MM_HINT_NTA);
            const __m128 x = _mm_loadu_ps(in);
            const __m128 y = _mm_loadu_ps(in + 4);
            const __m128 z = _mm_loadu_ps(in + 8);
            const __m128 px = Row(m, 0, x, y, z);
            const __m128 py = Row(m, 1, x, y, z);
            const __m128 pz = Row(m, 2, x, y, z);
            Store(out, px, stream);
            Store(out + 4, py, stream);
            Store(out + 8, pz, stream);
            const int shift = 4 * half;
            // Each comparison is strict, so a point on a limit sets nothing. With a right slope of
            // 0.5 and z = 10 the limit is 5: x = 5 passes and x = 6 sets the bit. For negative z
            // the side limits change places, so a point on the axis behind the camera fails all
            // four side tests.
            nearMask |= _mm_movemask_ps(_mm_cmplt_ps(pz, nearDistance)) << shift;
            farMask |= _mm_movemask_ps(_mm_cmplt_ps(farDistance, pz)) << shift;
            maxXMask |= _mm_movemask_ps(_mm_cmplt_ps(_mm_mul_ps(pz, s2), px)) << shift;
            minXMask |= _mm_movemask_ps(_mm_cmplt_ps(px, _mm_mul_ps(pz, s0))) << shift;
            maxYMask |= _mm_movemask_ps(_mm_cmplt_ps(_mm_mul_ps(pz, s3), py)) << shift;
            minYMask |= _mm_movemask_ps(_mm_cmplt_ps(py, _mm_mul_ps(pz, s1))) << shift;
        }
        // Each test's mask as eight bytes of 0 or 1, moved to the test's bit.
        const std::uint64_t codes = (Expand(nearMask) << 4) | (Expand(farMask) << 5) |
                                    (Expand(maxXMask) << 2) | Expand(minXMask) | (Expand(maxYMask) << 3) |
                                    (Expand(minYMask) << 1);
        // The lowest byte goes to the group's first vertex. Copying instead of casting lets flags
        // start at any address.
        std::memcpy(flags + 8 * g, &codes, sizeof codes);
        all &= codes;
        any |= codes;
    }
    if (stream)
        _mm_sfence();
    // With no groups these starting values are returned: 0xFF for the AND and 0 for the OR, which
    // leave other summaries unchanged when combined with them.
    ClipCode andCodes = 0xFF;
    ClipCode orCodes = 0;
    if (groups > 0) {
        for (int i = 0; i < 8; ++i) {
            // Folds eight vertex columns into one code; the cast keeps just the byte shifted to
            // the bottom.
            andCodes &= static_cast<ClipCode>(all >> (8 * i));
            orCodes |= static_cast<ClipCode>(any >> (8 * i));
        }
    }
    return {andCodes, orCodes};
}

// Uses the nodes and the box only while the box flag is clear. After that it answers from the
// stored camera-space box, and only the camera's limits are read afresh.
std::uint32_t ClassifyBoxSSEPacked(CSceneNode* cameraNode, CSceneNode* objectNode, const CCamera& camera,
                                   const GeometryBox& box, CSceneNode* root) {
    GeometryKernelContextPacked& ctx = Context();
    if (!(GeometryKernelPathFlags & kGeometryPathBox)) {
        // Built even if the matrix flag is set, because an earlier projection may have scaled rows
        // 0 and 1. The rebuild also clears the focal flag, so a later projection scales again.
        BuildObjectMatrixSSE(cameraNode, objectNode, root);
        // The three half-axes and the centre as one block; only the centre lane takes the
        // translation.
        const PackedMatrix m = LoadMatrix(ctx);
        const __m128 x = _mm_setr_ps(box.h1.x, box.h2.x, box.h3.x, box.p.x);
        const __m128 y = _mm_setr_ps(box.h1.y, box.h2.y, box.h3.y, box.p.y);
        const __m128 z = _mm_setr_ps(box.h1.z, box.h2.z, box.h3.z, box.p.z);
        // The comparison is true only for 0 < 0.5, giving all ones in the last lane and zeros in
        // the three axis lanes. ANDed with the translation, it moves the centre and leaves the
        // directions unmoved.
        const __m128 centreLane = _mm_cmplt_ps(_mm_setr_ps(1.0f, 1.0f, 1.0f, 0.0f), _mm_set1_ps(0.5f));
        __m128 rows[4];
        for (int i = 0; i < 3; ++i) {
            __m128 r = _mm_mul_ps(m.m[i][0], x);
            r = _mm_add_ps(r, _mm_mul_ps(m.m[i][1], y));
            r = _mm_add_ps(r, _mm_mul_ps(m.m[i][2], z));
            rows[i] = _mm_add_ps(r, _mm_and_ps(m.t[i], centreLane));
        }
        // After the transpose this row supplies a zero w to all four vectors: rows 0 to 2 are then
        // the half-axes and row 3 the centre.
        rows[3] = _mm_setzero_ps();
        _MM_TRANSPOSE4_PS(rows[0], rows[1], rows[2], rows[3]);
        StoreCameraBoxSSE(rows[3], rows);
    }
    return ClassifyCameraBoxSSE(ctx.boxCenter, ctx.boxAxes, camera);
}
