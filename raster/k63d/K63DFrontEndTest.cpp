// The K6-3D polygon setups and edge walkers (FrontFamily::K63D of raster/mmx/FrontEnd.h): the
// packed arithmetic, the fan, the clamps, the tie rules and the hand-over to the span, checked
// against the Pentium II pairs on fixtures whose every value is exact in single precision.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "raster/PackedFloat.h"
#include "raster/SpanState.h"
#include "raster/core/PolyRenderer.h"
#include "raster/core/RasterSetters.h"
#include "raster/mmx/FrontEnd.h"
#include "raster/mmx/Shadow.h"
#include "raster/testing/RasterTestSupport.h"

namespace {

// Draw puts this in FirstX before the setup runs. It is negative and so no column inside the clips
// used here; finding it afterwards means that the walker did not write the field.
constexpr std::int32_t kFirstXSentinel = -777;

// What a walker handed one span call.
struct Handed {
    std::int64_t row;
    std::int64_t depthRow;
    std::int32_t xs;
    std::int32_t xe;
    // Copied by value during the call, because the walker may step the edge on for the next row.
    RasterEdge edge;
    float uStepX, vStepX, zStepX, intensityStepX, uStepX32, vStepX32, zStepX32;
    std::int32_t uvStep[2], uStep2[2], vStep2[2], intensityStep, zStep;
    std::int16_t intensityStep2[4];
    RasterShadowVector shadowRow;
    std::int32_t firstX;
};

// The routines in RasterState are plain functions without arguments, so the recorders can reach
// their results only through statics. Draw does not clear the list; spans of several draws add up
// until SetUp or the test empties it.
std::vector<Handed>& Calls() {
    static std::vector<Handed> calls;
    return calls;
}

// Which carrier the span reads the first column from: PassedX (K6-3D) or FirstX.
bool& ReadsPassedX() {
    static bool passed = false;
    return passed;
}

// Turns a row pointer back into a row number, so that rows can be compared without regard to where
// the image lies in memory. With a pitch of 128, base + 384 gives row 3. A null pointer or a zero
// pitch gives -1, which also avoids the division by zero.
std::int64_t RowOfAddress(const std::uint8_t* p, const std::uint8_t* base, std::int32_t pitch) {
    if (p == nullptr || base == nullptr || pitch == 0)
        return -1;
    return (reinterpret_cast<std::intptr_t>(p) - reinterpret_cast<std::intptr_t>(base)) / pitch;
}

// Stands in for the span routine: it draws nothing and copies the state as it is at the moment of
// the call, before the walker goes on to the next row.
void RecordingSpanK63D() {
    const RasterState& rs = gRasterState;
    const SpanState& s = gSpanState;
    Handed h{};
    // A mode with neither the texture nor the shadow bit records -1, so that a PixelRow which the
    // walker had no need to set is not compared. The depth row below follows the same rule with
    // the depth bit.
    h.row = (rs.Mode & RenderModeTexture) != 0 || (rs.Mode & RenderModeShadow) != 0
                ? RowOfAddress(s.PixelRow, rs.ColorBase, rs.ColorPitch)
                : -1;
    h.depthRow = (rs.Mode & RenderModeZBuffer) != 0 ? RowOfAddress(s.DepthRow, rs.ZBase, rs.ZPitch) : -1;
    h.xs = ReadsPassedX() ? s.PassedX : s.FirstX;
    h.xe = s.EndX;
    h.edge = *s.SpanEdge;
    h.uStepX = rs.UStepX;
    h.vStepX = rs.VStepX;
    h.zStepX = rs.ZStepX;
    h.intensityStepX = rs.IntensityStepX;
    h.uStepX32 = rs.UStepX32;
    h.vStepX32 = rs.VStepX32;
    h.zStepX32 = rs.ZStepX32;
    // Each copy takes the size of the recorded array, so the source arrays in SpanState must be at
    // least as large.
    std::memcpy(h.uvStep, s.UVStep, sizeof h.uvStep);
    std::memcpy(h.uStep2, s.UStep2, sizeof h.uStep2);
    std::memcpy(h.vStep2, s.VStep2, sizeof h.vStep2);
    std::memcpy(h.intensityStep2, s.IntensityStep2, sizeof h.intensityStep2);
    h.intensityStep = s.IntensityStep;
    h.zStep = s.ZStep;
    h.shadowRow = rs.ShadowRow;
    h.firstX = s.FirstX;
    Calls().push_back(h);
}

// Walker stand-in: counts the triangles and keeps which edge the setup made the left one.
struct SetupCall {
    // Both indices are distances from the start of SpanState::Edges, so Left and Right have to
    // point into that array.
    int leftIndex;  // 0 EdgeA, 1 EdgeB, 2 EdgeC
    int rightIndex; //
    bool pending;
};
std::vector<SetupCall>& SetupCalls() {
    static std::vector<SetupCall> calls;
    return calls;
}
// Installed in place of a real walker it never calls the span routine: one entry here is one
// triangle that the setup passed on, and Calls() stays empty.
void RecordingWalker() {
    SpanState& s = gSpanState;
    SetupCalls().push_back(
        {static_cast<int>(s.Left - s.Edges), static_cast<int>(s.Right - s.Edges), s.PendingEdge != nullptr});
}

constexpr FrontKind kKinds[] = {
    FrontKind::Linear,  FrontKind::LinearGouraud,  FrontKind::Perspective,  FrontKind::PerspectiveGouraud,
    FrontKind::ZLinear, FrontKind::ZLinearGouraud, FrontKind::ZPerspective, FrontKind::ZPerspectiveGouraud,
    FrontKind::ZOnly,   FrontKind::Shadow,
};

// The mode word that Draw sets for a kind. A Gouraud kind is its plain kind plus 0x00100000, for
// example 0x0000010E and 0x0010010E for the two ZLinear kinds.
std::uint32_t ModeOf(FrontKind kind) {
    switch (kind) {
    case FrontKind::Linear:
        return 0x00000008;
    case FrontKind::LinearGouraud:
        return 0x00100008;
    case FrontKind::Perspective:
        return 0x4020000A;
    case FrontKind::PerspectiveGouraud:
        return 0x4030000A;
    case FrontKind::ZLinear:
        return 0x0000010E;
    case FrontKind::ZLinearGouraud:
        return 0x0010010E;
    case FrontKind::ZPerspective:
        return 0x4020010E;
    case FrontKind::ZPerspectiveGouraud:
        return 0x4030010E;
    case FrontKind::ZOnly:
        return 0x00000106;
    case FrontKind::Shadow:
        return 0x00010117;
    }
    return 0;
}

const char* NameOf(FrontKind kind) {
    // Indexed by the enum's value, so the order must follow FrontKind; a new kind needs a name
    // here as well as a case in ModeOf and an entry in kKinds.
    constexpr const char* names[] = {"Linear",  "LinearGouraud",  "Perspective",  "PerspectiveGouraud",
                                     "ZLinear", "ZLinearGouraud", "ZPerspective", "ZPerspectiveGouraud",
                                     "ZOnly",   "Shadow"};
    return names[static_cast<int>(kind)];
}

// A vertex whose texture coordinates, InvZ and intensity are exact in binary.
RasterVertex V(float x, float y, float u = 0.0f, float v = 0.0f, float invZ = 0.5f, float color2 = 0.5f) {
    // The argument order changes here: V takes u and v before invZ, MakeVertex takes invZ first.
    return MakeVertex(x, y, invZ, u, v, color2);
}

class K63DFrontEndTest : public testing::Test {
protected:
    // Tests that loop over cases also call this by hand to start each case from clean state, so it
    // must stay repeatable. The reset comes first because the targets and scales are set on top of
    // it.
    void SetUp() override {
        ResetRasterState();
        gSpanState = SpanState{};
        BindRasterTarget(m_target);
        BindRasterZBuffer(m_z);
        RasterState& rs = gRasterState;
        // Two different powers of two: the products with the texture coordinates stay exact, and a
        // mix-up of U and V changes the result.
        rs.TexScaleU = 64.0f;
        rs.TexScaleV = 4096.0f;
        rs.ShadowBase = {0.5f, 0.0f, 4.0f, -2.0f};
        rs.ShadowStepY = {0.25f, 0.0f, 0.125f, 1.0f};
        Calls().clear();
        SetupCalls().clear();
    }
    // The state is global and points at the fixture's images, which are gone after the test, and
    // at the routines installed by Draw.
    void TearDown() override {
        ResetRasterState();
        gSpanState = SpanState{};
    }

    // Runs one polygon through a family's setup, which calls the edge routine for each triangle it
    // keeps; a real walker then calls the recording span for its rows. The clip and the recorded
    // lists are left alone, so a test sets its clip before the call and clears between draws where
    // it needs to.
    static void Draw(FrontKind kind, FrontFamily family, const std::vector<RasterVertex>& vertices,
                     RasterRoutine walker = nullptr) {
        const FrontPair pair = FrontPairOf(kind, family);
        RasterState& s = gRasterState;
        s.Mode = ModeOf(kind);
        s.SetupRoutine = pair.Setup;
        // A walker given by the test wins. Otherwise the Shadow kind of a family other than K63D
        // is walked by EdgePIIShadow, and all the rest by the walker of the pair.
        s.EdgeRoutine = walker != nullptr                                            ? walker
                        : (kind == FrontKind::Shadow && family != FrontFamily::K63D) ? &EdgePIIShadow
                                                                                     : pair.Walker;
        s.SpanRoutine = &RecordingSpanK63D;
        // Has to match the family that is drawn: with the wrong carrier the recorder would take a
        // stale column for the span's start.
        ReadsPassedX() = family == FrontFamily::K63D;
        gSpanState.FirstX = kFirstXSentinel;
        // The setup prepares the vertices in place, in this copy, so the caller's list can be
        // drawn again for another kind or family.
        std::copy(vertices.begin(), vertices.end(), s.Vertices);
        s.VertexEnd = s.Vertices + vertices.size();
        s.SetupRoutine();
    }

    CRasterTestImage m_target{64, 48, PixelFormatId::R5G6B5};
    CRasterTestImage m_z{64, 48, PixelFormatId::X8R8G8B8};
};

// Fixtures on a 1/8 grid whose edges span power-of-two heights and whose left and right x steps
// differ by a power of two: every reciprocal, and so every value handed over, is exact.
struct Fixture {
    const char* name;
    std::vector<RasterVertex> vertices;
    // Rows run from clipTop up to but not including clipBottom: a triangle whose first row equals
    // clipBottom is not drawn.
    std::int32_t clipTop, clipBottom, clipLeft, clipRight;
};

// In "middle right" the long edge has an x step of 0 over 16 rows and the edge to the middle
// vertex 16 / 8 = 2, so the steps differ by 2. "Clipped both sides" has 0 and 128 / 16 = 8. The
// middle vertex at y = 8 lies above the clip top of 10 in "lower part only" and below the clip
// bottom of 6 in "upper part only". A new fixture must keep such differences, or the exact
// comparisons fail through rounding alone.
std::vector<Fixture> ExactFixtures() {
    return {
        {"middle right",
         {V(16, 0, 0, 0.25f, 0.5f, 1), V(32, 8, 0.5f, 0, 0.25f, 0.5f), V(16, 16, 0.25f, 0.5f, 0.125f, 0.25f)},
         0,
         48,
         0,
         64},
        {"middle left",
         {V(16, 0, 0, 0.25f, 0.5f, 1), V(0, 8, 0.5f, 0, 0.25f, 0.5f), V(16, 16, 0.25f, 0.5f, 0.125f, 0.25f)},
         0,
         48,
         0,
         64},
        {"flat top",
         {V(8, 4, 0.25f, 0, 0.5f, 0.5f), V(40, 4, 0.5f, 0.25f, 0.25f, 1), V(24, 20, 0, 0.5f, 0.125f, 0.25f)},
         0,
         48,
         0,
         64},
        {"flat bottom",
         {V(24, 4, 0.25f, 0, 0.5f, 0.5f), V(40, 20, 0.5f, 0.25f, 0.25f, 1), V(8, 20, 0, 0.5f, 0.125f, 0.25f)},
         0,
         48,
         0,
         64},
        {"lower part only",
         {V(16, 0, 0, 0.25f, 0.5f, 1), V(32, 8, 0.5f, 0, 0.25f, 0.5f), V(16, 16, 0.25f, 0.5f, 0.125f, 0.25f)},
         10,
         48,
         0,
         64},
        {"upper part only",
         {V(16, 0, 0, 0.25f, 0.5f, 1), V(32, 8, 0.5f, 0, 0.25f, 0.5f), V(16, 16, 0.25f, 0.5f, 0.125f, 0.25f)},
         0,
         6,
         0,
         64},
        {"clipped both sides",
         {V(-16, 0, 0, 0.25f, 0.5f, 1), V(112, 16, 0.5f, 0, 0.25f, 0.5f),
          V(-16, 32, 0.25f, 0.5f, 0.125f, 0.25f)},
         2,
         40,
         3,
         50},
        {"eighths",
         {V(16.125f, 0.25f, 0, 0.25f, 0.5f, 1), V(32.125f, 8.25f, 0.5f, 0, 0.25f, 0.5f),
          V(16.125f, 16.25f, 0.25f, 0.5f, 0.125f, 0.25f)},
         0,
         48,
         0,
         64},
        {"fan of five",
         {V(16, 0, 0, 0, 0.5f, 1), V(32, 8, 0.5f, 0, 0.25f, 0.5f), V(16, 16, 0.25f, 0.5f, 0.125f, 0.25f),
          V(0, 8, 0, 0.5f, 0.25f, 0.5f), V(8, 0, 0, 0.25f, 0.5f, 0.5f)},
         0,
         48,
         0,
         64},
    };
}

TEST_F(K63DFrontEndTest, OnExactFixturesTheWalkersHandOverWhatThePentiumIIWalkersDo) {
    for (const Fixture& f : ExactFixtures()) {
        for (const FrontKind kind : kKinds) {
            std::vector<Handed> expected;
            std::vector<Handed> actual;
            for (const FrontFamily family : {FrontFamily::PentiumII, FrontFamily::K63D}) {
                // Clears the lists and the state left by the other family; the clip is set after
                // it so that the reset cannot undo it.
                SetUp();
                SetRasterClip(f.clipTop, f.clipBottom, f.clipLeft, f.clipRight);
                Draw(kind, family, f.vertices);
                (family == FrontFamily::K63D ? actual : expected) = Calls();
            }
            const std::string where = std::string(f.name) + " " + NameOf(kind);
            // Without this, two walkers that both drew nothing would count as equal.
            ASSERT_FALSE(expected.empty()) << where;
            // Must hold before the loop, which indexes both lists by the same number.
            ASSERT_EQ(actual.size(), expected.size()) << where;
            for (std::size_t i = 0; i < actual.size(); ++i) {
                const Handed& a = actual[i];
                const Handed& e = expected[i];
                const std::string at = where + " call " + std::to_string(i);
                EXPECT_EQ(a.row, e.row) << at;
                EXPECT_EQ(a.depthRow, e.depthRow) << at;
                EXPECT_EQ(a.xs, e.xs) << at;
                EXPECT_EQ(a.xe, e.xe) << at;
                EXPECT_EQ(a.edge.X, e.edge.X) << at;
                EXPECT_EQ(a.edge.U, e.edge.U) << at;
                EXPECT_EQ(a.edge.V, e.edge.V) << at;
                EXPECT_EQ(a.edge.InvZ, e.edge.InvZ) << at;
                EXPECT_EQ(a.edge.Color2, e.edge.Color2) << at;
                EXPECT_EQ(a.uStepX, e.uStepX) << at;
                EXPECT_EQ(a.vStepX, e.vStepX) << at;
                EXPECT_EQ(a.zStepX, e.zStepX) << at;
                EXPECT_EQ(a.intensityStepX, e.intensityStepX) << at;
                EXPECT_EQ(a.uStepX32, e.uStepX32) << at;
                EXPECT_EQ(a.vStepX32, e.vStepX32) << at;
                EXPECT_EQ(a.zStepX32, e.zStepX32) << at;
                EXPECT_EQ(a.uvStep[0], e.uvStep[0]) << at;
                EXPECT_EQ(a.uvStep[1], e.uvStep[1]) << at;
                // Of the packed steps one lane each is compared: the second for U, the first for V
                // and, further down, the last for intensity.
                EXPECT_EQ(a.uStep2[1], e.uStep2[1]) << at;
                EXPECT_EQ(a.vStep2[0], e.vStep2[0]) << at;
                EXPECT_EQ(a.intensityStep, e.intensityStep) << at;
                EXPECT_EQ(a.intensityStep2[3], e.intensityStep2[3]) << at;
                EXPECT_EQ(a.zStep, e.zStep) << at;
                EXPECT_EQ(a.shadowRow.W, e.shadowRow.W) << at;
                EXPECT_EQ(a.shadowRow.U, e.shadowRow.U) << at;
                EXPECT_EQ(a.shadowRow.V, e.shadowRow.V) << at;
                // The K6-3D walker passes the first column with the call and leaves FirstX alone.
                EXPECT_EQ(a.firstX, kFirstXSentinel) << at;
            }
            // K63D is the second family drawn, so this is the state it left behind; it also covers
            // a write after the last span call.
            EXPECT_EQ(gSpanState.FirstX, kFirstXSentinel) << where;
        }
    }
}

TEST_F(K63DFrontEndTest, AFanOfNVerticesDrawsNMinusTwoTrianglesPreparingEachVertexOnce) {
    std::vector<RasterVertex> fan;
    // The heights alternate between 2 and 30, so every triangle of the fan spans rows and none is
    // dropped as empty.
    for (int i = 0; i < 7; ++i)
        fan.push_back(V(4.0f + 6.0f * i, i % 2 == 0 ? 2.0f : 30.0f, 0.25f, 0.5f));
    Draw(FrontKind::Perspective, FrontFamily::K63D, fan, &RecordingWalker);
    EXPECT_EQ(SetupCalls().size(), 5u);
    // Vertex 0 is in every triangle and still was prepared once: + 0.5, U x TexScaleU x InvZ.
    const RasterVertex* prepared = gRasterState.Vertices;
    // A second preparation would show at once: X would be 5.0 instead of 4.5, and U would be 8 x
    // 64 x 0.5 = 256 instead of 8.
    EXPECT_EQ(prepared[0].X, 4.5f);
    EXPECT_EQ(prepared[0].Y, 2.5f);
    EXPECT_EQ(prepared[0].U, 0.25f * 64.0f * 0.5f);
    EXPECT_EQ(prepared[3].V, 0.5f * 4096.0f * 0.5f);
    EXPECT_EQ(prepared[6].X, 40.5f);
}

TEST_F(K63DFrontEndTest, IntensityIsClampedToZeroToOneAndInvZScaledByTheExponent) {
    Draw(FrontKind::ZLinearGouraud, FrontFamily::K63D,
         {V(4, 2, 0, 0, 0.0f, 1.5f), V(40, 2, 0, 0, 1.0f, -0.5f), V(4, 30, 0, 0, 0.25f, 1.0f),
          V(2, 20, 0, 0, 0.5f, std::numeric_limits<float>::quiet_NaN()),
          V(2, 10, 0, 0, 0.5f, -std::numeric_limits<float>::quiet_NaN())},
         &RecordingWalker);
    const RasterVertex* prepared = gRasterState.Vertices;
    // The clamped intensity is scaled by 32767, so 1.5 and 1.0 give the same value.
    EXPECT_EQ(prepared[0].Color2, 32767.0f);
    EXPECT_EQ(prepared[1].Color2, 0.0f);
    EXPECT_EQ(prepared[2].Color2, 32767.0f);
    // NaN counts as 0 whatever its sign, as in the other families (not as the largest float).
    EXPECT_EQ(prepared[3].Color2, 0.0f);
    EXPECT_EQ(prepared[4].Color2, 0.0f);
    // Raising the exponent by 31 multiplies by 2^31: 0.25 becomes 2^29 = 536870912. Zero has an
    // exponent field of 0, which becomes 31 and so means 2^(31 - 127) = 2^-96, small enough to
    // convert to the integer 0.
    EXPECT_EQ(prepared[0].InvZ, 0x1p-96f); // zero's exponent raised by 31
    EXPECT_EQ(prepared[1].InvZ, 2147483648.0f);
    EXPECT_EQ(prepared[2].InvZ, 536870912.0f);
}

// With three rows and equal x steps on the two edges leaving the top vertex (no area), the edge to
// the middle vertex is the left one when the step is negative and the right one otherwise.
TEST_F(K63DFrontEndTest, AnEqualStepTieAtTheTopVertexFollowsTheSign) {
    // The three vertices lie on one line: a step of -1 gives (20, 0), (12, 8) and (4, 16), so both
    // edges leave the top with exactly -1. PatternGreater, tested below, treats equal values by
    // sign in the same way.
    struct Case {
        float step;
        bool middleLeft;
    };
    for (const Case c : {Case{-1.0f, true}, Case{-0.25f, true}, Case{0.0f, false}, Case{0.5f, false}}) {
        SetUp();
        Draw(FrontKind::Linear, FrontFamily::K63D, {V(20, 0), V(20 + 8 * c.step, 8), V(20 + 16 * c.step, 16)},
             &RecordingWalker);
        // A triangle without area still reaches the walker. The count is one because SetUp emptied
        // the list for this case.
        ASSERT_EQ(SetupCalls().size(), 1u) << c.step;
        // EdgeA top to bottom, EdgeB top to middle.
        EXPECT_EQ(SetupCalls()[0].leftIndex == 1, c.middleLeft) << c.step;
        // Left and right are checked separately, so the middle edge has to be on the expected side
        // and absent from the other.
        EXPECT_EQ(SetupCalls()[0].rightIndex == 1, !c.middleLeft) << c.step;
    }
}

TEST_F(K63DFrontEndTest, TrianglesOutsideTheClipRowsOrOnOneRowCallNoWalker) {
    SetRasterClip(10, 20, 0, 64);
    // Rows come from y + 0.5, truncated: 9.4 gives 9.9 and row 9, while 12.1, 12.2 and 12.4 all
    // give row 12 and leave no height.
    const std::vector<RasterVertex> cases[] = {
        {V(4, 0), V(30, 2), V(10, 9.4f)},          // last row 9, above the clip
        {V(4, 20), V(30, 22), V(10, 30)},          // first row 20 = ClipBottom
        {V(4, 12.1f), V(30, 12.2f), V(10, 12.4f)}, // one row
    };
    for (const auto& vertices : cases)
        Draw(FrontKind::ZLinear, FrontFamily::K63D, vertices, &RecordingWalker);
    EXPECT_TRUE(SetupCalls().empty());
}

TEST_F(K63DFrontEndTest, SpansStartAtTheLeftClipAndEndAtTheRightClip) {
    SetRasterClip(0, 48, 5, 40);
    Draw(FrontKind::Linear, FrontFamily::K63D, {V(-100, 0), V(200, 0), V(50, 30)});
    ASSERT_FALSE(Calls().empty());
    for (const Handed& h : Calls()) {
        EXPECT_GE(h.xs, 5);
        EXPECT_LE(h.xe, 40);
        // The left edge moves 5 columns a row and reaches the right clip at about row 28. The rows
        // after that are empty and must not be handed over, not even as a span of no width.
        EXPECT_LT(h.xs, h.xe);
    }
    EXPECT_EQ(Calls().front().xs, 5);
    EXPECT_EQ(Calls().front().xe, 40);
}

TEST_F(K63DFrontEndTest, ARowWhoseEdgesTruncateToOneColumnCallsNoSpan) {
    // A sliver between x = 10.1 and 10.8 (after the + 0.5): no pixel centre inside it.
    Draw(FrontKind::Linear, FrontFamily::K63D, {V(9.6f, 0), V(10.3f, 0), V(9.95f, 20)}, &RecordingWalker);
    EXPECT_EQ(SetupCalls().size(), 1u);
    Draw(FrontKind::Linear, FrontFamily::K63D, {V(9.6f, 0), V(10.3f, 0), V(9.95f, 20)});
    EXPECT_TRUE(Calls().empty());
}

TEST_F(K63DFrontEndTest, EqualXStepsGiveSaturatedGradientsAndNoInfinity) {
    // A zero-area triangle: both edges of one slope; 1/0 is the largest float.
    Draw(FrontKind::ZPerspectiveGouraud, FrontFamily::K63D,
         {V(10, 0, 0, 0, 0.5f, 0), V(10, 0, 1, 1, 0.25f, 1), V(10, 16, 0.5f, 0.5f, 0.125f, 0.5f)});
    const RasterState& rs = gRasterState;
    // With the largest float as reciprocal, a difference of 0 still gives a gradient of 0;
    // infinity would give NaN there. Gradients that overflow have to saturate as well.
    for (const float g : {rs.UStepX, rs.VStepX, rs.ZStepX, rs.IntensityStepX, rs.UStepX32, rs.ZStepX32})
        EXPECT_TRUE(std::isfinite(g)) << g;
    const std::int32_t z = gSpanState.ZStep;
    // The integer step is 0 or the end of the range, as the converted value saturates and does not
    // wrap.
    EXPECT_TRUE(z == 0 || z == INT32_MAX || z == INT32_MIN) << z;
}

// A vertex off the plane leaves the whole polygon undrawn, as the portable rows leave it.
TEST_F(K63DFrontEndTest, NonFiniteVerticesDrawNothing) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN and infinity appear in x and in y. The last polygon requires all vertices to be checked
    // before the first triangle is drawn.
    for (const auto& vertices : {std::vector<RasterVertex>{V(nan, 0), V(30, 2), V(10, 20)},
                                 std::vector<RasterVertex>{V(inf, 0), V(-inf, 2), V(10, 20)},
                                 std::vector<RasterVertex>{V(4, -inf), V(30, inf), V(10, nan)},
                                 // The fan's first triangle is whole, its last vertex is not.
                                 std::vector<RasterVertex>{V(4, 2), V(30, 4), V(30, 20), V(nan, 12)}}) {
        for (const FrontKind kind :
             {FrontKind::Linear, FrontKind::ZPerspectiveGouraud, FrontKind::ZOnly, FrontKind::Shadow}) {
            // SetUp runs once for all these draws; clearing here keeps a stray span from being
            // reported again for the kinds that follow.
            Calls().clear();
            Draw(kind, FrontFamily::K63D, vertices);
            EXPECT_TRUE(Calls().empty()) << static_cast<int>(kind) << ": " << Calls().size() << " spans";
        }
    }
}

TEST(PackedFloatK63DTest, BitPatternCompareAndExponentScale) {
    struct Case {
        float a;
        float b;
        bool greater;
    };
    // Different values order as floats; of two equal ones the first is the greater only when
    // they are negative; -0.0 is below +0.0.
    const Case cases[] = {
        {2.0f, 1.0f, true},  {1.0f, 2.0f, false},  {-1.0f, -2.0f, true}, {-2.0f, -1.0f, false},
        {1.0f, -1.0f, true}, {-1.0f, 1.0f, false}, {1.0f, 1.0f, false},  {-1.0f, -1.0f, true},
        {0.0f, -0.0f, true}, {-0.0f, 0.0f, false},
    };
    // The last two cases set this apart from a float compare, which takes 0.0 and -0.0 as equal
    // and would answer false both ways round.
    for (const Case& c : cases)
        EXPECT_EQ(PatternGreater(c.a, c.b), c.greater) << c.a << " " << c.b;

    EXPECT_EQ(PackedTimesTwoTo31(1.0f), 2147483648.0f);
    EXPECT_EQ(PackedTimesTwoTo31(-0.375f), -805306368.0f);
    EXPECT_EQ(PackedTimesTwoTo31(0.0f), 0x1p-96f);
    // 2^31 is one more than INT32_MAX, so the conversion has to saturate.
    EXPECT_EQ(PackedToInt(PackedTimesTwoTo31(1.0f)), INT32_MAX);
    EXPECT_EQ(PackedToInt(PackedTimesTwoTo31(0.0f)), 0);
    // Past the top of the exponent: the largest float of the sign, never a wrapped pattern.
    EXPECT_EQ(PackedTimesTwoTo31(FLT_MAX), FLT_MAX);
    // 2^100 x 2^31 would be 2^131, past the largest float.
    EXPECT_EQ(PackedTimesTwoTo31(-0x1p100f), -FLT_MAX);
    // The highest power of two that still fits is scaled exactly and not clamped.
    EXPECT_EQ(PackedTimesTwoTo31(0x1p96f), 0x1p127f);
}

} // namespace
