#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "raster/geometry/GeometryBuffer.h"
#include "raster/geometry/GeometryKernelForms.h"
#include "raster/geometry/OcclusionKernels.h"

namespace {

constexpr int kWidth = 64;
constexpr float kScale = 0.125f; // 512 x 512 screen pixels over the 64 x 64 image

int OcclusionTestBox(KernelForm form, const CCamera& camera, const OcclusionClipRect& clip,
                     const DepthPyramid& pyramid) {
    switch (form) {
    case KernelForm::X87:
        return OcclusionTestBoxX87(camera, clip, pyramid);
    case KernelForm::ThreeDNow:
        return OcclusionTestBox3DNow(camera, clip, pyramid);
    case KernelForm::SSE:
        return OcclusionTestBoxSSE(camera, clip, pyramid);
    case KernelForm::SSEPacked:
        return OcclusionTestBoxSSEPacked(camera, clip, pyramid);
    }
    return -1;
}

// Puts a camera-space box into the form's context as a box classification would.
void SetCameraBox(KernelForm form, const CVector4& centre, const CVector4 (&axes)[3]) {
    auto set = [&](auto& ctx) {
        ctx.boxCenter = centre;
        for (int a = 0; a < 3; ++a)
            ctx.boxAxes[a] = axes[a];
    };
    switch (form) {
    case KernelForm::X87:
        set(GeometryContextX87);
        break;
    case KernelForm::ThreeDNow:
        set(GeometryContext3DNow);
        break;
    case KernelForm::SSE:
        set(GeometryContextSSE);
        break;
    case KernelForm::SSEPacked:
        set(GeometryContextSSEPacked);
        break;
    }
    GeometryKernelPathFlags |= kGeometryPathBox;
}

void SetCube(KernelForm form, float x, float y, float z, float half) {
    const CVector4 axes[3] = {CVector4(half, 0, 0, 0), CVector4(0, half, 0, 0), CVector4(0, 0, half, 0)};
    SetCameraBox(form, CVector4(x, y, z, 0), axes);
}

// A wall of one depth over the whole image; cell (0, 0) may be set apart.
class OcclusionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetGeometryKernels();
        const float centre[2] = {256.0f, 256.0f};
        const int rect[4] = {0, 511, 511, 0};
        camera.SetClipRect(rect);
        camera.SetCenter(centre);
        camera.SetNearPlane(1.0f);
        camera.SetFarPlane(1000.0f);
        WallAt(10.0f);
    }

    // Every cell holds the depth value of a surface at distance z.
    void WallAt(float z) {
        image.assign(kWidth * kWidth, static_cast<std::uint16_t>(32768.0f / z));
        Build();
    }
    void Build() {
        levels.assign(DepthPyramidBytes(6) / 2, 0);
        ASSERT_TRUE(BuildDepthPyramidMMX(image.data(), kWidth, 6, levels.data(), levels.size() * 2));
        ASSERT_TRUE(FillDepthPyramid(pyramid, image.data(), kWidth, 6, levels.data(), kScale, kScale));
    }

    CCamera camera;
    CSceneNode object;
    CSceneNode* const root = SceneRoot();
    const OcclusionClipRect clip{0, 511, 511, 0};
    std::vector<std::uint16_t> image;
    std::vector<std::uint16_t> levels;
    DepthPyramid pyramid{};
};

class BoxOcclusionTest : public OcclusionTest, public ::testing::WithParamInterface<KernelForm> {};

TEST_P(BoxOcclusionTest, BoxBehindOrBeforeTheWall) {
    const KernelForm form = GetParam();
    BeginObject(form);
    SetCube(form, 0.0f, 0.0f, 50.0f, 2.0f);
    EXPECT_EQ(OcclusionTestBox(form, camera, clip, pyramid), 0);
    SetCube(form, 0.0f, 0.0f, 8.0f, 1.0f);
    EXPECT_EQ(OcclusionTestBox(form, camera, clip, pyramid), 1);
    // A hole in the wall under the box's screen box lets it through.
    SetCube(form, 0.0f, 0.0f, 50.0f, 2.0f);
    image[32 * kWidth + 32] = 0;
    Build();
    EXPECT_EQ(OcclusionTestBox(form, camera, clip, pyramid), 1);
}

TEST_P(BoxOcclusionTest, NearCornersAndMissedClipRectangleNeedNoPyramid) {
    const KernelForm form = GetParam();
    const DepthPyramid none{}; // any read would fault
    BeginObject(form);
    SetCube(form, 0.0f, 0.0f, 1.5f, 1.0f); // corners at z = 0.5
    EXPECT_EQ(OcclusionTestBox(form, camera, clip, none), 1);
    SetCube(form, 0.0f, 0.0f, -20.0f, 1.0f); // behind the eye
    EXPECT_EQ(OcclusionTestBox(form, camera, clip, none), 1);
    const OcclusionClipRect left{0, 511, 100, 0};
    SetCube(form, 10.0f, 0.0f, 20.0f, 1.0f); // right of column 100
    EXPECT_EQ(OcclusionTestBox(form, camera, left, none), 1);
    const OcclusionClipRect bottom{300, 511, 511, 0};
    SetCube(form, 0.0f, -10.0f, 20.0f, 1.0f); // above row 300
    EXPECT_EQ(OcclusionTestBox(form, camera, bottom, none), 1);
    // Without a classified box there is nothing to test.
    BeginObject(form);
    EXPECT_EQ(OcclusionTestBox(form, camera, clip, none), 1);
}

TEST_P(BoxOcclusionTest, BoundaryRulesOfEachForm) {
    const KernelForm form = GetParam();
    const bool sse = form == KernelForm::SSE || form == KernelForm::SSEPacked;
    const DepthPyramid none{}; // any read would fault
    BeginObject(form);
    // A corner exactly on the near plane, behind a (nearer) wall: the SSE forms give up at once,
    // the others test it and find it hidden.
    camera.m_near = 5.0f;
    WallAt(4.0f);
    SetCube(form, 0.0f, 0.0f, 6.0f, 1.0f);
    EXPECT_EQ(OcclusionTestBox(form, camera, clip, sse ? none : pyramid), sse ? 1 : 0);
    // A box on the screen's column and row 256 behind the wall, with the clip rectangle's left side
    // or top side there: outside for the SSE forms, hidden for the others.
    camera.m_near = 1.0f;
    const CVector4 column[3] = {CVector4(0, 0, 0, 0), CVector4(0, 1, 0, 0), CVector4(0, 0, 1, 0)};
    const CVector4 row[3] = {CVector4(1, 0, 0, 0), CVector4(0, 0, 0, 0), CVector4(0, 0, 1, 0)};
    const OcclusionClipRect leftAt256{0, 511, 511, 256};
    const OcclusionClipRect topAt256{256, 511, 511, 0};
    for (int side = 0; side < 2; ++side) {
        SetCameraBox(form, CVector4(0.0f, 0.0f, 50.0f, 0.0f), side ? row : column);
        const OcclusionClipRect& rect = side ? topAt256 : leftAt256;
        const int expected = sse ? 1 : 0;
        EXPECT_EQ(OcclusionTestBox(form, camera, rect, sse ? none : pyramid), expected) << side;
    }
}

TEST_P(BoxOcclusionTest, AfterBoxClassification) {
    const KernelForm form = GetParam();
    const GeometryBox box = {CVector4(1, 0, 0, 0), CVector4(0, 1, 0, 0), CVector4(0, 0, 1, 0),
                             CVector4(0, 0, 0, 0)};
    object.SetPosition(object.m_parent, CVector3(0.5f, -0.5f, 60.0f));
    BeginObject(form);
    ASSERT_EQ(ClassifyBox(form, &camera.m_node, &object, camera, box, root), 0u);
    EXPECT_EQ(OcclusionTestBox(form, camera, clip, pyramid), 0);
    WallAt(100.0f);
    EXPECT_EQ(OcclusionTestBox(form, camera, clip, pyramid), 1);
}

INSTANTIATE_TEST_SUITE_P(Forms, BoxOcclusionTest, ::testing::ValuesIn(kAllForms), FormParamName);

// ---- Faces ----

using CullKernel = void (*)(const OcclusionClipRect&, ClipCode*, const GeometryTriangle*, const CVector4*,
                            int, const DepthPyramid&, int);
using CullNoRectKernel = void (*)(ClipCode*, const GeometryTriangle*, const CVector4*, int,
                                  const DepthPyramid&, int);

// A projected vertex: screen position and w = 1/z (depth unused by the tests).
CVector4 Projected(float x, float y, float z) {
    return CVector4(x, y, 0.0f, 1.0f / z);
}

TEST_F(OcclusionTest, FacesBehindTheWallAreCulled) {
    // Wall at z = 10. Faces: behind; in front; behind but a vertex before the near plane (0x10);
    // behind but already culled; behind with a vertex beyond the far plane (0x20); outside the clip
    // rectangle (and the pyramid: may be visible without the rectangle test); an index past the
    // vertices; behind, starting on the clip rectangle's last column.
    const std::vector<CVector4> v = {
        Projected(100, 100, 50), Projected(140, 100, 50), Projected(100, 140, 50), // 0-2 behind
        Projected(200, 200, 5),  Projected(240, 200, 5),  Projected(200, 240, 5),  // 3-5 in front
        Projected(600, 100, 50), Projected(640, 100, 50), Projected(600, 140, 50), // 6-8 right of 511
        Projected(511, 10, 50),  Projected(540, 10, 50),  Projected(511, 40, 50),  // 9-11 from 511
    };
    const std::vector<GeometryTriangle> t = {{{0, 1, 2}}, {{3, 4, 5}}, {{0, 1, 2}},  {{0, 1, 2}},
                                             {{0, 1, 2}}, {{6, 7, 8}}, {{0, 1, 12}}, {{9, 10, 11}}};
    const std::vector<ClipCode> bytes = {0x80, 0x80, 0x90, kClipCulled, 0xA0, 0x84, 0x80, 0x80};
    struct Form {
        const char* name;
        CullKernel withRect;
        CullNoRectKernel noRect;
        std::vector<ClipCode> expected;
        std::vector<ClipCode> expectedNoRect;
    };
    const Form forms[] = {
        {"X87",
         OcclusionCullFacesX87,
         OcclusionCullFacesNoRectX87,
         {0x40, 0x80, 0x90, 0x40, 0x40, 0x40, 0x80, 0x40},
         {0x40, 0x80, 0x90, 0x40, 0x40, 0x84, 0x80, 0x40}},
        {"SSE",
         OcclusionCullFacesSSE,
         OcclusionCullFacesNoRectSSE,
         {0x40, 0x80, 0x90, 0x40, 0xA0, 0x84, 0x80, 0x80},
         {0x40, 0x80, 0x90, 0x40, 0xA0, 0x84, 0x80, 0x40}},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        std::vector<ClipCode> faceBytes = bytes;
        form.withRect(clip, faceBytes.data(), t.data(), v.data(), static_cast<int>(v.size()), pyramid,
                      static_cast<int>(t.size()));
        EXPECT_EQ(faceBytes, form.expected);
        faceBytes = bytes;
        form.noRect(faceBytes.data(), t.data(), v.data(), static_cast<int>(v.size()), pyramid,
                    static_cast<int>(t.size()));
        EXPECT_EQ(faceBytes, form.expectedNoRect);
    }
}

TEST_F(OcclusionTest, FaceKeptByTheNearestOfItsVertices) {
    // Two vertices behind the wall, one in front of it.
    const std::vector<CVector4> v = {Projected(100, 100, 50), Projected(140, 100, 50),
                                     Projected(100, 140, 9)};
    const std::vector<GeometryTriangle> t = {{{0, 1, 2}}};
    for (CullKernel kernel : {OcclusionCullFacesX87, OcclusionCullFacesSSE}) {
        std::vector<ClipCode> faceBytes = {0x80};
        kernel(clip, faceBytes.data(), t.data(), v.data(), 3, pyramid, 1);
        EXPECT_EQ(faceBytes[0], 0x80);
    }
}

} // namespace
