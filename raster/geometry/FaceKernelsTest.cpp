/*
 * Checks the raster geometry kernels: the fast inverse square root, marking of faces and vertices
 * by face normal or by plane, projection of the marked vertices, vertex normal accumulation, and
 * expansion of packed blocks. Helpers pick one instruction-set form of a kernel, so the same data
 * runs through the X87, 3DNow and SSE forms and the known differences between them are written
 * into the expectations. The stages share byte conventions: a vertex flag holds clip bits with bit
 * 7 as the mark for projection, and the marking kernels write a face byte that says kept or
 * culled. Results are compared with hand-worked values, double-precision references or another
 * form.
 */
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "raster/geometry/FaceKernels.h"
#include "raster/geometry/GeometryBuffer.h"
#include "raster/geometry/GeometryKernelForms.h"

namespace {

// Lets a test compare exact bit patterns, which float comparison cannot do: +0 equals -0 there,
// and a NaN equals nothing.
std::uint32_t Bits(float f) {
    return std::bit_cast<std::uint32_t>(f);
}

// Prefilled into face bytes before a kernel runs, so a byte the kernel skipped shows up as 0x5A
// instead of passing for a real result.
constexpr ClipCode kUntouched = 0x5A;

// ---- fastInvSqrt ----

TEST(FastInvSqrt, KnownValues) {
    // The approximation lands just under the true root. 0x3F7FFF80 is 0x80 steps of 2^-24 below
    // 1.0, that is 1 - 2^-17. For 4.0 the mantissa is the same and the exponent one lower, giving
    // half that value. The bits are pinned, so even a more accurate result would fail here.
    EXPECT_EQ(Bits(fastInvSqrt(1.0f)), 0x3F7FFF80u);
    EXPECT_EQ(Bits(fastInvSqrt(4.0f)), 0x3EFFFF80u);
    EXPECT_FLOAT_EQ(fastInvSqrt(2.0f), 0.70709991f);
}

// Draws the exponent uniformly, so inputs from 2^-30 to 2^30 are covered evenly by magnitude. The
// accepted relative error is 2^-11, measured against a double-precision root. The fixed seed makes
// a failure repeatable.
TEST(FastInvSqrt, RelativeErrorStaysNearTwelveBits) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> exponent(-30.0f, 30.0f);
    for (int i = 0; i < 2000; ++i) {
        const float v = std::exp2(exponent(random));
        const double exact = 1.0 / std::sqrt(static_cast<double>(v));
        EXPECT_LE(std::fabs(fastInvSqrt(v) - exact) / exact, 1.0 / 2048.0) << v;
    }
}

// ---- Marking by normal ----

enum class NormalForm { X87, ThreeDNow, SSE };

// Also supplies the parameterized test suffix, where gtest accepts letters, digits and
// underscores; this is why the text is "3DNow" without the exclamation mark.
const char* NormalFormName(NormalForm form) {
    return form == NormalForm::X87 ? "X87" : form == NormalForm::ThreeDNow ? "3DNow" : "SSE";
}

// Calls the kernel for one form, with or without clipping. The vertex count comes from v, so flags
// needs at least as many entries, while faceBytes and normals need one entry per triangle; no size
// is checked here.
void MarkByNormal(NormalForm form, bool clip, const std::vector<CVector4>& v,
                  const std::vector<GeometryTriangle>& t, std::vector<ClipCode>& faceBytes,
                  std::vector<ClipCode>& flags, std::vector<CVector4>& normals) {
    using Kernel =
        void (*)(const CVector4*, int, const GeometryTriangle*, int, ClipCode*, ClipCode*, CVector4*);
    // Rows follow the order of NormalForm, and the columns are indexed by the bool: 0 is no
    // clipping, 1 is clipping. Reordering the enum without the rows would silently test the wrong
    // kernel.
    static constexpr Kernel kKernels[3][2] = {
        {MarkFacesByNormalNoClipX87, MarkFacesByNormalX87},
        {MarkFacesByNormalNoClip3DNow, MarkFacesByNormal3DNow},
        {MarkFacesByNormalNoClipSSE, MarkFacesByNormalSSE},
    };
    kKernels[static_cast<int>(form)][clip](v.data(), static_cast<int>(v.size()), t.data(),
                                           static_cast<int>(t.size()), faceBytes.data(), flags.data(),
                                           normals.data());
}

class NormalMarkingTest : public ::testing::TestWithParam<NormalForm> {};

// Vertices in front of the camera: a triangle facing the eye (counter-clockwise seen from it)
// and vertex 3 for a second face.
const std::vector<CVector4> kFacingVertices = {
    CVector4(0.0f, 0.0f, 10.0f, 0.0f), CVector4(0.0f, 1.0f, 10.0f, 0.0f), CVector4(1.0f, 0.0f, 10.0f, 0.0f),
    CVector4(1.0f, 1.0f, 10.0f, 0.0f)};

// With clipping, a face that faces the eye is culled when the AND of its three clip codes is
// nonzero, and otherwise gets 0x80 plus their OR. For example 0x11 & 0x14 & 0x10 = 0x10 culls. But
// 0x03, 0x06 and 0x0C share bits only in pairs, so the AND is 0 and the byte becomes 0x80 | 0x0F.
TEST_P(NormalMarkingTest, ClipBitsDecideBetweenCulledAndKept) {
    struct Case {
        const char* name;
        ClipCode codes[3];
        ClipCode faceByte;
    };
    const Case cases[] = {
        {"inside", {0, 0, 0}, 0x80},
        {"all beyond the minimum-y side", {kClipMinY, kClipMinY, kClipMinY}, kClipCulled},
        {"all beyond near, two also beyond sides", {0x11, 0x14, 0x10}, kClipCulled},
        {"beyond different sides", {kClipMinX, kClipMinY, kClipMaxX}, 0x80 | 0x07},
        {"sharing no common plane", {0x03, 0x06, 0x0C}, 0x80 | 0x0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<GeometryTriangle> t = {{{0, 1, 2}}};
        std::vector<ClipCode> faceBytes(1, kUntouched);
        std::vector<ClipCode> flags = {c.codes[0], c.codes[1], c.codes[2], 0};
        std::vector<CVector4> normals(1);
        MarkByNormal(GetParam(), true, kFacingVertices, t, faceBytes, flags, normals);
        EXPECT_EQ(faceBytes[0], c.faceByte);
        // A culled face must leave its vertices' flags as they were, while a kept one adds the
        // projection mark and preserves the clip bits.
        const ClipCode mark = c.faceByte == kClipCulled ? 0 : kClipProject;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(flags[k], c.codes[k] | mark) << "vertex " << k;
        EXPECT_EQ(flags[3], 0);

        // Without clipping the face is kept and its vertices' clip bits are cleared.
        faceBytes[0] = kUntouched;
        // Vertex 3 belongs to no face, so its 0x03 must survive, while the codes of vertices 0 to
        // 2 are replaced by a bare 0x80, even in the cases that clipping culled.
        flags = {c.codes[0], c.codes[1], c.codes[2], 0x03};
        MarkByNormal(GetParam(), false, kFacingVertices, t, faceBytes, flags, normals);
        EXPECT_EQ(faceBytes[0], 0);
        EXPECT_EQ(flags, (std::vector<ClipCode>{0x80, 0x80, 0x80, 0x03}));
    }
}

TEST_P(NormalMarkingTest, NormalsAreStoredForCulledFacesToo) {
    // Face 0 faces the eye, face 1 (the same triangle wound the other way) turns away.
    std::vector<GeometryTriangle> t = {{{0, 1, 2}}, {{0, 2, 1}}};
    std::vector<ClipCode> faceBytes(2, kUntouched);
    std::vector<ClipCode> flags(4, 0);
    std::vector<CVector4> normals(2, CVector4(9.0f, 9.0f, 9.0f, 9.0f));
    // Reversing two indices negates the normal. For face 0, N . p0 = -1 * 10 = -10, and a negative
    // product means facing; for face 1 it is +10, so the face is culled, yet its normal must still
    // be written.
    MarkByNormal(GetParam(), true, kFacingVertices, t, faceBytes, flags, normals);
    EXPECT_EQ(faceBytes[0], 0x80);
    EXPECT_EQ(faceBytes[1], kClipCulled);
    // (0, 1, 0) x (1, 0, 0) = (0, 0, -1).
    EXPECT_EQ(normals[0].x, 0.0f);
    EXPECT_EQ(normals[0].y, 0.0f);
    EXPECT_EQ(normals[0].z, -1.0f);
    EXPECT_EQ(normals[1].z, 1.0f);
    // w: left alone by X87, Nz by 3DNow!, Ny by SSE.
    const float w[3] = {9.0f, 1.0f, 0.0f};
    EXPECT_EQ(normals[1].w, w[static_cast<int>(GetParam())]);
}

// Pins down a deliberate tie: edges (0, 1, 0) and (0, 0, 1) give N = (1, 0, 0), and p0 has x = 0,
// so the product is exactly zero. X87 keeps such an edge-on face and the other two forms cull it.
TEST_P(NormalMarkingTest, PlusZeroDotFacesOnlyInX87) {
    // The plane of the face passes through the eye: N = (1, +0, +0), N . p0 = +0.
    const std::vector<CVector4> v = {CVector4(0.0f, 0.0f, 5.0f, 0.0f), CVector4(0.0f, 1.0f, 5.0f, 0.0f),
                                     CVector4(0.0f, 0.0f, 6.0f, 0.0f)};
    std::vector<GeometryTriangle> t = {{{0, 1, 2}}};
    std::vector<ClipCode> faceBytes(1);
    std::vector<ClipCode> flags(3, 0);
    std::vector<CVector4> normals(1);
    MarkByNormal(GetParam(), true, v, t, faceBytes, flags, normals);
    EXPECT_EQ(normals[0].x, 1.0f);
    EXPECT_EQ(faceBytes[0], GetParam() == NormalForm::X87 ? 0x80 : kClipCulled);
}

// Index 4 is the first one past the four vertices, the tightest case of the range test. The face
// is culled without writing its normal, which keeps the prefilled 9, and the loop must go on to
// handle face 1 normally.
TEST_P(NormalMarkingTest, FaceWithAnIndexPastTheVerticesIsCulledUntouched) {
    std::vector<GeometryTriangle> t = {{{0, 1, 4}}, {{0, 1, 2}}};
    std::vector<ClipCode> faceBytes(2, kUntouched);
    std::vector<ClipCode> flags(4, 0);
    std::vector<CVector4> normals(2, CVector4(9.0f, 9.0f, 9.0f, 9.0f));
    MarkByNormal(GetParam(), true, kFacingVertices, t, faceBytes, flags, normals);
    EXPECT_EQ(faceBytes[0], kClipCulled);
    EXPECT_EQ(normals[0].x, 9.0f);
    EXPECT_EQ(faceBytes[1], 0x80);
    EXPECT_EQ(flags, (std::vector<ClipCode>{0x80, 0x80, 0x80, 0}));
}

INSTANTIATE_TEST_SUITE_P(Forms, NormalMarkingTest,
                         ::testing::Values(NormalForm::X87, NormalForm::ThreeDNow, NormalForm::SSE),
                         [](const auto& info) { return std::string(NormalFormName(info.param)); });

// Compares the face bytes of the 3DNow and SSE forms with those of X87 over random triangles, with
// and without clipping. Adding 60 to z puts the vertices between 10 and 110, in front of the eye.
TEST(NormalMarking, FormsAgreeOnRandomTriangles) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
    std::uniform_int_distribution<int> code(0, 63);
    constexpr int kVertices = 64;
    constexpr int kFaces = 200;
    std::vector<CVector4> v(kVertices);
    std::vector<ClipCode> codes(kVertices);
    for (int i = 0; i < kVertices; ++i) {
        v[i] = CVector4(coordinate(random), coordinate(random), coordinate(random) + 60.0f, 0.0f);
        // ANDing two draws sets a given bit with probability 1/4 instead of 1/2. Fewer triangles
        // then share a clip plane, so more of them get through to the combined-code result.
        codes[i] = static_cast<ClipCode>(code(random) & code(random));
    }
    std::uniform_int_distribution<int> index(0, kVertices - 1);
    std::vector<GeometryTriangle> t(kFaces);
    for (GeometryTriangle& face : t)
        for (std::uint16_t& i : face.v)
            i = static_cast<std::uint16_t>(index(random));
    // Faces whose eye test is too close to call in float are left out.
    std::vector<bool> clear(kFaces);
    for (int f = 0; f < kFaces; ++f) {
        const CVector4 &a = v[t[f].v[0]], &b = v[t[f].v[1]], &c = v[t[f].v[2]];
        const double e1[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
        const double e2[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
        const double dot = n[0] * a.x + n[1] * a.y + n[2] * a.z;
        // The dot product divided by the normal's length is the distance from the eye to the
        // face's plane, so the test below asks for more than 1e-4 * 100 = 0.01. A triangle with a
        // repeated index has a zero normal; 0 > 0 is false, so it is left out too.
        const double size = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) * 100.0;
        clear[f] = std::fabs(dot) > 1e-4 * size;
    }
    for (bool withClip : {true, false}) {
        std::vector<ClipCode> referenceBytes(kFaces);
        for (NormalForm form : {NormalForm::X87, NormalForm::ThreeDNow, NormalForm::SSE}) {
            SCOPED_TRACE(NormalFormName(form));
            // One face at a time, so an unclear face cannot leak into the vertex flags.
            std::vector<ClipCode> bytes(kFaces);
            std::vector<CVector4> normals(kFaces);
            for (int f = 0; f < kFaces; ++f) {
                if (!clear[f])
                    continue;
                // Starts from a fresh copy of the codes, because the kernel changes the flags and
                // the no-clip forms erase the clip bits that a later face would need.
                std::vector<ClipCode> flags = codes;
                std::vector<ClipCode> faceByte(1);
                std::vector<CVector4> normal(1);
                MarkByNormal(form, withClip, v, {t[f]}, faceByte, flags, normal);
                bytes[f] = faceByte[0];
                normals[f] = normal[0];
            }
            if (form == NormalForm::X87) {
                // X87 has to stay first in the form list, since the later forms are compared with
                // what is stored here. Skipped faces hold 0 on both sides and compare equal.
                referenceBytes = bytes;
                continue;
            }
            for (int f = 0; f < kFaces; ++f)
                EXPECT_EQ(bytes[f], referenceBytes[f]) << "face " << f;
        }
    }
}

// ---- Marking by plane ----

enum class PlaneForm { X87, ThreeDNow, SSEPacked };

const char* PlaneFormName(PlaneForm form) {
    return form == PlaneForm::X87 ? "X87" : form == PlaneForm::ThreeDNow ? "3DNow" : "SSEPacked";
}

// Runs one plane kernel on planes given as (normal, d) in x, y, z, w. The vertex count is the size
// of flags, as these kernels take no vertex positions.
void MarkByPlane(PlaneForm form, bool clip, const CVector3& eye, const std::vector<CVector4>& planes,
                 const std::vector<GeometryTriangle>& t, std::vector<ClipCode>& faceBytes,
                 std::vector<ClipCode>& flags) {
    const int faces = static_cast<int>(t.size());
    const int vertices = static_cast<int>(flags.size());
    if (form == PlaneForm::SSEPacked) {
        // The packed form reads planes four to a block, one array per component. The count is
        // rounded up: five planes need (5 + 3) / 4 = 2 blocks, and plane 4 goes to lane 0 of block
        // 1. The kernel is still given the true face count, not the lane count.
        std::vector<PackedPlaneBlock> blocks((planes.size() + 3) / 4);
        for (std::size_t f = 0; f < planes.size(); ++f) {
            PackedPlaneBlock& b = blocks[f / 4];
            b.a[f % 4] = planes[f].x;
            b.b[f % 4] = planes[f].y;
            b.c[f % 4] = planes[f].z;
            b.d[f % 4] = planes[f].w;
        }
        (clip ? MarkFacesByPlaneSSEPacked : MarkFacesByPlaneNoClipSSEPacked)(
            eye, blocks.data(), t.data(), faces, faceBytes.data(), flags.data(), vertices);
        return;
    }
    using Kernel =
        void (*)(const CVector3&, const CVector4*, const GeometryTriangle*, int, ClipCode*, ClipCode*, int);
    const Kernel kernel = form == PlaneForm::X87
                              ? (clip ? MarkFacesByPlaneX87 : MarkFacesByPlaneNoClipX87)
                              : (clip ? MarkFacesByPlane3DNow : MarkFacesByPlaneNoClip3DNow);
    kernel(eye, planes.data(), t.data(), faces, faceBytes.data(), flags.data(), vertices);
}

class PlaneMarkingTest : public ::testing::TestWithParam<PlaneForm> {
protected:
    // Runs before each test of the fixture, so the table is built before a plane kernel is called.
    void SetUp() override { BuildBitExpandTable(); }
};

TEST_P(PlaneMarkingTest, EyeAgainstEachFacesPlane) {
    // Five faces on the plane z = 10 seen from eyes at different heights: planes (0, 0, 1, d).
    const CVector3 eye(0.0f, 0.0f, 10.0f);
    const std::vector<CVector4> planes = {
        CVector4(0.0f, 0.0f, 1.0f, 5.0f),  // eye in front: facing
        CVector4(0.0f, 0.0f, 1.0f, 15.0f), // eye behind: turned away
        CVector4(0.0f, 0.0f, 1.0f, 10.0f), // eye on the plane
        CVector4(0.0f, 0.0f, 1.0f, 5.0f),  // facing, all beyond the maximum-x side
        CVector4(0.0f, 0.0f, 1.0f, 5.0f),  // facing, beyond different sides
    };
    const std::vector<GeometryTriangle> t = {{{0, 1, 2}}, {{0, 1, 2}}, {{0, 1, 2}}, {{3, 4, 5}}, {{6, 7, 8}}};
    // One byte more than there are faces. The sixth must stay untouched, which catches a packed
    // kernel that writes results for the unused lanes of its last block.
    std::vector<ClipCode> faceBytes(6, kUntouched);
    std::vector<ClipCode> flags = {0,         0,         0,         kClipMaxX, kClipMaxX | kClipFar,
                                   kClipMaxX, kClipMinX, kClipMinY, kClipFar};
    std::vector<ClipCode> flagsNoClip = flags;
    MarkByPlane(GetParam(), true, eye, planes, t, faceBytes, flags);
    const bool onPlaneFaces = GetParam() != PlaneForm::SSEPacked;
    // Face 3 faces the eye but its codes share kClipMaxX, so it is culled and vertices 3 to 5 stay
    // unmarked. Face 4 has no common bit and collects 0x01 | 0x02 | 0x20, giving 0xA3. Vertices 0
    // to 2 are marked through face 0, although face 1 uses them and is culled.
    const ClipCode expected[6] = {0x80,
                                  kClipCulled,
                                  onPlaneFaces ? ClipCode{0x80} : kClipCulled,
                                  kClipCulled,
                                  0x80 | kClipMinX | kClipMinY | kClipFar,
                                  kUntouched};
    for (int f = 0; f < 6; ++f)
        EXPECT_EQ(faceBytes[f], expected[f]) << "face " << f;
    EXPECT_EQ(flags, (std::vector<ClipCode>{0x80, 0x80, 0x80, kClipMaxX, kClipMaxX | kClipFar, kClipMaxX,
                                            0x81, 0x82, 0xA0}));

    std::fill(faceBytes.begin(), faceBytes.end(), kUntouched);
    // Uses the copy of the flags taken before the first run. Face 3 is now kept because the clip
    // codes are ignored, so all nine vertices end as a plain 0x80.
    MarkByPlane(GetParam(), false, eye, planes, t, faceBytes, flagsNoClip);
    const ClipCode expectedNoClip[6] = {0, kClipCulled, onPlaneFaces ? ClipCode{0} : kClipCulled,
                                        0, 0,           kUntouched};
    for (int f = 0; f < 6; ++f)
        EXPECT_EQ(faceBytes[f], expectedNoClip[f]) << "face " << f;
    EXPECT_EQ(flagsNoClip, std::vector<ClipCode>(9, 0x80));
}

TEST_P(PlaneMarkingTest, FaceWithAnIndexPastTheVerticesIsCulled) {
    const CVector3 eye(0.0f, 0.0f, 0.0f);
    // With the eye at the origin, N . eye = 0 is greater than d = -5, so both faces are turned to
    // the eye and the bad index 3 is what culls the first one.
    const std::vector<CVector4> planes(2, CVector4(0.0f, 0.0f, -1.0f, -5.0f));
    const std::vector<GeometryTriangle> t = {{{0, 1, 3}}, {{0, 1, 2}}};
    for (bool clip : {true, false}) {
        std::vector<ClipCode> faceBytes(2, kUntouched);
        std::vector<ClipCode> flags(3, 0);
        MarkByPlane(GetParam(), clip, eye, planes, t, faceBytes, flags);
        EXPECT_EQ(faceBytes[0], kClipCulled);
        EXPECT_EQ(faceBytes[1], clip ? 0x80 : 0);
        EXPECT_EQ(flags, std::vector<ClipCode>(3, 0x80));
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, PlaneMarkingTest,
                         ::testing::Values(PlaneForm::X87, PlaneForm::ThreeDNow, PlaneForm::SSEPacked),
                         [](const auto& info) { return std::string(PlaneFormName(info.param)); });

// ---- Projection of the marked vertices ----

class MarkedProjectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        const float centre[2] = {320.0f, 240.0f};
        camera.SetCenter(centre);
        camera.SetNearPlane(1.0f);
        camera.SetFarPlane(1000.0f);
    }
    // Reference projection with the reciprocal of z in double: sx = x * focalX / z + centerX, sy
    // likewise, depth = depthScale - depthOffset / z, and w = 1 / z. It requires a nonzero z.
    CVector4 Expected(const CVector4& p) const {
        const double w = 1.0 / p.z;
        return CVector4(static_cast<float>(p.x * camera.m_focalX * w + camera.m_centerX),
                        static_cast<float>(p.y * camera.m_focalY * w + camera.m_centerY),
                        static_cast<float>(camera.m_depthScale - w * camera.m_depthOffset),
                        static_cast<float>(w));
    }
    CCamera camera;
};

// A vertex qualifies when bit 7 is set and the near bit 0x10 is not; side bits do not matter, so
// 0x81 and 0x84 are projected and 0x90 is not. Seven vertices leave the last one without a
// partner, which exercises the tail of the form that works in pairs.
TEST_F(MarkedProjectionTest, StructureFormsProjectMarkedVerticesNotBeforeTheNearPlane) {
    const std::vector<CVector4> v = {CVector4(1.0f, 2.0f, 10.0f, 0.0f), CVector4(-3.0f, 1.0f, 20.0f, 0.0f),
                                     CVector4(0.5f, 0.5f, 0.5f, 0.0f),  CVector4(4.0f, -2.0f, 40.0f, 0.0f),
                                     CVector4(1.0f, 1.0f, 5.0f, 0.0f),  CVector4(2.0f, 2.0f, 8.0f, 0.0f),
                                     CVector4(3.0f, 3.0f, 9.0f, 0.0f)};
    // Pairs: (marked, unmarked), (marked but before the near plane, marked), (unmarked, marked),
    // and a last odd vertex, marked.
    const std::vector<ClipCode> flags = {0x80, 0x00, 0x90, 0x81, 0x01, 0x84, 0x80};
    using Kernel = void (*)(const CCamera&, const ClipCode*, const CVector4*, CVector4*, int);
    struct Form {
        const char* name;
        Kernel kernel;
        float tolerance;
        bool pairs;
    };
    const Form forms[] = {{"X87", ProjectMarkedVerticesX87, 1e-6f, false},
                          {"3DNow", ProjectMarkedVertices3DNow, 1e-5f, false},
                          {"SSE", ProjectMarkedVerticesSSE, 1e-3f, true}};
    const CVector4 sentinel(-7.0f, -7.0f, -7.0f, -7.0f);
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        std::vector<CVector4> out(v.size(), sentinel);
        // In the SSE form vertex 3 brings vertex 2 along, although that one is before the near
        // plane, and its result is still expected to be correct: z = 0.5 gives w = 2. Callers must
        // not rely on unmarked outputs keeping their old contents.
        form.kernel(camera, flags.data(), v.data(), out.data(), static_cast<int>(v.size()));
        // The SSE form writes both vertices of a pair in which one qualifies.
        const bool written[7] = {true, form.pairs, form.pairs, true, form.pairs, true, true};
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (written[i])
                EXPECT_TRUE(NearVector(out[i], Expected(v[i]), form.tolerance)) << "vertex " << i;
            else
                EXPECT_EQ(std::memcmp(&out[i], &sentinel, sizeof sentinel), 0) << "vertex " << i;
        }
    }
}

// The packed form decides per block of four: one vertex with bit 7 gets the whole block projected,
// and the near bit does not prevent it. Block 0 has clip bits but no mark, so its output must keep
// the 0xEE fill byte for byte.
TEST_F(MarkedProjectionTest, PackedFormTakesBlocksWithAnyMark) {
    std::vector<PackedVertexBlock> blocks(3);
    for (int i = 0; i < 12; ++i) {
        blocks[i / 4].x[i % 4] = static_cast<float>(i) - 6.0f;
        blocks[i / 4].y[i % 4] = 2.0f * static_cast<float>(i);
        blocks[i / 4].z[i % 4] = 10.0f + static_cast<float>(i);
    }
    // Block 0 no mark, block 1 one mark before the near plane (taken anyway), block 2 one mark.
    const std::vector<ClipCode> flags = {0x01, 0x10, 0, 0, 0, 0x90, 0, 0, 0, 0, 0, 0x80};
    std::vector<PackedProjectedBlock> out(3);
    std::memset(out.data(), 0xEE, out.size() * sizeof(PackedProjectedBlock));
    ProjectMarkedVerticesSSEPacked(camera, flags.data(), blocks.data(), out.data(), 3);
    const std::vector<std::uint8_t> untouched(sizeof(PackedProjectedBlock), 0xEE);
    EXPECT_EQ(std::memcmp(&out[0], untouched.data(), untouched.size()), 0);
    // Starts at vertex 4 to pass over block 0. Unmarked neighbours are checked as well: vertex 4
    // has z = 14 and is expected with w = 1 / 14 because vertex 5 marks its block.
    for (int i = 4; i < 12; ++i) {
        const PackedProjectedBlock& b = out[i / 4];
        const CVector4 got(b.sx[i % 4], b.sy[i % 4], b.depth[i % 4], b.w[i % 4]);
        const PackedVertexBlock& s = blocks[i / 4];
        EXPECT_TRUE(NearVector(got, Expected(CVector4(s.x[i % 4], s.y[i % 4], s.z[i % 4], 0.0f)), 1e-3f))
            << "vertex " << i;
    }
}

// ---- Vertex normals ----

using AccumulateKernel = void (*)(const ClipCode*, const GeometryTriangle*, int, const CVector4*, CVector4*,
                                  const ClipCode*, int);
// Each form carries its own tolerance; the X87 and SSE results are allowed 2e-3, the 3DNow result
// 1e-6.
struct AccumulateForm {
    const char* name;
    AccumulateKernel kernel;
    float tolerance;
};
const AccumulateForm kAccumulateForms[] = {{"X87", AccumulateVertexNormalsX87, 2e-3f},
                                           {"3DNow", AccumulateVertexNormals3DNow, 1e-6f},
                                           {"SSE", AccumulateVertexNormalsSSE, 2e-3f}};

// A culled face contributes when at least one of its vertices is flagged, and then to all three.
// Face 1 qualifies through vertex 2 and so reaches vertices 3 and 4. Face 2 does not, even though
// face 1 has just written to vertex 4, because the incoming flags decide and not the accumulated
// normals.
TEST(VertexNormals, CulledFacesAddTheirNormalOnlyBesideAVisibleFace) {
    // Face 0 visible over vertices 0-2; face 1 culled but sharing vertex 2; face 2 culled alone
    // over vertices 4-6 (vertex 3 belongs to no face).
    const std::vector<GeometryTriangle> t = {{{0, 1, 2}}, {{2, 3, 4}}, {{4, 5, 6}}};
    const std::vector<ClipCode> faceBytes = {0x80, kClipCulled, kClipCulled};
    const std::vector<ClipCode> flags = {0x80, 0x80, 0x80, 0, 0, 0, 0};
    const std::vector<CVector4> faceNormals = {CVector4(0.0f, 0.0f, -2.0f, 0.0f),
                                               CVector4(3.0f, 0.0f, 0.0f, 0.0f),
                                               CVector4(0.0f, 5.0f, 0.0f, 0.0f)};
    const float h = static_cast<float>(std::sqrt(0.5));
    for (const AccumulateForm& form : kAccumulateForms) {
        SCOPED_TRACE(form.name);
        std::vector<CVector4> normals(7);
        form.kernel(faceBytes.data(), t.data(), 3, faceNormals.data(), normals.data(), flags.data(), 7);
        // Face normals are brought to unit length before they are added. At vertex 2, (0, 0, -1) +
        // (1, 0, 0) normalizes to (h, 0, -h); adding the raw (0, 0, -2) and (3, 0, 0) would
        // instead lean towards x.
        const CVector4 expected[7] = {CVector4(0, 0, -1, 0), CVector4(0, 0, -1, 0), CVector4(h, 0, -h, 0),
                                      CVector4(1, 0, 0, 0),  CVector4(1, 0, 0, 0),  CVector4(0, 0, 0, 0),
                                      CVector4(0, 0, 0, 0)};
        for (int i = 0; i < 7; ++i) {
            EXPECT_TRUE(NearVector(normals[i], expected[i], form.tolerance, false)) << "vertex " << i;
            const bool marked = i <= 4;
            // w tells whether a vertex received a normal, and is read as bits because the marker
            // is a pattern, not a quantity. The SSE form promises just a nonzero pattern, so the
            // exact marker is checked for the other two.
            EXPECT_EQ(Bits(normals[i].w) != 0, marked) << "vertex " << i;
            if (marked && std::string(form.name) != "SSE") {
                EXPECT_EQ(Bits(normals[i].w), kVertexNormalMarker) << "vertex " << i;
            }
        }
    }
}

// Normalizing a zero vector by its reciprocal length would give NaN, which fails the comparison
// with 0. The zero comes in two ways: face 0 has a zero normal, and faces 1 and 2 add (0, 1, 0)
// and (0, -1, 0) on the vertices they share.
TEST(VertexNormals, ZeroLengthNormalsStayZero) {
    // A degenerate face, and two faces whose normals cancel on vertex 3.
    const std::vector<GeometryTriangle> t = {{{0, 1, 2}}, {{3, 4, 5}}, {{3, 5, 4}}};
    const std::vector<ClipCode> faceBytes = {0x80, 0x80, 0x80};
    const std::vector<ClipCode> flags(6, 0x80);
    const std::vector<CVector4> faceNormals = {CVector4(0, 0, 0, 0), CVector4(0, 1, 0, 0),
                                               CVector4(0, -1, 0, 0)};
    for (const AccumulateForm& form : kAccumulateForms) {
        SCOPED_TRACE(form.name);
        std::vector<CVector4> normals(6);
        form.kernel(faceBytes.data(), t.data(), 3, faceNormals.data(), normals.data(), flags.data(), 6);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(normals[i].x, 0.0f) << "vertex " << i;
            EXPECT_EQ(normals[i].y, 0.0f) << "vertex " << i;
            EXPECT_EQ(normals[i].z, 0.0f) << "vertex " << i;
        }
    }
}

TEST(VertexNormals, FormsAgreeOnRandomMeshes) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> component(-10.0f, 10.0f);
    std::uniform_int_distribution<int> index(0, 39);
    std::uniform_int_distribution<int> coin(0, 1);
    std::vector<GeometryTriangle> t(80);
    std::vector<CVector4> faceNormals(80);
    std::vector<ClipCode> faceBytes(80);
    std::vector<ClipCode> flags(40);
    for (int f = 0; f < 80; ++f) {
        for (std::uint16_t& i : t[f].v)
            i = static_cast<std::uint16_t>(index(random));
        // The shift puts z between 15 and 35 while x and y stay within 10, so the unit normals all
        // lean the same way. Their sums cannot cancel to nearly nothing, where small differences
        // between the forms would be magnified.
        faceNormals[f] = CVector4(component(random), component(random), component(random) + 25.0f, 0.0f);
        faceBytes[f] = coin(random) ? 0x80 : kClipCulled;
    }
    for (ClipCode& f : flags)
        f = coin(random) ? 0x80 : 0;
    // The 3DNow form serves as the reference, as it has the tightest tolerance in the table above.
    // It is run again in the loop and must then reproduce itself.
    std::vector<CVector4> reference(40);
    AccumulateVertexNormals3DNow(faceBytes.data(), t.data(), 80, faceNormals.data(), reference.data(),
                                 flags.data(), 40);
    for (const AccumulateForm& form : kAccumulateForms) {
        SCOPED_TRACE(form.name);
        std::vector<CVector4> normals(40);
        form.kernel(faceBytes.data(), t.data(), 80, faceNormals.data(), normals.data(), flags.data(), 40);
        for (int i = 0; i < 40; ++i) {
            EXPECT_TRUE(NearVector(normals[i], reference[i], form.tolerance, false)) << "vertex " << i;
            EXPECT_EQ(Bits(normals[i].w) != 0, Bits(reference[i].w) != 0) << "vertex " << i;
        }
    }
}

// ---- Packed blocks to structure form ----

TEST(ExpandBlocks, MarkedBlocksOnly) {
    std::vector<PackedVertexBlock> camera(3);
    std::vector<PackedProjectedBlock> projected(3);
    for (int i = 0; i < 12; ++i) {
        const float f = static_cast<float>(i);
        camera[i / 4].x[i % 4] = f;
        camera[i / 4].y[i % 4] = f + 100.0f;
        camera[i / 4].z[i % 4] = f + 200.0f;
        projected[i / 4].sx[i % 4] = -f;
        projected[i / 4].sy[i % 4] = -f - 100.0f;
        projected[i / 4].depth[i % 4] = -f - 200.0f;
        projected[i / 4].w[i % 4] = -f - 300.0f;
    }
    // Block 1 has no bit 7 (its other bits set); blocks 0 and 2 one marked vertex each.
    const std::vector<ClipCode> flags = {0, 0, 0x80, 0, 0x7F, 0x7F, 0x7F, 0x7F, 0x80, 0, 0, 0};
    const CVector4 sentinel(1e9f, 1e9f, 1e9f, 1e9f);
    std::vector<CVector4> outCamera(12, sentinel), outProjected(12, sentinel);
    ExpandCameraBlocks(flags.data(), camera.data(), outCamera.data(), 3);
    ExpandProjectedBlocks(flags.data(), projected.data(), outProjected.data(), 3);
    for (int i = 0; i < 12; ++i) {
        const float f = static_cast<float>(i);
        if (i / 4 == 1) {
            EXPECT_EQ(outCamera[i].x, sentinel.x) << i;
            EXPECT_EQ(outProjected[i].x, sentinel.x) << i;
            continue;
        }
        // The tolerance is zero because expansion only rearranges values and does no arithmetic on
        // them.
        EXPECT_TRUE(NearVector(outCamera[i], CVector4(f, f + 100.0f, f + 200.0f, 0.0f), 0.0f, false)) << i;
        EXPECT_TRUE(NearVector(outProjected[i], CVector4(-f, -f - 100.0f, -f - 200.0f, -f - 300.0f), 0.0f))
            << i;
    }
}

} // namespace
