/*
 * Checks the cube's tables and the polygons that Render builds for chosen view directions. A
 * subclass overrides SubmitPolygon to copy each face's vertices out of the global buffer, and the
 * tests compare their number, position and depth with values worked out by hand. Look sets the
 * orientation and must precede Render. The raster state is global, so the fixture resets it before
 * and after each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "engine/math/Camera.h"
#include "engine/math/Matrix3.h"
#include "engine/math/SceneNode.h"
#include "scene/warp/CubeMesh.h"
#include "scene/warp/WarpRenderer.h"
#include "scene/warp/testing/WarpTestSupport.h"

namespace {

// Keeps each face's polygon as the mesh hands it over, instead of drawing it.
class CRecordingMesh : public CCubeMesh {
public:
    // Keyed by face. A skipped face gets no entry, so absence is tested with count, as operator[]
    // would add an empty polygon. Entries stay across Render calls until cleared or overwritten.
    std::map<int, std::vector<WarpVertex>> polygons;
    void SetCorner(int k, const CVector3& corner) { m_corners[static_cast<std::size_t>(k)] = corner; }

protected:
    void SubmitPolygon(int face) override {
        // The vertices must be copied here, because Render rewinds the same buffer for the next
        // face.
        polygons[face] = std::vector<WarpVertex>(gRasterState.Vertices, gRasterState.VertexEnd);
    }
};

class CubeMeshTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRasterState();
        mesh.SetRenderer(&renderer);
        const float centre[2] = {400.0f, 300.0f};
        camera.SetCenter(centre);
    }
    void TearDown() override { ResetRasterState(); }

    void Look(const CVector3& forward) {
        CQuaternion q;
        q.FromDirection(forward, CVector3(0, -1, 0));
        camera.m_node.SetOrientation(SceneRoot(), q);
    }
    // Passes six null textures, so no image is locked and only the geometry matters.
    void Render() {
        CImage* faces[6] = {};
        mesh.Render(&camera, faces, false);
    }
    // A corner in view space, as the mesh turns it.
    CVector3 Rotated(int k) {
        // Repeats the rotation steps of Render, because the mesh keeps its rotated corners
        // private.
        CQuaternion q;
        camera.m_node.GetOrientation(q, SceneRoot());
        CMatrix3 m;
        m.FromQuaternion(q);
        CVector3 out;
        return m.Transform(out, mesh.Corner(k));
    }

    // Declared before the mesh, which holds a plain pointer to it, so it is destroyed after the
    // mesh.
    CWarpRenderer renderer{WarpCpuKind::C};
    CRecordingMesh mesh;
    CCamera camera;
};

TEST_F(CubeMeshTest, CoordinatesStayOneTexelInside) {
    CCubeMesh mesh512;
    // Exact comparison works because 1/512 and 511/512 have exact float values.
    EXPECT_EQ(mesh512.FaceTexCoord(0, 0).u, 0.001953125f);
    EXPECT_EQ(mesh512.FaceTexCoord(0, 0).v, 0.998046875f);
    EXPECT_EQ(mesh512.FaceTexCoord(1, 0).u, 0.998046875f);
    mesh512.SetFaceSize(1024);
    EXPECT_EQ(mesh512.FaceTexCoord(0, 1).u, 1023.0f / 1024.0f);
    EXPECT_EQ(mesh512.FaceTexCoord(0, 3).v, 1.0f / 1024.0f);
    EXPECT_EQ(mesh512.FaceCorner(5, 0), 6);
    EXPECT_EQ(mesh512.Corner(6).x, 10.0f);
    EXPECT_EQ(mesh512.Corner(6).y, -10.0f);
    EXPECT_EQ(mesh512.Corner(6).z, -10.0f);
}

TEST_F(CubeMeshTest, LookingAheadDrawsTheFrontWholeAndCutsTheSides) {
    Look(CVector3(0, 0, 1));
    Render();
    EXPECT_EQ(mesh.polygons.count(1), 0u) << "the back face lies wholly behind";
    ASSERT_EQ(mesh.polygons[0].size(), 4u);
    // Corner 0 (-10, 10, 10) projects at w = 0.1 with the face's first coordinate.
    const WarpVertex& v = mesh.polygons[0][0];
    EXPECT_FLOAT_EQ(v.InvZ, 0.1f);
    EXPECT_FLOAT_EQ(v.X, camera.m_focalX * -10.0f * 0.1f + 400.0f);
    EXPECT_FLOAT_EQ(v.Y, camera.m_focalY * 10.0f * 0.1f + 300.0f);
    EXPECT_EQ(v.U, 1.0f / 512.0f);
    EXPECT_EQ(v.V, 511.0f / 512.0f);
    // Each side face has two corners at z = 10 and two at z = -10: two kept corners plus two
    // crossings.
    for (int face = 2; face < 6; ++face)
        EXPECT_EQ(mesh.polygons[face].size(), 4u) << "two adjacent corners behind: a quadrilateral";
}

// The first view puts face 0's corners at depths of about 17.1, 7.1, 7.1 and -2.9: one is cut,
// leaving three corners and two crossings. The second gives 13.7 twice and -3.7 twice, so two
// corners remain. The third gives 15.4, 1.4, 1.4 and -12.6: the middle two are ahead of the eye
// but nearer than 2, so one corner remains.
TEST_F(CubeMeshTest, ClippedFacesHaveFiveFourOrThreeVertices) {
    struct Case {
        CVector3 forward;
        std::size_t vertices;
    };
    // Face 0's corners (+-10, +-10, 10): view z = 10 (+-a +-b + c) for the forward (a, b, c).
    const Case cases[] = {
        {{0.5f, 0.5f, 0.70710678f}, 5},
        {{0.8660254f, 0.0f, 0.5f}, 4},
        {{0.7f, 0.7f, 0.14142136f}, 3},
    };
    for (const Case& c : cases) {
        mesh.polygons.clear();
        Look(c.forward);
        Render();
        ASSERT_EQ(mesh.polygons[0].size(), c.vertices);
        int crossings = 0;
        for (const WarpVertex& v : mesh.polygons[0]) {
            if (v.InvZ == 0.5f)
                ++crossings;
            else
                EXPECT_LT(v.InvZ, 0.5f);
        }
        // A convex outline that is partly cut meets the plane at two points.
        EXPECT_EQ(crossings, 2);
    }
}

TEST_F(CubeMeshTest, CrossingPointsLieOnTheCutEdge) {
    Look(CVector3(0.5f, 0.5f, 0.70710678f));
    Render();
    // Corner 3 (-10, -10, 10) is behind; its edges run to corners 2 and 0. Walking 0, 1, 2, 3:
    // ..., 2, crossing on 2-3, crossing on 3-0, then 0 again at the start.
    const std::vector<WarpVertex>& polygon = mesh.polygons[0];
    ASSERT_EQ(polygon.size(), 5u);
    const CVector3 behind = Rotated(3);
    for (int other : {2, 0}) {
        const CVector3 front = Rotated(other);
        // Runs from front to behind as ClipFace does; here t is about (2 - 7.07) / (-2.93 - 7.07)
        // = 0.507.
        const float t = (2.0f - front.z) / (behind.z - front.z);
        const float x = front.x + t * (behind.x - front.x);
        const float y = front.y + t * (behind.y - front.y);
        const float sx = camera.m_focalX * x * 0.5f + 400.0f;
        const float sy = camera.m_focalY * y * 0.5f + 300.0f;
        bool found = false;
        for (const WarpVertex& v : polygon)
            found = found || (v.InvZ == 0.5f && std::fabs(v.X - sx) < 1e-3f && std::fabs(v.Y - sy) < 1e-3f);
        EXPECT_TRUE(found) << "crossing towards corner " << other;
    }
}

// The near test is a strict less-than, so a corner at exactly 2.0 is projected normally with w = 1
// / 2. At 1.999 it is cut, and its two edges each add a crossing, turning four vertices into five.
TEST_F(CubeMeshTest, ACornerAtDepthTwoCountsAsInFront) {
    Look(CVector3(0, 0, 1));
    mesh.SetCorner(3, CVector3(-10.0f, -10.0f, 2.0f));
    Render();
    ASSERT_EQ(mesh.polygons[0].size(), 4u);
    EXPECT_EQ(mesh.polygons[0][3].InvZ, 0.5f);

    mesh.polygons.clear();
    mesh.SetCorner(3, CVector3(-10.0f, -10.0f, 1.999f));
    Render();
    EXPECT_EQ(mesh.polygons[0].size(), 5u);
}

TEST_F(CubeMeshTest, AFaceWhollyBehindStillBindsItsTexture) {
    // Turned backwards, face 0 has all four corners at z = -10 and is skipped, while face 1 lies
    // whole at z = 10.
    Look(CVector3(0, 0, -1));
    CWarpTestImage texture(16, 16, PixelFormatId::R5G6B5);
    CImage* faces[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    faces[0] = &texture;
    // Only face 0 has a texture; it lies behind, is skipped, and is the last texture bound before
    // face 1 unbinds it.
    mesh.Render(&camera, faces, true);
    EXPECT_EQ(mesh.polygons.count(0), 0u);
    EXPECT_EQ(renderer.Texture(), nullptr);
    EXPECT_EQ(mesh.polygons[1].size(), 4u);
}

} // namespace
