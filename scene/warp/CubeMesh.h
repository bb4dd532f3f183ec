// The panorama cube and the routine that draws it: eight corners around the eye, six square faces
// with their texture coordinates. Render turns the corners by the camera's orientation (never its
// position, so the panorama shows no parallax), cuts the faces at the depth z = 2.0, projects them
// and hands each face to the warp renderer as one textured polygon.
#pragma once

#include <array>
#include <cstdint>

#include "engine/math/Vector3.h"

class CCamera;
class CImage;
class CWarpRenderer;

class CCubeMesh {
public:
    static constexpr int kCornerCount = 8;
    static constexpr int kFaceCount = 6;
    static constexpr int kDefaultFaceSize = 512;
    // Corners nearer than this are cut away.
    static constexpr float kNearZ = 2.0f;
    // Corner flags.
    static constexpr std::int32_t kTooNear = 0x10;
    static constexpr std::int32_t kProjected = 0x80;

    struct TexCoord {
        float u = 0.0f;
        float v = 0.0f;
    };

    CCubeMesh();
    virtual ~CCubeMesh() = default;

    // The corner, texture-coordinate and index tables for faces of n x n texels: coordinates run
    // from 1/n to 1 - 1/n, one texel inside each edge.
    void SetFaceSize(int n);
    // Draws the six faces, face f with faces[f]; `bilinear` chooses the filtered variant. The caller
    // has bound the renderer's clip, target and Z buffer, locked the target and begun.
    void Render(const CCamera* camera, CImage* const faces[kFaceCount], bool bilinear);

    void SetRenderer(CWarpRenderer* renderer) { m_renderer = renderer; }
    CWarpRenderer* GetRenderer() const { return m_renderer; }
    const CVector3& Corner(int k) const { return m_corners[static_cast<std::size_t>(k)]; }
    // Texture coordinate of position i (0 .. 3) of face f, and its corner.
    const TexCoord& FaceTexCoord(int face, int i) const {
        return m_texCoords[static_cast<std::size_t>(face * 4 + i)];
    }
    int FaceCorner(int face, int i) const { return m_indices[static_cast<std::size_t>(face * 4 + i)]; }

protected:
    // Hands the face's polygon, now in the renderer's vertex buffer, to the renderer: its setup
    // routine when the buffer holds at least three vertices and the slot is set.
    virtual void SubmitPolygon(int face);

private:
    void Project(int k, const CCamera& camera);
    // Appends the vertex; the buffer holds at most five per face.
    static void Append(float x, float y, float w, const TexCoord& t);
    void ClipFace(int face, const CCamera& camera);

    CWarpRenderer* m_renderer = nullptr;

protected:
    std::array<CVector3, kCornerCount> m_corners;

private:
    std::array<CVector3, kCornerCount> m_rotated;
    std::array<CVector3, kCornerCount> m_projected;
    std::array<std::int32_t, kCornerCount> m_flags = {};
    std::array<TexCoord, kFaceCount * 4> m_texCoords;
    std::array<std::int16_t, kFaceCount* 4> m_indices = {};
};

// The program's one cube mesh, built on first use.
CCubeMesh& GetCubeMesh();
// Rebuilds it as at start-up (tests).
void ResetCubeMesh();
