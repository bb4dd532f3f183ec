// The cube view: which face of the panorama cube, and which texel of it, lies under a screen point.
// It holds one square camera whose view covers one face (a little more, so that neighbouring faces
// overlap) and the six orientations that aim it at the six faces. The face animations pick with it.
#pragma once

#include <array>
#include <cstdint>

#include "engine/math/Camera.h"
#include "engine/math/Quaternion.h"

// A face and a texel of it; face -1 (with the screen point) when the ray meets no face.
struct CubePick {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t face = -1;
};

class CCubeView {
public:
    static constexpr int kFaceCount = 6;
    static constexpr int kDefaultFaceSize = 512;
    // Half a turn times this: a little over 90 degrees.
    static constexpr float kFieldOfViewTurns = 0.50124586f;
    // The reciprocal depth at which the mouse ray is unprojected: 10000 units along the view axis.
    static constexpr float kRayDepthW = 0.0001f;

    // For faces of n x n texels.
    explicit CCubeView(int n = kDefaultFaceSize);
    ~CCubeView() = default;
    // Copies the orientations and the camera field by field; the camera keeps its own node.
    CCubeView(const CCubeView&) = delete;
    CCubeView& operator=(const CCubeView& other) = default;

    // The face and texel under the screen point of viewCamera (the panorama camera). Leaves the
    // view's camera turned to the last face it tried.
    CubePick Pick(const CCamera* viewCamera, const std::int32_t point[2]);

    // Face k's camera orientation relative to the root: it looks along the face's outward normal,
    // with camera x along the face's texture columns and camera y along its rows.
    const CQuaternion& FaceOrientation(int face) const {
        return m_faceOrientations[static_cast<std::size_t>(face)];
    }
    CCamera& Camera() { return m_camera; }
    const CCamera& Camera() const { return m_camera; }

private:
    std::array<CQuaternion, kFaceCount> m_faceOrientations;
    CCamera m_camera;
};

// The program's one cube view, built for 512-texel faces on first use.
CCubeView& GetCubeView();
// Rebuilds it for faces of n x n texels (the face animations do before loading; tests to reset).
void RebuildCubeView(int n = CCubeView::kDefaultFaceSize);
