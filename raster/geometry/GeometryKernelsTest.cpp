/*
 * Checks the x87, 3DNow, SSE and SSE packed forms of the geometry kernels against hand-worked
 * values and against each other. The fixture resets the kernels and sets up a simple camera;
 * parameterized tests then run one body for several forms through helpers such as Project,
 * ClipCodes and ClassifyBox. The kernels keep the matrix, the focal scaling and the box between
 * calls, so a test starts each object with a begin and computes clip codes before projecting.
 * Several tests leave out a begin or repeat a call on purpose, to pin down what is reused.
 */
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "engine/math/MathTestSupport.h"
#include "raster/geometry/GeometryBuffer.h"
#include "raster/geometry/GeometryKernelForms.h"
#include "raster/geometry/GeometryKernels.h"

namespace {

constexpr float kFieldOfView = 1.3264502829916935f;

// Screen coordinates are compared against the size of the view, since fx x / z + cx cancels;
// depth and w relative to themselves.
::testing::AssertionResult NearProjected(const CVector4& a, const CVector4& b, float relative) {
    const float av[4] = {a.x, a.y, a.z, a.w};
    const float bv[4] = {b.x, b.y, b.z, b.w};
    // With a relative tolerance of 0.001, x and y may differ by 1 even near zero and depth by
    // 0.001, while w must always agree to 0.001 of its own size.
    const float floor[4] = {1000.0f, 1000.0f, 1.0f, std::fabs(b.w)};
    for (int i = 0; i < 4; ++i) {
        const float scale = std::max(floor[i], std::fabs(bv[i]));
        // Written as a negated <= so that a NaN on either side fails; a plain > would let it pass.
        if (!(std::fabs(av[i] - bv[i]) <= relative * scale))
            return ::testing::AssertionFailure()
                   << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") is not (" << b.x << ", "
                   << b.y << ", " << b.z << ", " << b.w << ") component " << i;
    }
    return ::testing::AssertionSuccess();
}

// Stricter than comparing floats: 0 and -0 differ, and w counts too. Used for untouched sentinels
// and for results that must match exactly.
bool SameBits(const CVector4& a, const CVector4& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A camera at the origin looking down +z over a 640 x 480 view centred at (320, 240), near 1,
// far 1000, and an object node at the camera, both with identity rotations and unit scales. Every
// test also checks that the SSE control register is what it was.
class KernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetGeometryKernels();
        // The packed clip codes look their bytes up in this table, so it has to exist before any
        // kernel runs.
        BuildBitExpandTable();
        // Only the bits in kMxcsrControl are kept and compared later; the rest of the register may
        // change during a test.
        m_mxcsr = _mm_getcsr() & kMxcsrControl;
        const float centre[2] = {320.0f, 240.0f};
        const int clip[4] = {0, 479, 639, 0};
        camera.SetClipRect(clip);
        camera.SetCenter(centre);
        camera.SetNearPlane(1.0f);
        camera.SetFarPlane(1000.0f);
    }
    void TearDown() override {
        EXPECT_EQ(_mm_getcsr() & kMxcsrControl, m_mxcsr) << "the SSE control register changed";
    }

    // Moves the object relative to its present parent but starts no new object, so a kernel that
    // has already built its matrix or box goes on using the old position until the next begin.
    void MoveObject(const CVector3& position) { object.SetPosition(object.m_parent, position); }

    CCamera camera;
    CSceneNode object;
    CSceneNode* const root = SceneRoot();
    unsigned int m_mxcsr = 0;
};

// The aliases share one class but give separate suite names, so each suite can be instantiated
// with its own list of forms.
class FormKernelTest : public KernelTest, public ::testing::WithParamInterface<KernelForm> {};
using ProjectionTest = FormKernelTest;
using ClipCodeTest = FormKernelTest;
using BoxTest = FormKernelTest;

// ---- Projection ----

TEST_P(ProjectionTest, IdentityCaseProjectsOntoTheCentre) {
    const KernelForm form = GetParam();
    BeginObject(form);
    std::vector<ClipCode> flags = {kClipProject};
    // With x and y at 0 the focal lengths drop out, leaving the centre, the depth formula and w =
    // 1 / 10.
    std::vector<CVector3> source = {CVector3(0.0f, 0.0f, 10.0f)};
    std::vector<CVector4> out(1);
    Project(form, &camera.m_node, &object, camera, flags, source, out, root);
    const CVector4 expected(320.0f, 240.0f, camera.m_depthScale - camera.m_depthOffset / 10.0f, 0.1f);
    EXPECT_TRUE(NearVector(out[0], expected, FormTolerance(form)));
}

// Rows 0 and 1 take fx and fy once per object, however often the projection runs.
TEST_P(ProjectionTest, FocalLengthsScaleTheRowsOnce) {
    const KernelForm form = GetParam();
    camera.SetFieldOfView(kFieldOfView, 640, 480, 1, 1);
    // Equal focal lengths would hide a kernel that applied one of them to the wrong row.
    ASSERT_NE(camera.m_focalX, camera.m_focalY);
    // Adds (1, 2, 0) to the vertices, giving (1.5, 1.75, 10) and (-2, 6, 20) in camera space, the
    // numbers used in the expected values.
    MoveObject(CVector3(1.0f, 2.0f, 0.0f));
    std::vector<ClipCode> flags = {kClipProject, kClipProject};
    std::vector<CVector3> source = {CVector3(0.5f, -0.25f, 10.0f), CVector3(-3.0f, 4.0f, 20.0f)};
    std::vector<CVector4> expected = {
        CVector4(camera.m_focalX * 1.5f / 10.0f + 320.0f, camera.m_focalY * 1.75f / 10.0f + 240.0f,
                 camera.m_depthScale - camera.m_depthOffset / 10.0f, 0.1f),
        CVector4(camera.m_focalX * -2.0f / 20.0f + 320.0f, camera.m_focalY * 6.0f / 20.0f + 240.0f,
                 camera.m_depthScale - camera.m_depthOffset / 20.0f, 0.05f)};
    // The second and third calls would come out multiplied by the focal lengths again if the
    // scaling were repeated; the second begin checks that a fresh matrix is scaled anew. The loop
    // counter hides the fixture's object, hence this->object below.
    for (int object = 0; object < 2; ++object) {
        BeginObject(form);
        for (int call = 0; call < 3; ++call) {
            std::vector<CVector4> out(2);
            Project(form, &camera.m_node, &this->object, camera, flags, source, out, root);
            for (int i = 0; i < 2; ++i)
                EXPECT_TRUE(NearVector(out[i], expected[i], FormTolerance(form)))
                    << "object " << object << " call " << call << " vertex " << i;
        }
    }
}

// A clip-code or box kernel after the projection sees the plain matrix again.
TEST_P(ProjectionTest, MatrixBuiltAfterProjectionIsUnscaled) {
    const KernelForm form = GetParam();
    BeginObject(form);
    std::vector<ClipCode> flags = {kClipProject};
    std::vector<CVector3> source = {CVector3(1.0f, 1.0f, 10.0f)};
    std::vector<CVector4> projected(1);
    Project(form, &camera.m_node, &object, camera, flags, source, projected, root);
    GeometryBox box{CVector4(1, 0, 0, 0), CVector4(0, 1, 0, 0), CVector4(0, 0, 1, 0), CVector4(0, 0, 10, 0)};
    // The result is not needed. The call stands between the projection and the clip codes because
    // classifying a box for the first time builds the matrix again, without the focal lengths.
    ClassifyBox(form, &camera.m_node, &object, camera, box, root);
    std::vector<CVector4> cameraSpace(1);
    std::vector<ClipCode> codes(1);
    ClipCodes(form, &camera.m_node, &object, camera, codes, source, cameraSpace, root);
    // The vertex must come back as (1, 1, 10); with the focal lengths still in the matrix, x and y
    // would be multiplied by them.
    EXPECT_TRUE(NearVector(cameraSpace[0], CVector4(1.0f, 1.0f, 10.0f, 0.0f), FormTolerance(form), false));
    std::vector<CVector4> again(1);
    // The rebuild dropped the focal scaling, so this projection has to apply it once more to match
    // the first.
    Project(form, &camera.m_node, &object, camera, flags, source, again, root);
    EXPECT_TRUE(NearVector(again[0], projected[0], FormTolerance(form)));
}

INSTANTIATE_TEST_SUITE_P(Forms, ProjectionTest, ::testing::ValuesIn(kProjectionForms), FormParamName);

TEST_F(KernelTest, ProjectionSkipsUnflaggedVertices) {
    using Kernel = void (*)(CSceneNode*, CSceneNode*, const CCamera&, const ClipCode*, const CVector3*,
                            CVector4*, int, CSceneNode*);
    for (Kernel project : {&ProjectVerticesX87, &ProjectVertices3DNow}) {
        BeginGeometryObject();
        // Only the top bit selects a vertex: 0x80 and 0xFF are projected, while 0x7F, with every
        // other bit set, is skipped just like 0.
        const ClipCode flags[4] = {0x80, 0x7F, 0x00, 0xFF};
        const CVector3 source[4] = {CVector3(0, 0, 10), CVector3(1, 0, 10), CVector3(2, 0, 10),
                                    CVector3(3, 0, 10)};
        // Skipped entries must keep these exact bits, so the kernels may not write a default
        // there.
        const CVector4 sentinel(-7.0f, -7.0f, -7.0f, -7.0f);
        CVector4 out[4] = {sentinel, sentinel, sentinel, sentinel};
        project(&camera.m_node, &object, camera, flags, source, out, 4, root);
        EXPECT_FALSE(SameBits(out[0], sentinel));
        EXPECT_TRUE(SameBits(out[1], sentinel));
        EXPECT_TRUE(SameBits(out[2], sentinel));
        EXPECT_FALSE(SameBits(out[3], sentinel));
    }
}

// ---- Clip codes ----

struct LimitCase {
    CVector3 v;
    ClipCode x87;
    ClipCode threeDNow;
    ClipCode sse;
    ClipCode packed;
};

ClipCode Expected(const LimitCase& c, KernelForm form) {
    switch (form) {
    case KernelForm::X87:
        return c.x87;
    case KernelForm::ThreeDNow:
        return c.threeDNow;
    case KernelForm::SSE:
        return c.sse;
    case KernelForm::SSEPacked:
        return c.packed;
    }
    // Reached only for a value outside the enumeration.
    return 0;
}

// Slopes of +-0.5, near 1, far 100, identity object matrix: each form's rule on the limits.
TEST_P(ClipCodeTest, LimitsFollowEachFormsRule) {
    const KernelForm form = GetParam();
    camera.m_slopeLeft = -0.5f;
    camera.m_slopeTop = -0.5f;
    camera.m_slopeRight = 0.5f;
    camera.m_slopeBottom = 0.5f;
    camera.m_near = 1.0f;
    camera.m_far = 100.0f;
    // At z = 10 the side limits are at -5 and 5. On the right or bottom limit only SSE sets a bit;
    // on the far limit 3DNow and SSE do; on the left, top and near limits none does. Code 0x26
    // combines far, right and top: at z = 200 the limits are 100 and -100, and the point is at 150
    // and -150. Code 0x1F is a point behind the camera, which fails near and all four sides but
    // not far.
    const LimitCase cases[] = {
        {CVector3(0, 0, 10), 0, 0, 0, 0},
        {CVector3(5, 0, 10), 0, 0, kClipMaxX, 0},
        {CVector3(0, 5, 10), 0, 0, kClipMaxY, 0},
        {CVector3(-5, 0, 10), 0, 0, 0, 0},
        {CVector3(0, -5, 10), 0, 0, 0, 0},
        {CVector3(0, 0, 1), 0, 0, 0, 0},
        {CVector3(0, 0, 100), 0, kClipFar, kClipFar, 0},
        {CVector3(6, 0, 10), kClipMaxX, kClipMaxX, kClipMaxX, kClipMaxX},
        {CVector3(-6, 0, 10), kClipMinX, kClipMinX, kClipMinX, kClipMinX},
        {CVector3(0, 6, 10), kClipMaxY, kClipMaxY, kClipMaxY, kClipMaxY},
        {CVector3(0, -6, 10), kClipMinY, kClipMinY, kClipMinY, kClipMinY},
        {CVector3(0, 0, 0.5f), kClipNear, kClipNear, kClipNear, kClipNear},
        {CVector3(0, 0, 200), kClipFar, kClipFar, kClipFar, kClipFar},
        {CVector3(150, -150, 200), 0x26, 0x26, 0x26, 0x26},
        {CVector3(0, 0, -10), 0x1F, 0x1F, 0x1F, 0x1F},
    };
    // The 15 cases do not fill two groups of eight, so the summary checked below must hold for a
    // partly used group as well.
    const std::size_t n = std::size(cases);
    std::vector<CVector3> source;
    for (const LimitCase& c : cases)
        source.push_back(c.v);
    // Starts with bits that no clip test sets, so a kernel that merged its code into the old value
    // instead of replacing it would fail.
    std::vector<ClipCode> flags(n, 0xC0);
    // The 7 in w shows afterwards whether a form writes that component.
    std::vector<CVector4> out(n, CVector4(0.0f, 0.0f, 0.0f, 7.0f));

    BeginObject(form);
    // Set after the begin, since a begin makes the kernels build their matrix again. An exact
    // identity is what allows the zero tolerance on the positions below.
    SetIdentityObjectMatrix(form);
    const ClipCodeSummary summary =
        ClipCodes(form, &camera.m_node, &object, camera, flags, source, out, root);
    // Folds the expected codes the way the kernels do, starting from 0xFF for the AND and 0 for
    // the OR.
    ClipCode all = 0xFF;
    ClipCode any = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const ClipCode expected = Expected(cases[i], form);
        EXPECT_EQ(flags[i], expected) << "vertex " << i;
        EXPECT_TRUE(NearVector(out[i], CVector4(source[i].x, source[i].y, source[i].z, 0.0f), 0.0f, false));
        all &= expected;
        any |= expected;
    }
    EXPECT_EQ(summary.andCodes, all);
    EXPECT_EQ(summary.orCodes, any);
    // The x87 and 3DNow forms leave w as it was and SSE writes 0. Nothing is checked for the
    // packed form, whose blocks hold only x, y and z.
    if (form == KernelForm::X87 || form == KernelForm::ThreeDNow) {
        EXPECT_EQ(out[0].w, 7.0f);
    } else if (form == KernelForm::SSE) {
        EXPECT_EQ(out[0].w, 0.0f);
    }
}

TEST_P(ClipCodeTest, AllInsideGivesZeroAndAndOr) {
    const KernelForm form = GetParam();
    // Sixteen points on the axis at depth 50, between the near plane at 1 and the far plane at
    // 1000. The flags start at 0xFF, so each code has to be cleared by the kernel.
    std::vector<CVector3> source(16, CVector3(0.0f, 0.0f, 50.0f));
    std::vector<ClipCode> flags(16, 0xFF);
    std::vector<CVector4> out(16);
    BeginObject(form);
    const ClipCodeSummary s = ClipCodes(form, &camera.m_node, &object, camera, flags, source, out, root);
    EXPECT_EQ(s.andCodes, 0);
    EXPECT_EQ(s.orCodes, 0);
    for (ClipCode f : flags)
        EXPECT_EQ(f, 0);
}

INSTANTIATE_TEST_SUITE_P(Forms, ClipCodeTest, ::testing::ValuesIn(kAllForms), FormParamName);

// A count of zero writes nothing: the first element is not handled before the count is tested.
TEST_F(KernelTest, ZeroCountsWriteNothing) {
    const CVector3 source[1] = {CVector3(1, 2, 3)};
    const CVector4 sentinel(-7.0f, -7.0f, -7.0f, -7.0f);
    CVector4 out[1] = {sentinel};
    ClipCode flags[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    // Two blocks make one group, the least a packed kernel would touch if it ran once before
    // testing its count.
    PackedVertexBlock blocks[2] = {};
    PackedVertexBlock packedOut[2];
    PackedProjectedBlock projectedOut[2];
    // A known byte pattern, so a write anywhere in the blocks shows up in the comparison at the
    // end.
    std::memset(packedOut, 0x5A, sizeof packedOut);
    std::memset(projectedOut, 0x5A, sizeof projectedOut);
    const ClipCode flagsBefore[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    const PackedVertexBlock packedBefore[2] = {packedOut[0], packedOut[1]};
    const PackedProjectedBlock projectedBefore[2] = {projectedOut[0], projectedOut[1]};
    // With no vertices a summary has to be the neutral pair, 0xFF and 0, not two zeros.
    auto check = [&](ClipCodeSummary s) {
        EXPECT_EQ(s.andCodes, 0xFF);
        EXPECT_EQ(s.orCodes, 0);
    };

    // The negative count catches a loop that stops only when its counter reaches exactly zero.
    for (int count : {0, -3}) {
        BeginGeometryObject();
        check(ComputeClipCodesX87(&camera.m_node, &object, camera, flags, source, out, count, root));
        check(ComputeClipCodes3DNow(&camera.m_node, &object, camera, flags, source, out, count, root));
        // Marks the vertex for projection, so nothing but the count keeps it from being written.
        // The old value is put back afterwards for the final comparison of the flags.
        flags[0] = 0x80;
        ProjectVerticesX87(&camera.m_node, &object, camera, flags, source, out, count, root);
        ProjectVertices3DNow(&camera.m_node, &object, camera, flags, source, out, count, root);
        flags[0] = 0xAA;
        // The SSE and SSE packed forms have a begin of their own, separate from the one used for
        // x87 and 3DNow.
        BeginGeometryObjectSSE();
        check(ComputeClipCodesSSE(&camera.m_node, &object, camera, flags, source, out, count, root));
        TransformVerticesSSE(&camera.m_node, &object, camera, source, out, count, root);
        check(ComputeClipCodesSSEPacked(&camera.m_node, &object, camera, flags, blocks, packedOut, count,
                                        root));
        ProjectVerticesSSEPacked(&camera.m_node, &object, camera, blocks, projectedOut, count, root);
    }
    EXPECT_TRUE(SameBits(out[0], sentinel));
    EXPECT_EQ(std::memcmp(flags, flagsBefore, sizeof flags), 0);
    EXPECT_EQ(std::memcmp(packedOut, packedBefore, sizeof packedOut), 0);
    EXPECT_EQ(std::memcmp(projectedOut, projectedBefore, sizeof projectedOut), 0);
}

// The SSE kernels take arrays on any 4-byte boundary and give the same results there.
TEST_F(KernelTest, SseKernelsAcceptUnalignedArrays) {
    MoveObject(CVector3(0.25f, -0.5f, 3.0f));
    constexpr int kVertices = 16;
    std::vector<CVector3> vertices;
    // Depths run from 5 to 20 and the object adds 3, so the projection never divides by a value
    // near zero.
    for (int i = 0; i < kVertices; ++i)
        vertices.emplace_back(static_cast<float>(i) - 8.0f, static_cast<float>(i % 5),
                              5.0f + static_cast<float>(i));
    const std::vector<PackedVertexBlock> blocks = PackVertices(vertices);
    const int groups = PackedGroups(vertices.size());

    // Aligned reference results.
    std::vector<CVector4> transformed(kVertices);
    std::vector<PackedVertexBlock> camera0(blocks.size());
    std::vector<PackedProjectedBlock> projected0(blocks.size());
    std::vector<ClipCode> codes0(blocks.size() * 4);
    // One begin serves all three kernels. The projection comes last because it scales the matrix
    // that the other two need unscaled.
    BeginGeometryObjectSSE();
    TransformVerticesSSE(&camera.m_node, &object, camera, vertices.data(), transformed.data(), kVertices,
                         root);
    ComputeClipCodesSSEPacked(&camera.m_node, &object, camera, codes0.data(), blocks.data(), camera0.data(),
                              groups, root);
    ProjectVerticesSSEPacked(&camera.m_node, &object, camera, blocks.data(), projected0.data(), groups, root);

    // The same, every array one float past a 16-byte boundary.
    alignas(16) float transformedRaw[4 * kVertices + 1];
    alignas(16) float sourceRaw[12 * 4 + 1];
    alignas(16) float cameraRaw[12 * 4 + 1];
    alignas(16) float projectedRaw[16 * 4 + 1];
    std::memcpy(sourceRaw + 1, blocks.data(), sizeof(PackedVertexBlock) * blocks.size());
    auto* transformedOut = reinterpret_cast<CVector4*>(transformedRaw + 1);
    auto* source = reinterpret_cast<const PackedVertexBlock*>(sourceRaw + 1);
    auto* cameraOut = reinterpret_cast<PackedVertexBlock*>(cameraRaw + 1);
    auto* projectedOut = reinterpret_cast<PackedProjectedBlock*>(projectedRaw + 1);
    // The codes start one byte in, so each group's eight-byte store falls on an odd offset.
    std::vector<ClipCode> codes1(blocks.size() * 4 + 1);
    // Without a new begin the transform would start from the matrix that the projection above has
    // scaled.
    BeginGeometryObjectSSE();
    TransformVerticesSSE(&camera.m_node, &object, camera, vertices.data(), transformedOut, kVertices, root);
    ComputeClipCodesSSEPacked(&camera.m_node, &object, camera, codes1.data() + 1, source, cameraOut, groups,
                              root);
    ProjectVerticesSSEPacked(&camera.m_node, &object, camera, source, projectedOut, groups, root);

    // Compared bit for bit: alignment selects only the kind of load or store, never the
    // arithmetic, so no rounding difference is allowed.
    EXPECT_EQ(std::memcmp(transformedRaw + 1, transformed.data(), sizeof(CVector4) * kVertices), 0);
    EXPECT_EQ(std::memcmp(cameraRaw + 1, camera0.data(), sizeof(PackedVertexBlock) * blocks.size()), 0);
    EXPECT_EQ(std::memcmp(projectedRaw + 1, projected0.data(), sizeof(PackedProjectedBlock) * blocks.size()),
              0);
    EXPECT_EQ(std::memcmp(codes1.data() + 1, codes0.data(), codes0.size()), 0);
}

// The SSE and packed forms share the begin and the flags: what one builds for the object serves
// the other.
TEST_F(KernelTest, SseAndPackedFormsShareTheObject) {
    MoveObject(CVector3(1.0f, 0.0f, 0.0f));
    const CVector3 vertex(0.0f, 0.0f, 10.0f);
    BeginGeometryObjectSSE();
    CVector4 cameraSpace;
    TransformVerticesSSE(&camera.m_node, &object, camera, &vertex, &cameraSpace, 1, root);
    const std::vector<PackedVertexBlock> blocks = PackVertices({vertex});
    std::vector<PackedProjectedBlock> projected(blocks.size());
    // The matrix comes from the SSE transform above, and the packed kernel only adds the focal
    // lengths. One group is two blocks even for a single vertex, whose result is in lane 0 of the
    // first.
    ProjectVerticesSSEPacked(&camera.m_node, &object, camera, blocks.data(), projected.data(), 1, root);
    EXPECT_TRUE(NearProjected(
        CVector4(projected[0].sx[0], projected[0].sy[0], projected[0].depth[0], projected[0].w[0]),
        CVector4(camera.m_focalX * 0.1f + 320.0f, 240.0f, camera.m_depthScale - camera.m_depthOffset / 10.0f,
                 0.1f),
        FormTolerance(KernelForm::SSEPacked)));

    BeginGeometryObjectSSE();
    const GeometryBox box = {CVector4(0.5f, 0, 0, 0), CVector4(0, 0.5f, 0, 0), CVector4(0, 0, 0.5f, 0),
                             CVector4(0, 0, -5, 0)};
    // The box spans depths -5.5 to -4.5, entirely in front of the near plane at 1, and is kept in
    // camera space for the next call.
    EXPECT_EQ(ClassifyBoxSSE(&camera.m_node, &object, camera, box, root), kClipCulled);
    // Worked out afresh, the box would now sit at depth 15 in full view. The packed form must
    // still report it culled, which proves that it read the box stored by the SSE form.
    MoveObject(CVector3(0.0f, 0.0f, 20.0f));
    EXPECT_EQ(ClassifyBoxSSEPacked(&camera.m_node, &object, camera, box, root), kClipCulled);
}

// ---- The forms against each other ----

// Within a small distance of a plane the forms may round to different sides.
bool NearALimit(const CVector4& p, const CCamera& camera) {
    const float margin = 2e-3f * (std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z) + 1.0f);
    const float gaps[6] = {
        p.x - p.z * camera.m_slopeLeft,   p.y - p.z * camera.m_slopeTop, p.x - p.z * camera.m_slopeRight,
        p.y - p.z * camera.m_slopeBottom, p.z - camera.m_near,           p.z - camera.m_far};
    for (float g : gaps)
        if (std::fabs(g) < margin)
            return true;
    return false;
}

TEST_F(KernelTest, FormsAgreeOnRandomVertices) {
    // The fixed seed gives the same vertices on every run, so a failing index can be looked at
    // again.
    std::mt19937 rng(47);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    // Camera, parent and object each get a rotation, an offset and a scale other than 1, so a form
    // that drops or misorders one part of the chain gives different positions.
    camera.m_node.SetOrientation(root, AxisAngle(0.3f, 1.0f, -0.2f, 0.7f));
    camera.m_node.SetPosition(root, CVector3(5.0f, -3.0f, -40.0f));
    camera.m_node.m_localScale = 1.5f;
    CSceneNode parent;
    parent.SetOrientation(root, AxisAngle(-1.0f, 0.5f, 2.0f, 1.1f));
    parent.SetPosition(root, CVector3(-2.0f, 1.0f, 30.0f));
    parent.m_localScale = 0.8f;
    object.SetParent(&parent, false);
    object.SetOrientation(&parent, AxisAngle(0.0f, 1.0f, 1.0f, -0.4f));
    object.SetPosition(&parent, CVector3(3.0f, 0.0f, -1.0f));
    object.m_localScale = 2.0f;

    constexpr std::size_t kCount = 2000;
    std::vector<CVector3> source;
    for (std::size_t i = 0; i < kCount; ++i)
        source.emplace_back(60.0f * unit(rng), 60.0f * unit(rng), 60.0f * unit(rng));

    std::vector<CVector4> reference(kCount);
    std::vector<ClipCode> referenceCodes(kCount);
    // The x87 results are the reference. Its clip codes also supply the depths from which the
    // vertices to project are chosen below.
    BeginObject(KernelForm::X87);
    ClipCodes(KernelForm::X87, &camera.m_node, &object, camera, referenceCodes, source, reference, root);
    std::vector<ClipCode> projectFlags(kCount, 0);
    std::size_t inFront = 0;
    for (std::size_t i = 0; i < kCount; ++i) {
        // Dividing by a depth near zero would magnify small differences between the forms, so only
        // vertices deeper than 2 are projected.
        if (reference[i].z > 2.0f) {
            projectFlags[i] = kClipProject;
            ++inFront;
        }
    }
    // Guards against an empty test: at least a quarter of the vertices must really take part in
    // the projection.
    ASSERT_GT(inFront, kCount / 4);
    std::vector<CVector4> referenceProjected(kCount);
    Project(KernelForm::X87, &camera.m_node, &object, camera, projectFlags, source, referenceProjected, root);

    for (KernelForm form : {KernelForm::ThreeDNow, KernelForm::SSE, KernelForm::SSEPacked}) {
        SCOPED_TRACE(FormName(form));
        std::vector<CVector4> out(kCount);
        std::vector<ClipCode> codes(kCount);
        BeginObject(form);
        ClipCodes(form, &camera.m_node, &object, camera, codes, source, out, root);
        std::size_t compared = 0;
        for (std::size_t i = 0; i < kCount; ++i) {
            // Positions are checked for every vertex; only the code comparison leaves out those
            // close to a limit.
            ASSERT_TRUE(NearVector(out[i], reference[i], FormTolerance(form), false)) << "vertex " << i;
            if (NearALimit(reference[i], camera))
                continue;
            ++compared;
            ASSERT_EQ(codes[i], referenceCodes[i]) << "vertex " << i;
        }
        // More than 1800 of the 2000 codes must have been compared, so the margin cannot quietly
        // excuse a wrong form.
        EXPECT_GT(compared, kCount * 9 / 10);

        // The SSE form is not projected here. Instead its plain transform has to give exactly the
        // bits that its clip-code kernel wrote, w included.
        if (form == KernelForm::SSE) {
            std::vector<CVector4> transformed(kCount);
            TransformVerticesSSE(&camera.m_node, &object, camera, source.data(), transformed.data(),
                                 static_cast<int>(kCount), root);
            for (std::size_t i = 0; i < kCount; ++i)
                ASSERT_TRUE(SameBits(transformed[i], out[i])) << "vertex " << i;
            continue;
        }
        std::vector<CVector4> projected(kCount);
        Project(form, &camera.m_node, &object, camera, projectFlags, source, projected, root);
        for (std::size_t i = 0; i < kCount; ++i) {
            if (projectFlags[i]) {
                ASSERT_TRUE(NearProjected(projected[i], referenceProjected[i], FormTolerance(form)))
                    << "vertex " << i;
            }
        }
    }
}

// ---- Box classification ----

GeometryBox CubeAt(float x, float y, float z, float half) {
    return {CVector4(half, 0, 0, 0), CVector4(0, half, 0, 0), CVector4(0, 0, half, 0), CVector4(x, y, z, 0)};
}

// A centre on the near plane with no depth extent is not outside and crosses nothing there; any
// depth extent makes it cross.
TEST_P(BoxTest, CentreOnTheNearPlane) {
    const KernelForm form = GetParam();
    // Puts the near plane through the origin, where the box's centre lies.
    camera.m_near = 0.0f;
    BeginObject(form);
    const std::uint32_t flat = ClassifyBox(form, &camera.m_node, &object, camera, CubeAt(0, 0, 0, 0), root);
    EXPECT_NE(flat, kClipCulled);
    EXPECT_EQ(flat & kClipNear, 0u);
    // A new begin is needed, or the second box would be ignored in favour of the flat one already
    // stored.
    BeginObject(form);
    GeometryBox deep = CubeAt(0, 0, 0, 0);
    // The box now reaches from depth -1 to 1, on both sides of the plane.
    deep.h3 = CVector4(0, 0, 1, 0);
    const std::uint32_t code = ClassifyBox(form, &camera.m_node, &object, camera, deep, root);
    EXPECT_NE(code, kClipCulled);
    EXPECT_NE(code & kClipNear, 0u);
}

TEST_P(BoxTest, PlacesAgainstEachPlane) {
    const KernelForm form = GetParam();
    struct Case {
        GeometryBox box;
        std::uint32_t expected;
    };
    // A box wholly beyond one plane gives kClipCulled; otherwise each plane it crosses sets a bit.
    // The cube at depth 1010 begins at 1009.5, past the far plane at 1000, while the one at 1
    // spans 0.9 to 1.1 and crosses near. Centres at 10 times a slope lie on that side plane, and
    // the cube of half size 2000 crosses all six.
    const Case cases[] = {
        {CubeAt(0, 0, 10, 0.5f), 0},
        {CubeAt(0, 0, -5, 0.5f), kClipCulled},
        {CubeAt(0, 0, 1010, 0.5f), kClipCulled},
        {CubeAt(-100, 0, 10, 0.5f), kClipCulled},
        {CubeAt(100, 0, 10, 0.5f), kClipCulled},
        {CubeAt(0, -100, 10, 0.5f), kClipCulled},
        {CubeAt(0, 100, 10, 0.5f), kClipCulled},
        {CubeAt(0, 0, 1, 0.1f), kClipNear},
        {CubeAt(0, 0, 1000, 0.5f), kClipFar},
        {CubeAt(10 * camera.m_slopeRight, 0, 10, 0.5f), kClipMaxX},
        {CubeAt(10 * camera.m_slopeLeft, 0, 10, 0.5f), kClipMinX},
        {CubeAt(0, 10 * camera.m_slopeBottom, 10, 0.5f), kClipMaxY},
        {CubeAt(0, 10 * camera.m_slopeTop, 10, 0.5f), kClipMinY},
        {CubeAt(0, 0, 500, 2000.0f), kClipNear | kClipFar | kClipMinX | kClipMaxX | kClipMinY | kClipMaxY},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Each case needs its own begin, otherwise all of them would be answered from the first
        // box.
        BeginObject(form);
        EXPECT_EQ(ClassifyBox(form, &camera.m_node, &object, camera, cases[i].box, root), cases[i].expected)
            << "case " << i;
    }
}

// The box is transformed once per object: a second call reuses it, a new begin does not.
TEST_P(BoxTest, BoxIsTransformedOncePerBegin) {
    const KernelForm form = GetParam();
    const GeometryBox box = CubeAt(0, 0, 10, 0.5f);
    BeginObject(form);
    EXPECT_EQ(ClassifyBox(form, &camera.m_node, &object, camera, box, root), 0u);
    EXPECT_NE(GeometryKernelPathFlags & kGeometryPathBox, 0u);
    // This would put the box at depth -40, but without a begin the next call still has to answer
    // from the stored box at 10. The call after the begin then finds it culled.
    MoveObject(CVector3(0.0f, 0.0f, -50.0f));
    EXPECT_EQ(ClassifyBox(form, &camera.m_node, &object, camera, box, root), 0u);
    BeginObject(form);
    EXPECT_EQ(ClassifyBox(form, &camera.m_node, &object, camera, box, root), kClipCulled);
}

// A rotated and scaled object: the box's half-axes are turned into camera space with it.
TEST_P(BoxTest, HalfAxesFollowTheObjectMatrix) {
    const KernelForm form = GetParam();
    // A long thin box along object x, turned to lie along camera z, reaches past the far plane.
    object.SetOrientation(root, AxisAngle(0.0f, 1.0f, 0.0f, -1.5707963f));
    MoveObject(CVector3(0.0f, 0.0f, 900.0f));
    GeometryBox box = CubeAt(0, 0, 0, 0.5f);
    // Turned with the object, this axis spans depths 700 to 1100 and crosses the far plane at
    // 1000. Left unturned, it would spread 200 to either side at depth 900 and never reach that
    // plane.
    box.h1 = CVector4(200.0f, 0, 0, 0);
    BeginObject(form);
    EXPECT_EQ(ClassifyBox(form, &camera.m_node, &object, camera, box, root), kClipFar);
}

INSTANTIATE_TEST_SUITE_P(Forms, BoxTest, ::testing::ValuesIn(kAllForms), FormParamName);

} // namespace
