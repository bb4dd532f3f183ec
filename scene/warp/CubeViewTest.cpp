/*
 * Checks that picking on the panorama cube names the right face and texel. The first tests aim a
 * screen camera along a known direction, so the ray through the middle of the screen has a face
 * and texel that can be worked out by hand. The last one draws real faces with the warp renderer
 * and uses the texels found on the screen as the expected answers. Both kinds share the 800 x 600
 * camera set up here, and orientations are set relative to the scene root, the frame in which the
 * cube view aims its own camera.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <vector>

#include "engine/math/Camera.h"
#include "engine/math/SceneNode.h"
#include "scene/warp/CubeMesh.h"
#include "scene/warp/CubeView.h"
#include "scene/warp/WarpRenderer.h"
#include "scene/warp/testing/WarpTestSupport.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The panorama's camera over an 800 x 600 screen.
void SetUpScreenCamera(CCamera& camera) {
    // This centre puts the view axis through screen point (400, 300), which is why the tests that
    // aim a camera pick at that point.
    const float centre[2] = {400.0f, 300.0f};
    camera.SetCenter(centre);
    // Left, bottom, right, top, with the last row and column included: 599 and 799 rather than 600
    // and 800.
    const int clip[4] = {0, 599, 799, 0};
    camera.SetClipRect(clip);
    camera.SetFieldOfView(76.0f * kPi / 180.0f, 800, 600, 800, 600);
    camera.SetNearPlane(1.5f);
    camera.SetFarPlane(100000.0f);
}

// The default up vector lies along y, so a caller aiming straight along y has to pass another one.
void Aim(CCamera& camera, const CVector3& direction, const CVector3& up = CVector3(0.0f, -1.0f, 0.0f)) {
    CQuaternion q;
    q.FromDirection(direction, up);
    camera.m_node.SetOrientation(SceneRoot(), q);
}

// Indexed by face number in the order the cube view tries them, so entry k has to stay the outward
// normal of face k; y = -10 is face 2 and y = +10 is face 3.
const CVector3 kFaceNormals[6] = {{0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};

// A ray along a face's normal meets the middle of that face, which the cube camera's centre of n *
// 0.5 maps to n / 2: 256 for 512 texels, 512 for 1024.
TEST(CubeViewTest, FaceCentresGiveTheCentreTexel) {
    for (int n : {512, 1024}) {
        CCubeView view(n);
        for (int k = 0; k < 6; ++k) {
            CCamera camera;
            SetUpScreenCamera(camera);
            // Up vectors that are never parallel to the direction.
            Aim(camera, kFaceNormals[k], k == 2 || k == 3 ? CVector3(0, 0, 1) : CVector3(0, -1, 0));
            const std::int32_t point[2] = {400, 300};
            CubePick pick = view.Pick(&camera, point);
            EXPECT_EQ(pick.face, k) << "n " << n;
            EXPECT_EQ(pick.x, n / 2) << "face " << k << " n " << n;
            EXPECT_EQ(pick.y, n / 2) << "face " << k << " n " << n;
        }
    }
}

// Each face view spans about 90.2 degrees (0.50124586 * 180), so a ray at 45 degrees to two
// normals falls inside both. Pick tries faces in ascending order and returns the first hit: (1,
// -1, 0) lies between faces 2 and 5 and gives 2.
TEST(CubeViewTest, EdgeRayTakesTheLowerFace) {
    struct Case {
        CVector3 direction;
        int face;
    };
    // Along the edges between two faces: both views hold the ray.
    const Case cases[] = {
        {{1, 0, 1}, 0},  {{-1, 0, 1}, 0}, {{0, -1, 1}, 0}, {{1, -1, 0}, 2},
        {{0, 1, -1}, 1}, {{-1, 1, 0}, 3}, {{1, 0, -1}, 1}, {{-1, -1, 0}, 2},
    };
    CCubeView view(512);
    for (const Case& c : cases) {
        CCamera camera;
        SetUpScreenCamera(camera);
        // Rolling the camera about its axis does not move the centre ray, so the up vector only
        // has to avoid being parallel to the direction.
        Aim(camera, c.direction, std::fabs(c.direction.y) > 0 ? CVector3(1, 0, 0) : CVector3(0, -1, 0));
        const std::int32_t point[2] = {400, 300};
        CubePick pick = view.Pick(&camera, point);
        EXPECT_EQ(pick.face, c.face) << c.direction.x << " " << c.direction.y << " " << c.direction.z;
    }
}

TEST(CubeViewTest, TexelsCoverTheWholeRangeOfLargeFaces) {
    CCubeView view(1024);
    // Both start outside the texel range, so the first pick on face 0 replaces them, and the final
    // checks fail if there is none.
    int low = 1 << 20;
    int high = -1;
    // Rays across face 0 from beyond its left edge to beyond its right edge.
    for (int i = 0; i <= 2000; ++i) {
        CCamera camera;
        SetUpScreenCamera(camera);
        // x runs from -1.01 to 1.01 in steps of 0.00101. A 1024-texel face is about 2 units wide
        // at z = 1, so a step is roughly half a texel and no column is jumped over.
        Aim(camera, CVector3(-1.01f + 2.02f * static_cast<float>(i) / 2000.0f, 0.0f, 1.0f));
        const std::int32_t point[2] = {400, 300};
        CubePick pick = view.Pick(&camera, point);
        ASSERT_GE(pick.face, 0);
        EXPECT_GE(pick.x, 0);
        EXPECT_LE(pick.x, 1023);
        if (pick.face == 0) {
            low = std::min(low, pick.x);
            high = std::max(high, pick.x);
        }
    }
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 1023);
}

// The face size lives in the camera's clip and centre, so assigning must replace both: the target
// starts with last column 511 and centre 256 and must end with 1023 and 512. RebuildCubeView
// depends on this assignment.
TEST(CubeViewTest, CopyKeepsTheFaceSize) {
    CCubeView big(1024);
    CCubeView copy(512);
    copy = big;
    EXPECT_EQ(copy.Camera().m_clipRight, 1023);
    EXPECT_FLOAT_EQ(copy.Camera().m_centerX, 512.0f);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(copy.FaceOrientation(k).w, big.FaceOrientation(k).w);
}

// The cube drawn one face at a time with coordinate textures (texel = row * 256 + column): wherever
// the face is drawn, Pick names that face and, within one texel, the texel drawn there.
TEST(CubeViewTest, PickFindsTheTexelTheRendererDraws) {
    ResetRasterState();
    CWarpRenderer renderer(WarpCpuKind::C);
    CCubeMesh mesh;
    // The mesh, the textures and the cube view must agree on 256, or drawn and picked texels would
    // be counted in different units.
    mesh.SetFaceSize(256);
    mesh.SetRenderer(&renderer);
    std::array<std::unique_ptr<CWarpTestImage>, 6> textures;
    for (auto& texture : textures)
        texture = MakeCoordinateTexture(256, 16);
    CCubeView view(256);
    CWarpTestImage first(800, 600, PixelFormatId::R5G6B5);
    CWarpTestImage second(800, 600, PixelFormatId::R5G6B5);
    const std::int32_t clip[4] = {0, 599, 799, 0};

    struct Orientation {
        float yaw;
        float pitch;
    };
    const Orientation orientations[] = {{0, 0},      {45, 0},       {130, 30}, {-100, -45},
                                        {10, 89.5f}, {200, -89.5f}, {-60, 60}};
    int checked[6] = {};
    for (const Orientation& o : orientations) {
        CCamera camera;
        SetUpScreenCamera(camera);
        CQuaternion yaw;
        yaw.FromAxisAngle(CVector3(0, 1, 0), o.yaw * kPi / 180.0f);
        CQuaternion pitch;
        pitch.FromAxisAngle(CVector3(1, 0, 0), o.pitch * kPi / 180.0f);
        CQuaternion q;
        yaw.Multiply(q, pitch);
        camera.m_node.SetOrientation(SceneRoot(), q);
        for (int k = 0; k < 6; ++k) {
            CImage* faces[6] = {};
            faces[k] = textures[static_cast<std::size_t>(k)].get();
            // Drawn over two fills: a pixel the face covers reads the same in both.
            first.FillWith(0x0000);
            // Two fills are needed because either colour is also a valid texel: 0x0000 is row 0,
            // column 0, and 0xFFFF is row 255, column 255.
            second.FillWith(0xFFFF);
            for (CWarpTestImage* target : {&first, &second}) {
                renderer.SetClip(clip);
                renderer.SetTarget(target);
                renderer.SetZBuffer(nullptr);
                renderer.Begin(0);
                mesh.Render(&camera, faces, false);
                renderer.End();
            }
            // The coarse grid gives 26 rows of 28 points, 728 samples for each face and
            // orientation.
            for (std::int32_t y = 3; y < 600; y += 23) {
                for (std::int32_t x = 5; x < 800; x += 29) {
                    const std::uint32_t texel = first.GetPixel(x, y);
                    if (texel != second.GetPixel(x, y))
                        continue;
                    const int column = CoordinateColumn(texel);
                    const int row = CoordinateRow(texel);
                    const std::int32_t point[2] = {x, y};
                    CubePick pick = view.Pick(&camera, point);
                    // Leaves out three texels along each side, where neighbouring views overlap
                    // and Pick may rightly name a lower-numbered face than the one drawn.
                    const bool inner = column >= 3 && column <= 252 && row >= 3 && row <= 252;
                    if (inner) {
                        ASSERT_EQ(pick.face, k)
                            << "at " << x << "," << y << " yaw " << o.yaw << " pitch " << o.pitch << " texel "
                            << column << "," << row << " pick " << pick.x << "," << pick.y;
                    }
                    // Only border texels get here with another face, and their coordinates belong
                    // to that face, so they cannot be compared.
                    if (pick.face != k)
                        continue;
                    EXPECT_LE(std::abs(pick.x - column), 1) << "face " << k << " at " << x << "," << y;
                    EXPECT_LE(std::abs(pick.y - row), 1) << "face " << k << " at " << x << "," << y;
                    ++checked[k];
                }
            }
        }
    }
    // Guards against an empty pass: a face that was hardly ever drawn would otherwise satisfy the
    // comparisons above without being tested.
    for (int k = 0; k < 6; ++k)
        EXPECT_GT(checked[k], 100) << "face " << k;
    ResetRasterState();
}

} // namespace
