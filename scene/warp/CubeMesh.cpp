/*
 * Draws a textured cube seen from its centre. SetFaceSize fills the corner, index and
 * texture-coordinate tables; Render turns the corners, flags those too near, then for each face
 * binds a texture and fills the global vertex buffer in gRasterState, directly or through
 * ClipFace. SubmitPolygon runs the raster setup routine on that buffer. The faces share the
 * rotated and projected corners and their flags, which hold for one Render call. SetRenderer must
 * come first, since Render does nothing without a renderer.
 */
#include "scene/warp/CubeMesh.h"

#include <memory>
#include <optional>

#include "engine/image/Image.h"
#include "engine/math/Camera.h"
#include "engine/math/Matrix3.h"
#include "engine/math/Quaternion.h"
#include "engine/math/SceneNode.h"
#include "raster/RasterState.h"
#include "scene/warp/WarpRenderer.h"

namespace {

// The cube's corners, half-size 10 around the eye.
const float kCorners[CCubeMesh::kCornerCount][3] = {
    {-10.0f, 10.0f, 10.0f},  {10.0f, 10.0f, 10.0f},  {10.0f, -10.0f, 10.0f},  {-10.0f, -10.0f, 10.0f},
    {-10.0f, 10.0f, -10.0f}, {10.0f, 10.0f, -10.0f}, {10.0f, -10.0f, -10.0f}, {-10.0f, -10.0f, -10.0f},
};

// Four corners per face: 0 z = +10, 1 z = -10, 2 y = -10, 3 y = +10, 4 x = -10, 5 x = +10.
const std::int16_t kFaceCorners[CCubeMesh::kFaceCount][4] = {
    {0, 1, 2, 3}, {7, 6, 5, 4}, {3, 2, 6, 7}, {4, 5, 1, 0}, {3, 7, 4, 0}, {6, 2, 1, 5},
};

// Texture coordinates of the four positions: false is s (one texel in), true is L (one texel short
// of the far edge).
struct CornerCoord {
    bool uFar;
    bool vFar;
};
// The two orders are half a turn apart: kHighFirst[i] equals kLowFirst[(i + 2) % 4].
const CornerCoord kLowFirst[4] = {{false, true}, {true, true}, {true, false}, {false, false}};
const CornerCoord kHighFirst[4] = {{true, false}, {false, false}, {false, true}, {true, true}};
const CornerCoord* const kFaceCoords[CCubeMesh::kFaceCount] = {kLowFirst, kHighFirst, kLowFirst,
                                                               kLowFirst, kHighFirst, kHighFirst};

std::unique_ptr<CCubeMesh>& MeshSlot() {
    static std::unique_ptr<CCubeMesh> mesh;
    return mesh;
}

} // namespace

CCubeMesh::CCubeMesh() {
    SetFaceSize(kDefaultFaceSize);
}

void CCubeMesh::SetFaceSize(int n) {
    for (int k = 0; k < kCornerCount; ++k)
        m_corners[static_cast<std::size_t>(k)].Set(kCorners[k][0], kCorners[k][1], kCorners[k][2]);
    // For n = 512, s is 0.001953125 and l is 0.998046875. n must exceed 2 for s to lie below l; at
    // 2 both are 0.5.
    const float s = 1.0f / static_cast<float>(n);
    const float l = 1.0f - 1.0f / static_cast<float>(n);
    for (int f = 0; f < kFaceCount; ++f) {
        for (int i = 0; i < 4; ++i) {
            const std::size_t slot = static_cast<std::size_t>(f * 4 + i);
            m_indices[slot] = kFaceCorners[f][i];
            m_texCoords[slot].u = kFaceCoords[f][i].uFar ? l : s;
            m_texCoords[slot].v = kFaceCoords[f][i].vFar ? l : s;
        }
    }
}

// Projects a corner at most once per Render, since three faces share each corner. The corner must
// not be flagged kTooNear, so that z is at least 2 and w, kept as the third component, at most
// 0.5.
void CCubeMesh::Project(int k, const CCamera& camera) {
    const std::size_t c = static_cast<std::size_t>(k);
    if (m_flags[c] & kProjected)
        return;
    const CVector3& r = m_rotated[c];
    const float w = 1.0f / r.z;
    m_projected[c].Set(camera.m_focalX * r.x * w + camera.m_centerX,
                       camera.m_focalY * r.y * w + camera.m_centerY, w);
    m_flags[c] |= kProjected;
}

void CCubeMesh::Append(float x, float y, float w, const TexCoord& t) {
    RasterVertex* v = gRasterState.VertexEnd;
    *v = RasterVertex{};
    v->X = x;
    v->Y = y;
    v->InvZ = w;
    v->U = t.u;
    v->V = t.v;
    gRasterState.VertexEnd = v + 1;
}

void CCubeMesh::ClipFace(int face, const CCamera& camera) {
    // The crossing of an edge with the plane z = kNearZ, appended at w = 1 / kNearZ.
    auto appendCrossing = [&](const CVector3& from, const CVector3& to, const TexCoord& tf,
                              const TexCoord& tt) {
        // The first end is in front and the second is cut away, so the divisor is never zero. With
        // z going from 10 to -10, t = -8 / -20 = 0.4.
        const float t = (kNearZ - from.z) / (to.z - from.z);
        const float x = from.x + t * (to.x - from.x);
        const float y = from.y + t * (to.y - from.y);
        const TexCoord tc{tf.u + t * (tt.u - tf.u), tf.v + t * (tt.v - tf.v)};
        Append(camera.m_focalX * x * 0.5f + camera.m_centerX, camera.m_focalY * y * 0.5f + camera.m_centerY,
               0.5f, tc);
    };

    // Starting with position 3 as the previous one makes the closing edge 3-0 the first edge
    // walked.
    int previous = 3;
    for (int i = 0; i < 4; ++i) {
        const int c = FaceCorner(face, i);
        const int p = FaceCorner(face, previous);
        const TexCoord& tc = FaceTexCoord(face, i);
        const TexCoord& tp = FaceTexCoord(face, previous);
        const CVector3& vc = m_rotated[static_cast<std::size_t>(c)];
        const CVector3& vp = m_rotated[static_cast<std::size_t>(p)];
        const bool cFront = !(m_flags[static_cast<std::size_t>(c)] & kTooNear);
        const bool pFront = !(m_flags[static_cast<std::size_t>(p)] & kTooNear);
        if (cFront)
            Project(c, camera);
        // Both branches interpolate from the front corner to the cut one, so two faces sharing an
        // edge get the same crossing point even when they walk it in opposite directions. The
        // crossing goes in before the current corner, which keeps the outline in order.
        if (cFront && !pFront)
            appendCrossing(vc, vp, tc, tp);
        else if (!cFront && pFront)
            appendCrossing(vp, vc, tp, tc);
        if (cFront) {
            const CVector3& s = m_projected[static_cast<std::size_t>(c)];
            Append(s.x, s.y, s.z, tc);
        }
        previous = i;
    }
}

void CCubeMesh::Render(const CCamera* camera, CImage* const faces[kFaceCount], bool bilinear) {
    if (!camera || !m_renderer)
        return;
    // Only the orientation counts: the cube stays centred on the eye.
    CQuaternion orientation;
    const_cast<CSceneNode&>(camera->m_node).GetOrientation(orientation, SceneRoot());
    CMatrix3 m;
    m.FromQuaternion(orientation);
    for (int k = 0; k < kCornerCount; ++k) {
        const std::size_t c = static_cast<std::size_t>(k);
        m.Transform(m_rotated[c], m_corners[c]);
        // Plain assignment also drops kProjected from the previous call; otherwise Project would
        // return early and leave stale screen positions.
        m_flags[c] = m_rotated[c].z < kNearZ ? kTooNear : 0;
    }

    for (int f = 0; f < kFaceCount; ++f) {
        CImage* texture = faces ? faces[f] : nullptr;
        // The lock object lives until the end of the loop pass, so it spans SubmitPolygon and also
        // ends at the continue below.
        std::optional<CImageLock> lock;
        if (texture)
            lock.emplace(*texture, true);
        m_renderer->SetTexture(texture);
        m_renderer->SetTexture2(nullptr);
        m_renderer->SelectVariant(bilinear ? 0x8022000Au : 0x8020000Au);

        std::int32_t allFlags = ~0;
        std::int32_t anyFlags = 0;
        for (int i = 0; i < 4; ++i) {
            const std::int32_t flags = m_flags[static_cast<std::size_t>(FaceCorner(f, i))];
            allFlags &= flags;
            anyFlags |= flags & ~kProjected;
        }
        // A face is skipped when its four corners share a flag. The mask leaves out kProjected
        // (0x80), because neighbours drawn earlier may already have projected all four corners of
        // a visible face.
        if (allFlags & 0x3F)
            continue;
        gRasterState.VertexEnd = gRasterState.Vertices;
        if (!(anyFlags & kTooNear)) {
            for (int i = 0; i < 4; ++i) {
                const int c = FaceCorner(f, i);
                Project(c, *camera);
                const CVector3& s = m_projected[static_cast<std::size_t>(c)];
                Append(s.x, s.y, s.z, FaceTexCoord(f, i));
            }
        } else {
            ClipFace(f, *camera);
        }
        SubmitPolygon(f);
    }
}

void CCubeMesh::SubmitPolygon(int face) {
    (void)face;
    if (gRasterState.VertexEnd - gRasterState.Vertices >= 3 && gRasterState.SetupRoutine)
        gRasterState.SetupRoutine();
}

CCubeMesh& GetCubeMesh() {
    std::unique_ptr<CCubeMesh>& mesh = MeshSlot();
    if (!mesh)
        mesh = std::make_unique<CCubeMesh>();
    return *mesh;
}

// Destroys the old mesh, so references obtained earlier from GetCubeMesh no longer hold, and the
// new mesh has no renderer until SetRenderer is called.
void ResetCubeMesh() {
    MeshSlot() = std::make_unique<CCubeMesh>();
}
