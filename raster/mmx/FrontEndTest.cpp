/*
 * Checks the front-end setup and walker pairs by putting a polygon into the global gRasterState,
 * calling the setup routine, and watching what arrives at the far end. Control runs from setup to
 * walker to span, and a test replaces the span, or the walker as well, with a routine that records
 * or writes pixels. Routines take no arguments, so they read gRasterState and gSpanState and leave
 * their findings in function-local static lists that the test then reads. The fixture empties
 * those lists once per test; a test that draws several times clears them between draws. Expected
 * values come from hand-worked triangles, from the other family, from the portable walker and from
 * a reference coverage.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/FloatToInt.h"
#include "raster/SpanState.h"
#include "raster/core/PolyRenderer.h"
#include "raster/core/RasterSetters.h"
#include "raster/mmx/FrontEnd.h"
#include "raster/testing/RasterTestSupport.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Scans the table for the first entry with this target and exactly this name, or gives nullptr.
// The std::string makes the comparison one of text, not of pointers. Names are matched in full, so
// renaming a table entry means changing the tests that look it up.
const PolyRendererRecord* Row(std::uint32_t target, const char* name) {
    for (const PolyRendererRecord& row : PolyRendererTable) {
        if (row.Target == target && std::string(row.Name) == name)
            return &row;
    }
    return nullptr;
}

// What a front-end walker handed one span call, with the triangle's gradients and packed steps.
struct FrontSpan {
    std::int64_t row;      // from PixelRow
    std::int64_t depthRow; // from DepthRow
    std::int32_t xs;
    std::int32_t xe;
    // Held by value, so the record keeps the edge as it stood at this call whatever the walker
    // does to the edge afterwards.
    RasterEdge edge;
    float uStepX, vStepX, zStepX, intensityStepX, uStepX32, vStepX32, zStepX32;
    std::int32_t uvStep[2], uStep2[2], vStep2[2], intensityStep, zStep, zStepSwapped;
    std::int16_t intensityStep2[4];
};

// One list shared by the span routine and the tests. DrawFront appends to it and does not empty
// it, so a test that looks at a second draw must call clear() first.
std::vector<FrontSpan>& FrontSpans() {
    static std::vector<FrontSpan> spans;
    return spans;
}

// Turns a row pointer back into a row number by dividing its byte distance from the base by the
// pitch. With a pitch of 64, an address 202 bytes in gives 202 / 64 = 3, so an offset inside the
// row does no harm. A null base or a zero pitch gives -1, which also avoids dividing by zero.
// Going through integers permits subtracting pointers that do not belong to one array.
std::int64_t RowOfAddress(const std::uint8_t* p, const std::uint8_t* base, std::int32_t pitch) {
    if (base == nullptr || pitch == 0)
        return -1;
    return (reinterpret_cast<std::intptr_t>(p) - reinterpret_cast<std::intptr_t>(base)) / pitch;
}

// Span routine that draws nothing and copies the hand-over into a FrontSpan. It runs once for each
// span the walker calls, so the list shows both which rows were reached and in what order.
void FrontRecordingSpan() {
    const RasterState& rs = gRasterState;
    const SpanState& s = gSpanState;
    FrontSpan r{};
    // Worked out before the target row, because a mode without texture uses this value for both.
    r.depthRow = RowOfAddress(s.DepthRow, rs.ZBase, rs.ZPitch);
    // The Z-only walkers keep no target row.
    r.row = (rs.Mode & RenderModeTexture) != 0 ? RowOfAddress(s.PixelRow, rs.ColorBase, rs.ColorPitch)
                                               : r.depthRow;
    r.xs = s.FirstX;
    r.xe = s.EndX;
    r.edge = *s.SpanEdge;
    r.uStepX = rs.UStepX;
    r.vStepX = rs.VStepX;
    r.zStepX = rs.ZStepX;
    r.intensityStepX = rs.IntensityStepX;
    r.uStepX32 = rs.UStepX32;
    r.vStepX32 = rs.VStepX32;
    r.zStepX32 = rs.ZStepX32;
    // The sizes are those of the record's own arrays, so the packed steps are taken as raw words
    // with no conversion that could alter their bits.
    std::memcpy(r.uvStep, s.UVStep, sizeof r.uvStep);
    std::memcpy(r.uStep2, s.UStep2, sizeof r.uStep2);
    std::memcpy(r.vStep2, s.VStep2, sizeof r.vStep2);
    std::memcpy(r.intensityStep2, s.IntensityStep2, sizeof r.intensityStep2);
    r.intensityStep = s.IntensityStep;
    r.zStep = s.ZStep;
    r.zStepSwapped = s.ZStepSwapped;
    FrontSpans().push_back(r);
    // A span may overwrite FirstX: the walker must write it afresh for every row.
    gSpanState.FirstX = -12345;
}

// A span that writes its pixels into the bound 16-bit target.
void WritingSpan() {
    // Does no clipping of its own: it trusts the walker's FirstX and EndX completely. A pixel
    // found outside the clip therefore points at the ends or the row address the walker handed
    // over.
    const SpanState& s = gSpanState;
    auto* row = reinterpret_cast<std::uint16_t*>(s.PixelRow);
    // The range is half-open, so EndX itself is not written, and FirstX equal to or above EndX
    // writes nothing.
    for (std::int32_t x = s.FirstX; x < s.EndX; ++x)
        row[x] = 0x1234;
}

// Walker stand-in that counts calls and keeps what the setup handed over.
struct SetupHandOver {
    // The edges are copied, but left, right, pending and next keep the original addresses. Tests
    // compare those with addresses such as &gSpanState.Edges[1] to see which edge took which side.
    // Following one of them reads the live span state, so do it before the next draw.
    RasterEdge edges[3];
    const RasterEdge* left;
    const RasterEdge* right;
    const RasterEdge* pending;
    const RasterEdge* next;
    std::int32_t partEnd;
    std::int32_t vertexRow[3];
};
std::vector<SetupHandOver>& HandOvers() {
    static std::vector<SetupHandOver> calls;
    return calls;
}
// Takes the walker's place, so it sees the edges as the setup built them, before any stepping. It
// calls no span, which means FrontSpans() stays empty in a draw that uses it.
void RecordingWalker() {
    const SpanState& s = gSpanState;
    SetupHandOver h{};
    std::memcpy(h.edges, s.Edges, sizeof h.edges);
    h.left = s.Left;
    h.right = s.Right;
    h.pending = s.PendingEdge;
    h.next = s.NextEdge;
    h.partEnd = s.PartEndRow;
    std::memcpy(h.vertexRow, s.VertexRow, sizeof h.vertexRow);
    HandOvers().push_back(h);
}

// Lets a span lambda without captures report the rounding mode it ran under. A value of -1 means
// that no span has run since the last reset.
int& FrontRoundingProbe() {
    static int mode = -1;
    return mode;
}

// Shadow is left out of this list and has a test of its own, which runs it with a recording walker
// and no span.
constexpr FrontKind kAllKinds[] = {
    FrontKind::Linear,  FrontKind::LinearGouraud,  FrontKind::Perspective,  FrontKind::PerspectiveGouraud,
    FrontKind::ZLinear, FrontKind::ZLinearGouraud, FrontKind::ZPerspective, FrontKind::ZPerspectiveGouraud,
    FrontKind::ZOnly,
};

// A mode of each kind, as the portable rows spell it.
std::uint32_t ModeOf(FrontKind kind) {
    // The mode has to agree with the kind, since FrontRecordingSpan tests its texture bit to
    // decide where the row number comes from. Each Gouraud kind uses the mode of its plain
    // counterpart plus 0x00100000.
    switch (kind) {
    case FrontKind::Linear:
        return 0x00000008;
    case FrontKind::LinearGouraud:
        return 0x00100008;
    case FrontKind::Perspective:
        return 0x0020000A;
    case FrontKind::PerspectiveGouraud:
        return 0x0030000A;
    case FrontKind::ZLinear:
        return 0x0000010E;
    case FrontKind::ZLinearGouraud:
        return 0x0010010E;
    case FrontKind::ZPerspective:
        return 0x0020010E;
    case FrontKind::ZPerspectiveGouraud:
        return 0x0030010E;
    case FrontKind::ZOnly:
        return 0x00000106;
    case FrontKind::Shadow:
        return 0x00010117;
    }
    // Reached only by a value that matches none of the cases; the switch has no default.
    return 0;
}

class FrontEndTest : public testing::Test {
protected:
    // Both states are global and outlive a test, so they are cleared first and the images bound
    // afterwards; clearing later would undo the bindings. The two texture scales are powers of
    // two, and multiplying by such a number changes just the exponent of a float, so coordinates
    // like 0.125 stay exact: 0.125 x 64 = 8.
    void SetUp() override {
        ResetRasterState();
        gSpanState = SpanState{};
        BindRasterTarget(m_target);
        BindRasterZBuffer(m_z);
        gRasterState.TexScaleU = 64.0f;
        gRasterState.TexScaleV = 4096.0f;
        FrontSpans().clear();
        HandOvers().clear();
    }
    // The state holds addresses inside m_target and m_z, which are destroyed with the fixture.
    // Clearing it here keeps those addresses from reaching the next test.
    void TearDown() override {
        ResetRasterState();
        gSpanState = SpanState{};
    }

    // Runs a front-end pair on the vertices with the given span (and walker, by default its own).
    static void DrawFront(FrontKind kind, FrontFamily family, const std::vector<RasterVertex>& vertices,
                          RasterRoutine span, RasterRoutine walker = nullptr) {
        // Everything the routines read must be in the state before SetupRoutine is called on the
        // last line, because that one call runs the whole chain. A null walker means the one of
        // the pair. The vertices are copied in afresh for every draw since the setup changes them
        // in place, for example X 12.0 to 12.5; the caller's vector stays as it was and can be
        // drawn again.
        const FrontPair pair = FrontPairOf(kind, family);
        RasterState& s = gRasterState;
        s.Mode = ModeOf(kind);
        s.SetupRoutine = pair.Setup;
        s.EdgeRoutine = walker != nullptr ? walker : pair.Walker;
        s.SpanRoutine = span;
        std::copy(vertices.begin(), vertices.end(), s.Vertices);
        // One past the last vertex, so the setup learns the fan's length from this pointer. The
        // vertices must fit in the state's fixed array, as the copy above does not check.
        s.VertexEnd = s.Vertices + vertices.size();
        s.SetupRoutine();
    }

    // 32 columns by 24 rows. The full clip used throughout, rows 0 to 24 and columns 0 to 32, is
    // written out by hand and must follow any change of this size.
    CRasterTestImage m_target{32, 24, PixelFormatId::R5G6B5};
    CRasterTestImage m_z{32, 24, PixelFormatId::X8R8G8B8};
};

// ---------------------------------------------------------------------------------------------
// The rounding guard.

TEST(RoundTowardZeroTest, RoundsInsideAndRestoresTheCallersMode) {
    // Volatile keeps the compiler from working out the quotients at build time, where the rounding
    // mode set at run time would have no effect.
    volatile double one = 1.0;
    volatile double three = 3.0;
    volatile double minusOne = -1.0;
    // Upward is neither the usual default nor the guard's own mode, so a guard that merely went
    // back to nearest would fail the last check.
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    {
        const CRoundTowardZero guard;
        EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
        // 1/3 to nearest is 0x3EAAAAAB; toward zero 0x3EAAAAAA, on either side of zero.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(static_cast<float>(one / three)), 0x3EAAAAAAu);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(static_cast<float>(minusOne / three)), 0xBEAAAAAAu);
        // Truncation gives -2, where rounding down would give -3.
        EXPECT_EQ(FloatToInt32(-2.9), -2);
        { const CRoundTowardZero nested; }
        // The inner guard must put back the mode it found, which is the outer guard's, and not a
        // fixed one.
        EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
    }
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    // The mode belongs to the thread and not to the test, so later tests would otherwise run
    // rounding upward.
    std::fesetround(FE_TONEAREST);
}

TEST_F(FrontEndTest, EverySetupLeavesTheCallersRoundingMode) {
    const std::vector<RasterVertex> triangle = {MakeVertex(2.25f, 1.5f, 0.5f, 0.25f, 0.5f, 0.5f),
                                                MakeVertex(20.5f, 6.75f, 0.25f, 0.75f, 0.25f, 1.0f),
                                                MakeVertex(7.125f, 14.0f, 0.75f, 0.5f, 1.0f, 0.0f)};
    for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TONEAREST}) {
        for (const FrontKind kind : kAllKinds) {
            for (const FrontFamily family : {FrontFamily::PentiumII, FrontFamily::Mmx}) {
                std::fesetround(mode);
                // Reset before each draw, so a pair that calls no span leaves -1 and fails instead
                // of passing on the value of the pair before it.
                FrontRoundingProbe() = -1;
                DrawFront(kind, family, triangle, [] { FrontRoundingProbe() = std::fegetround(); });
                EXPECT_EQ(std::fegetround(), mode);
                EXPECT_EQ(FrontRoundingProbe(), FE_TOWARDZERO) << "spans run under the guard";
            }
        }
    }
    std::fesetround(FE_TONEAREST);
}

// ---------------------------------------------------------------------------------------------
// Setup: rows, cases, clipping and ties, for both families.

class FrontSetupTest : public FrontEndTest, public testing::WithParamInterface<FrontFamily> {};

// Runs every FrontSetupTest case once per family. The lambda gives the readable suffix of the test
// name, which GoogleTest requires to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Families, FrontSetupTest, testing::Values(FrontFamily::PentiumII, FrontFamily::Mmx),
                         [](const testing::TestParamInfo<FrontFamily>& info) {
                             return info.param == FrontFamily::Mmx ? std::string("Mmx")
                                                                   : std::string("PentiumII");
                         });

// Keeps the order of the calls and any repeats, so comparing the list also shows rows drawn out of
// order or twice.
std::vector<std::int64_t> RecordedRows() {
    std::vector<std::int64_t> rows;
    for (const FrontSpan& r : FrontSpans())
        rows.push_back(r.row);
    return rows;
}

TEST_P(FrontSetupTest, RowsRunFromBelowTheTopCentreToTheBottomCentre) {
    // Top vertex at 2.5 (row 2's centre): row 3 first; bottom vertex at 7.5: row 7 drawn, not 8.
    DrawFront(FrontKind::Linear, GetParam(),
              {MakeVertex(4.0f, 2.5f), MakeVertex(20.0f, 7.5f), MakeVertex(2.0f, 7.5f)}, &FrontRecordingSpan);
    // A vertex's row is its Y plus 0.5, truncated, and the bottom row is excluded. Here 2.5 gives
    // 3 and 7.5 gives 8, so the rows are 3 up to but not including 8.
    EXPECT_EQ(RecordedRows(), (std::vector<std::int64_t>{3, 4, 5, 6, 7}));
}

TEST_P(FrontSetupTest, SkippedTrianglesCallNoWalkerAndTheFanGoesOn) {
    // The arguments are top, bottom, left and right, with bottom and right excluded: rows 4 to 15
    // and columns 0 to 31.
    SetRasterClip(4, 16, 0, 32);
    const std::vector<RasterVertex> fan = {
        MakeVertex(10.0f, 10.0f), MakeVertex(2.0f, 10.2f), // (0, 1, 2) lies on one row
        MakeVertex(20.0f, 10.3f), MakeVertex(16.0f, 1.0f), // (0, 2, 3) has rows inside the clip
        MakeVertex(12.0f, 2.0f),                           // (0, 3, 4) has rows inside the clip
    };
    // The vertex rows are 10, 10, 10, 1 and 2. Triangle (0, 1, 2) has rows 10, 10, 10 and so no
    // height, while the other two have 10, 10, 1 and 10, 1, 2. Skipping the first must move on to
    // the next pair of vertices and not end the fan.
    DrawFront(FrontKind::Linear, GetParam(), fan, &FrontRecordingSpan, &RecordingWalker);
    ASSERT_EQ(HandOvers().size(), 2u);
    for (const SetupHandOver& h : HandOvers()) {
        EXPECT_EQ(h.vertexRow[0], 10) << "vertex 0 is every triangle's centre";
    }
    // Rows above the clip keep their own values: the rows, not the clip, decide a triangle's case.
    EXPECT_EQ(HandOvers()[0].vertexRow[1], 10);
    EXPECT_EQ(HandOvers()[0].vertexRow[2], 1);
    EXPECT_EQ(HandOvers()[1].vertexRow[1], 1);
    EXPECT_EQ(HandOvers()[1].vertexRow[2], 2);

    // Wholly at or below ClipBottom, wholly at or above ClipTop (bottom row = ClipTop).
    HandOvers().clear();
    DrawFront(FrontKind::Linear, GetParam(),
              {MakeVertex(3.0f, 16.0f), MakeVertex(9.0f, 19.0f), MakeVertex(1.0f, 22.0f),
               MakeVertex(4.0f, 0.0f), MakeVertex(8.0f, 4.0f)},
              &FrontRecordingSpan, &RecordingWalker);
    // (0,1,2) below, (0,2,3) spans the clip, (0,3,4) reaches from row 16 up to row 0.
    ASSERT_EQ(HandOvers().size(), 2u);
    HandOvers().clear();
    // The rows are 0, 4 and 4, as 3.75 + 0.5 and 3.5 + 0.5 both truncate to 4. The bottom row is
    // excluded and the clip starts at row 4, so no row is left.
    DrawFront(FrontKind::Linear, GetParam(),
              {MakeVertex(3.0f, 0.0f), MakeVertex(9.0f, 3.75f), MakeVertex(1.0f, 3.5f)}, &FrontRecordingSpan,
              &RecordingWalker);
    EXPECT_TRUE(HandOvers().empty());
}

TEST_P(FrontSetupTest, FiveVerticesDrawThreeTrianglesAroundVertexZero) {
    const std::vector<RasterVertex> fan = {MakeVertex(12.0f, 1.0f), MakeVertex(22.0f, 6.0f),
                                           MakeVertex(20.0f, 15.0f), MakeVertex(8.0f, 18.0f),
                                           MakeVertex(3.0f, 8.0f)};
    DrawFront(FrontKind::Linear, GetParam(), fan, &FrontRecordingSpan, &RecordingWalker);
    ASSERT_EQ(HandOvers().size(), 3u);
    // The rows of vertices 1 to 4. Triangle i takes entries i and i + 1, so neighbouring triangles
    // share a vertex: 6 and 15, then 15 and 18, then 18 and 8.
    const std::int32_t rows[] = {6, 15, 18, 8};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(HandOvers()[i].vertexRow[0], 1);
        EXPECT_EQ(HandOvers()[i].vertexRow[1], rows[i]);
        EXPECT_EQ(HandOvers()[i].vertexRow[2], rows[i + 1]);
    }
    // Every vertex was prepared once.
    EXPECT_EQ(gRasterState.Vertices[0].X, 12.5f);
    // Preparation adds 0.5 to X and Y once, however many triangles use the vertex. Vertex 0
    // belongs to all three, so adding it per triangle would have left its X at 13.5.
    EXPECT_EQ(gRasterState.Vertices[4].Y, 8.5f);
}

TEST_P(FrontSetupTest, MiddleAtClipBottomWalksTheUpperPartOnly) {
    SetRasterClip(0, 9, 0, 32);
    gSpanState.Edges[2].X = 777.0f; // the third edge must not be built
    DrawFront(FrontKind::Linear, GetParam(),
              {MakeVertex(4.0f, 1.0f), MakeVertex(14.0f, 9.0f), MakeVertex(2.0f, 17.0f)}, &FrontRecordingSpan,
              &RecordingWalker);
    // The vertex rows are 1, 9 and 17 and the clip ends at row 9, so the part below the middle
    // vertex has no visible row. No edge is pending, and the 777 planted above is still in place.
    ASSERT_EQ(HandOvers().size(), 1u);
    const SetupHandOver& h = HandOvers()[0];
    EXPECT_EQ(h.pending, nullptr);
    EXPECT_EQ(h.edges[2].X, 777.0f);
    EXPECT_EQ(h.partEnd, 9);
    EXPECT_EQ(h.edges[0].YEnd, 9) << "the long edge is cut at ClipBottom";
}

TEST_P(FrontSetupTest, MiddleAtClipTopGivesOnePartFromClipTop) {
    SetRasterClip(8, 24, 0, 32);
    DrawFront(FrontKind::Linear, GetParam(),
              {MakeVertex(4.0f, 1.0f), MakeVertex(14.0f, 7.75f), MakeVertex(2.0f, 17.0f)},
              &FrontRecordingSpan, &RecordingWalker);
    // The vertex rows are 1, 8 and 17 and the clip starts at row 8, so the part above the middle
    // vertex vanishes. Edges[1] then holds the edge from the middle vertex to the bottom one, and
    // both edges start at row 8 instead of at their own top vertices.
    ASSERT_EQ(HandOvers().size(), 1u);
    const SetupHandOver& h = HandOvers()[0];
    EXPECT_EQ(h.pending, nullptr);
    EXPECT_EQ(h.edges[0].YStart, 8);
    EXPECT_EQ(h.edges[1].YStart, 8);
    EXPECT_EQ(h.partEnd, 17);
    // The short edge (middle to bottom) is on the right here.
    EXPECT_EQ(h.right, &gSpanState.Edges[1]);
    // Walked for real: rows 8 .. 16.
    DrawFront(FrontKind::Linear, GetParam(),
              {MakeVertex(4.0f, 1.0f), MakeVertex(14.0f, 7.75f), MakeVertex(2.0f, 17.0f)},
              &FrontRecordingSpan);
    // This second draw used the pair's own walker, because the recording walker reaches no span.
    // The part ends at row 17, excluded, so 16 is the last row.
    EXPECT_EQ(RecordedRows().front(), 8);
    EXPECT_EQ(RecordedRows().back(), 16);
}

TEST_P(FrontSetupTest, EqualSlopesAtTheTopTakeTheFamilysOrder) {
    // Middle vertex on the long edge: no area. The Pentium II setups put the edge to the middle
    // vertex on the left, the MMX setups on the right; either way no span is drawn.
    DrawFront(FrontKind::Linear, GetParam(),
              {MakeVertex(2.0f, 1.0f), MakeVertex(6.0f, 5.0f), MakeVertex(10.0f, 9.0f)}, &FrontRecordingSpan,
              &RecordingWalker);
    ASSERT_EQ(HandOvers().size(), 1u);
    const SetupHandOver& h = HandOvers()[0];
    // Both slopes are 1: (6 - 2) / (5 - 1) and (10 - 2) / (9 - 1). The slopes cannot tell left
    // from right, so the tie rule of the family decides, and the edge's address shows the outcome.
    const RasterEdge* toMiddle = &gSpanState.Edges[1];
    if (GetParam() == FrontFamily::PentiumII) {
        EXPECT_EQ(h.left, toMiddle);
    } else {
        EXPECT_EQ(h.right, toMiddle);
    }
    // Drawn again with the real walker, since an empty span list after the recording walker would
    // prove nothing.
    DrawFront(FrontKind::Linear, GetParam(),
              {MakeVertex(2.0f, 1.0f), MakeVertex(6.0f, 5.0f), MakeVertex(10.0f, 9.0f)}, &FrontRecordingSpan);
    EXPECT_TRUE(FrontSpans().empty());
}

TEST_P(FrontSetupTest, EmptyRowsStillAdvanceTheRowAddresses) {
    // Clip columns 10 .. 31: the rows near the tip of the triangle are empty.
    SetRasterClip(0, 24, 10, 32);
    // The right end is 3.125 + 2 x row in the upper part. Rows 1, 2 and 3 end at columns 5, 7 and
    // 9, left of the clip's column 10, and row 4 ends at 11, so row 4 is the first to reach the
    // span.
    DrawFront(
        FrontKind::ZLinear, GetParam(),
        {MakeVertex(4.125f, 1.25f, 0.5f), MakeVertex(20.125f, 9.25f, 0.5f), MakeVertex(4.125f, 17.25f, 0.5f)},
        &FrontRecordingSpan);
    ASSERT_FALSE(FrontSpans().empty());
    EXPECT_GT(FrontSpans().front().row, 2);
    for (const FrontSpan& r : FrontSpans()) {
        // Both row numbers are derived from the addresses handed over. If the empty rows had not
        // advanced them, the first span would claim to be row 1 and its end of 11 would be held
        // against the 5 expected there.
        EXPECT_EQ(r.depthRow, r.row);
        // The right edge at the row's centre: x = 4.125 + 2 (row + 0.5 - 1.25); xe = trunc of x + 0.5.
        const double right =
            r.row < 9 ? 4.625 + 2.0 * (r.row + 0.5 - 1.25) : 20.625 - 2.0 * (r.row + 0.5 - 9.25);
        EXPECT_EQ(r.xe, static_cast<std::int32_t>(right)) << "row " << r.row;
        EXPECT_EQ(r.xs, 10);
    }
}

TEST_P(FrontSetupTest, FarVerticesWriteNothingOutsideTheClip) {
    // Far beyond what a 32-bit integer holds, so rows and columns cannot simply be converted and
    // clipped afterwards.
    const float far = 1e12f;
    const std::vector<std::vector<RasterVertex>> polygons = {
        {MakeVertex(-far, -far), MakeVertex(far, 5.0f), MakeVertex(3.0f, far)},
        {MakeVertex(far, 3.0f), MakeVertex(far, 20.0f), MakeVertex(-far, 12.0f)},
        {MakeVertex(12.0f, -far), MakeVertex(far, far), MakeVertex(-far, far), MakeVertex(kNaN, 4.0f)},
        {MakeVertex(2.0f, 3.0f), MakeVertex(kNaN, kNaN), MakeVertex(20.0f, 18.0f)},
        {MakeVertex(5.0f, 2.0f), MakeVertex(far, 2.5f), MakeVertex(-far, 21.0f)},
    };
    for (const bool narrowClip : {false, true}) {
        for (std::size_t i = 0; i < polygons.size(); ++i) {
            SCOPED_TRACE(i);
            // Cleared once per polygon and not per kind, so stray pixels of either kind show up.
            // WritingSpan stores a nonzero value, which makes any write visible against 0.
            m_target.FillPixels(0);
            if (narrowClip)
                SetRasterClip(4, 18, 6, 25);
            else
                SetRasterClip(0, 24, 0, 32);
            for (const FrontKind kind : {FrontKind::LinearGouraud, FrontKind::ZPerspective}) {
                DrawFront(kind, GetParam(), polygons[i], &WritingSpan);
                EXPECT_TRUE(m_target.CanariesIntact());
                for (std::int32_t y = 0; y < 24; ++y) {
                    for (std::int32_t x = 0; x < 32; ++x) {
                        // With the full clip every pixel of the target counts as inside, so in
                        // that round the canary check alone looks for stray writes.
                        const bool inClip = !narrowClip || (y >= 4 && y < 18 && x >= 6 && x < 25);
                        if (!inClip) {
                            EXPECT_EQ(m_target.Get(x, y), 0u) << x << "," << y;
                        }
                    }
                }
            }
        }
    }
}

// A vertex off the plane leaves the whole polygon undrawn, as the portable rows leave it: not one
// span, not one pixel, even where the other triangles of the fan are whole.
TEST_P(FrontSetupTest, NonFiniteVerticesDrawNothing) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::vector<RasterVertex>> polygons = {
        {MakeVertex(kNaN, 2.0f), MakeVertex(28.0f, 4.0f), MakeVertex(6.0f, 20.0f)},
        {MakeVertex(3.0f, 2.0f), MakeVertex(28.0f, kNaN), MakeVertex(6.0f, 20.0f)},
        {MakeVertex(inf, 2.0f), MakeVertex(28.0f, 4.0f), MakeVertex(6.0f, 20.0f)},
        {MakeVertex(3.0f, -inf), MakeVertex(28.0f, 4.0f), MakeVertex(6.0f, 20.0f)},
        {MakeVertex(3.0f, 2.0f), MakeVertex(-inf, inf), MakeVertex(6.0f, 20.0f)},
        // A quad whose first triangle is whole and whose last vertex is not.
        {MakeVertex(3.0f, 2.0f), MakeVertex(28.0f, 4.0f), MakeVertex(20.0f, 20.0f), MakeVertex(kNaN, 12.0f)},
    };
    // Each polygon is drawn twice per kind, once to count span calls and once to look for pixels.
    // The list is emptied first because draws append to it.
    for (std::size_t i = 0; i < polygons.size(); ++i) {
        SCOPED_TRACE(i);
        for (const FrontKind kind : {FrontKind::Linear, FrontKind::LinearGouraud, FrontKind::ZPerspective,
                                     FrontKind::ZPerspectiveGouraud, FrontKind::ZOnly}) {
            SCOPED_TRACE(static_cast<int>(kind));
            m_target.FillPixels(0);
            FrontSpans().clear();
            DrawFront(kind, GetParam(), polygons[i], &FrontRecordingSpan);
            EXPECT_TRUE(FrontSpans().empty());
            DrawFront(kind, GetParam(), polygons[i], &WritingSpan);
            for (std::int32_t y = 0; y < 24; ++y)
                for (std::int32_t x = 0; x < 32; ++x)
                    ASSERT_EQ(m_target.Get(x, y), 0u) << x << "," << y;
        }
    }
    // The same polygon with every vertex on the plane draws.
    FrontSpans().clear();
    // Without a polygon that does draw, a front end that rejected everything would pass the checks
    // above.
    DrawFront(
        FrontKind::Linear, GetParam(),
        {MakeVertex(3.0f, 2.0f), MakeVertex(28.0f, 4.0f), MakeVertex(20.0f, 20.0f), MakeVertex(2.0f, 12.0f)},
        &FrontRecordingSpan);
    EXPECT_FALSE(FrontSpans().empty());
}

TEST_P(FrontSetupTest, FarRightEndsAreClampedNotDropped) {
    // The right edge runs out beyond 2^31 columns: every row still reaches the clip's right end.
    DrawFront(FrontKind::LinearGouraud, GetParam(),
              {MakeVertex(5.0f, 2.0f), MakeVertex(1e12f, 10.0f), MakeVertex(5.0f, 18.0f)},
              &FrontRecordingSpan);
    // Rows 2 to 17. The edge moves 1.25e11 columns per row, so even half a row from its end
    // vertices it is at 6.25e10, beyond 2^31. An x86 conversion to a 32-bit integer answers such a
    // value with 0x80000000, which is negative and would make the row look empty, so the end has
    // to be clamped.
    ASSERT_EQ(FrontSpans().size(), 16u);
    for (std::size_t i = 0; i < FrontSpans().size(); ++i) {
        EXPECT_EQ(FrontSpans()[i].row, static_cast<std::int64_t>(2 + i));
        EXPECT_EQ(FrontSpans()[i].xs, 5);
        EXPECT_EQ(FrontSpans()[i].xe, 32);
    }
}

// ---------------------------------------------------------------------------------------------
// Walker outputs.

TEST_P(FrontSetupTest, NegativeIntensityStepPacksTwosComplementWords) {
    // Long edge on the left (x = 4.625), short edges to the right (slopes +2, -2): 1/(2 - 0) = 0.5.
    // Intensity 1, 0, 1: the right edge's step is -32767 / 4, the gradient -4095.875.
    DrawFront(FrontKind::LinearGouraud, GetParam(),
              {MakeVertex(4.125f, 1.25f, 1.0f, 0.0f, 0.0f, 1.0f),
               MakeVertex(12.125f, 5.25f, 1.0f, 0.0f, 0.0f, 0.0f),
               MakeVertex(4.125f, 9.25f, 1.0f, 0.0f, 0.0f, 1.0f)},
              &FrontRecordingSpan);
    ASSERT_FALSE(FrontSpans().empty());
    const FrontSpan& r = FrontSpans().front();
    EXPECT_EQ(r.intensityStepX, -4095.875f);
    EXPECT_EQ(r.intensityStep, 0xF001); // -4095 in the low 16 bits, zero-extended
    // The step is truncated before it is doubled. Doubling first would give -8191.75, truncated to
    // -8191 or 0xE001, and the two-pixel step would no longer be two single steps.
    for (const std::int16_t word : r.intensityStep2) {
        EXPECT_EQ(static_cast<std::uint16_t>(word), 0xE002u); // 2 x -4095 mod 2^16
    }
    // In 16 bits 0xF001 + 0xF001 is 0x1E002, which keeps 0xE002.
    EXPECT_EQ(static_cast<std::int16_t>(r.intensityStep + r.intensityStep), r.intensityStep2[0]);
}

TEST_P(FrontSetupTest, IntensityIsClampedToZeroToOneBeforeScaling) {
    DrawFront(FrontKind::PerspectiveGouraud, GetParam(),
              {MakeVertex(4.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.5f),
               MakeVertex(12.0f, 5.0f, 1.0f, 0.0f, 0.0f, -7.0f),
               MakeVertex(4.0f, 9.0f, 1.0f, 0.0f, 0.0f, 0.5f), MakeVertex(2.0f, 7.0f, 1.0f, 0.0f, 0.0f, kNaN),
               MakeVertex(2.0f, 3.0f, 1.0f, 0.0f, 0.0f, -kNaN)},
              &FrontRecordingSpan);
    // Setup works on the vertices in place, so the clamped and scaled intensities can be read from
    // the state after the draw: 1.5 becomes 1 and then 32767, and 0.5 becomes 16383.5.
    EXPECT_EQ(gRasterState.Vertices[0].Color2, 32767.0f);
    EXPECT_EQ(gRasterState.Vertices[1].Color2, 0.0f);
    EXPECT_EQ(gRasterState.Vertices[2].Color2, 16383.5f);
    EXPECT_EQ(gRasterState.Vertices[3].Color2, 0.0f) << "NaN counts as 0";
    // Both signs of NaN are tried. Every ordered comparison with NaN is false, so a plain pair of
    // limit tests would let it through.
    EXPECT_EQ(gRasterState.Vertices[4].Color2, 0.0f);
}

TEST_P(FrontSetupTest, DepthStepBeyondTheIntegerRangeIs0x80000000) {
    // InvZ 0 on the long edge, rising by 8 to the middle vertex: gradient 1, x 2^31 = 2^31.
    DrawFront(
        FrontKind::ZPerspective, GetParam(),
        {MakeVertex(4.125f, 1.25f, 0.0f), MakeVertex(12.125f, 5.25f, 8.0f), MakeVertex(4.125f, 9.25f, 0.0f)},
        &FrontRecordingSpan);
    // The right edge gains 8 / 4 = 2 per row and the slopes differ by 2, which makes the gradient
    // 1. Scaled, it is 2147483648, one more than the largest 32-bit signed integer.
    ASSERT_FALSE(FrontSpans().empty());
    EXPECT_EQ(FrontSpans().front().zStepX, 1.0f);
    EXPECT_EQ(static_cast<std::uint32_t>(FrontSpans().front().zStep), 0x80000000u);
    // Linear Z: InvZ times 2^31 through the exponent; the step is the gradient itself.
    FrontSpans().clear();
    DrawFront(
        FrontKind::ZLinear, GetParam(),
        {MakeVertex(4.125f, 1.25f, 0.5f), MakeVertex(12.125f, 5.25f, 1.0f), MakeVertex(4.125f, 9.25f, 0.5f)},
        &FrontRecordingSpan);
    EXPECT_EQ(gRasterState.Vertices[0].InvZ, 1073741824.0f);
    EXPECT_EQ(gRasterState.Vertices[1].InvZ, 2147483648.0f);
    ASSERT_FALSE(FrontSpans().empty());
    EXPECT_EQ(FrontSpans().front().zStep, 134217728); // 2^30 over 4 rows, times 1/2
    // The 16-bit halves change places: 134217728 is 0x08000000, and its halves 0x0800 and 0x0000
    // swapped give 0x00000800. The value is checked for the MMX family alone.
    if (GetParam() == FrontFamily::Mmx) {
        EXPECT_EQ(static_cast<std::uint32_t>(FrontSpans().front().zStepSwapped), 0x00000800u);
    }
    // A depth of 0 becomes 2^-96, which converts to Z 0.
    DrawFront(FrontKind::ZOnly, GetParam(),
              {MakeVertex(4.0f, 1.0f, 0.0f), MakeVertex(12.0f, 5.0f, 0.0f), MakeVertex(4.0f, 9.0f, 0.0f)},
              &FrontRecordingSpan);
    // Scaling by 2^31 through the exponent adds 31 to the exponent field. For 0.5 that gives 2^30,
    // but zero has the field 0 and ends up as 2^(31 - 127) = 2^-96.
    EXPECT_EQ(gRasterState.Vertices[0].InvZ, std::ldexp(1.0f, -96));
    EXPECT_EQ(FloatToInt32(gRasterState.Vertices[0].InvZ), 0);
}

TEST_P(FrontSetupTest, EqualEdgeSlopesGiveZeroGradients) {
    // A sliver whose edges share one slope: no infinite or NaN gradient reaches the state.
    gRasterState.UStepX = 5.0f;
    DrawFront(FrontKind::ZPerspectiveGouraud, GetParam(),
              {MakeVertex(2.0f, 1.0f, 0.5f, 1.0f, 1.0f, 1.0f),
               MakeVertex(6.0f, 5.0f, 0.25f, 0.0f, 0.5f, 0.0f),
               MakeVertex(10.0f, 9.0f, 0.5f, 0.5f, 0.0f, 0.5f)},
              &FrontRecordingSpan, nullptr);
    // UStepX was set to 5 before the draw, so 0 here shows that the setup wrote it. Both edges
    // have slope 1, and dividing by their difference of 0 would have given infinity or NaN.
    EXPECT_EQ(gRasterState.UStepX, 0.0f);
    EXPECT_EQ(gRasterState.ZStepX, 0.0f);
    EXPECT_EQ(gRasterState.IntensityStepX, 0.0f);
    EXPECT_EQ(gSpanState.ZStep, 0);
}

// ---------------------------------------------------------------------------------------------
// The two families against each other and against the portable walker.

// Triangles on a 1/8 grid whose edge heights and slope differences are powers of two, so that
// every value is exact and the three walkers must agree to the bit. Attributes: InvZ, U, V, Color2.
std::vector<std::vector<RasterVertex>> ExactTriangles() {
    // In the first triangle the heights are 4, 4 and 8 and the slopes 2 and 0; in the flat ones
    // the height is 8 and the slopes are 1 and -1. New triangles must keep to this: a height of 3
    // brings in 1/3, which has no exact float, and walkers that compute in a different order could
    // then differ in the last bit.
    return {
        // Long edge on the left, middle vertex to the right.
        {MakeVertex(4.125f, 1.25f, 0.5f, 0.125f, 0.25f, 1.0f),
         MakeVertex(12.125f, 5.25f, 0.75f, 0.625f, 0.5f, 0.25f),
         MakeVertex(4.125f, 9.25f, 0.25f, 0.375f, 1.0f, 0.5f)},
        // Long edge on the right.
        {MakeVertex(20.375f, 2.5f, 0.25f, 0.5f, 0.125f, 0.5f),
         MakeVertex(12.375f, 6.5f, 0.5f, 0.25f, 0.75f, 1.0f),
         MakeVertex(20.375f, 10.5f, 0.75f, 1.0f, 0.5f, 0.0f)},
        // Flat top and flat bottom.
        {MakeVertex(3.25f, 4.75f, 0.5f, 0.0f, 0.5f, 0.25f),
         MakeVertex(19.25f, 4.75f, 0.25f, 1.0f, 0.25f, 0.75f),
         MakeVertex(11.25f, 12.75f, 0.75f, 0.5f, 1.0f, 1.0f)},
        {MakeVertex(11.5f, 3.125f, 1.0f, 0.5f, 0.0f, 0.5f), MakeVertex(3.5f, 11.125f, 0.5f, 0.0f, 1.0f, 0.0f),
         MakeVertex(19.5f, 11.125f, 0.25f, 1.0f, 1.0f, 1.0f)},
    };
}

// Compares a field only where the kind's traits say it is in use. Values must be equal to the bit,
// with no tolerance, which holds for exact triangles. The depth row and the packed steps are left
// to the caller, because the portable record does not supply them.
void ExpectSameHandOver(const FrontSpan& a, const FrontSpan& b, FrontKind kind) {
    const FrontTraits t = TraitsOf(kind);
    EXPECT_EQ(a.row, b.row);
    EXPECT_EQ(a.xs, b.xs);
    EXPECT_EQ(a.xe, b.xe);
    EXPECT_EQ(a.edge.X, b.edge.X);
    if (t.InvZ) {
        EXPECT_EQ(a.edge.InvZ, b.edge.InvZ);
        EXPECT_EQ(a.zStepX, b.zStepX);
    }
    if (t.Texture) {
        EXPECT_EQ(a.edge.U, b.edge.U);
        EXPECT_EQ(a.edge.V, b.edge.V);
        EXPECT_EQ(a.uStepX, b.uStepX);
        EXPECT_EQ(a.vStepX, b.vStepX);
    }
    if (t.Perspective) {
        EXPECT_EQ(a.uStepX32, b.uStepX32);
        EXPECT_EQ(a.vStepX32, b.vStepX32);
        EXPECT_EQ(a.zStepX32, b.zStepX32);
    }
    if (t.Gouraud) {
        EXPECT_EQ(a.edge.Color2, b.edge.Color2);
        EXPECT_EQ(a.intensityStepX, b.intensityStepX);
    }
}

TEST_F(FrontEndTest, MmxAndPentiumIIWalkersMatchEachOtherAndThePortableWalker) {
    for (const bool clipped : {false, true}) {
        for (const FrontKind kind : kAllKinds) {
            const FrontTraits t = TraitsOf(kind);
            const std::vector<std::vector<RasterVertex>> triangles = ExactTriangles();
            for (std::size_t i = 0; i < triangles.size(); ++i) {
                SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind) << " triangle " << i
                                                << (clipped ? " clipped" : ""));
                if (clipped)
                    SetRasterClip(5, 11, 6, 17);
                else
                    SetRasterClip(0, 24, 0, 32);
                FrontSpans().clear();
                DrawFront(kind, FrontFamily::PentiumII, triangles[i], &FrontRecordingSpan);
                // Copied out, because the list is cleared and filled again by the other family's
                // draw.
                const std::vector<FrontSpan> pii = FrontSpans();
                FrontSpans().clear();
                DrawFront(kind, FrontFamily::Mmx, triangles[i], &FrontRecordingSpan);
                const std::vector<FrontSpan> mmx = FrontSpans();
                ASSERT_FALSE(pii.empty());
                // An assertion and not an expectation, since the loop below indexes both lists
                // with one counter.
                ASSERT_EQ(pii.size(), mmx.size());
                for (std::size_t k = 0; k < pii.size(); ++k) {
                    ExpectSameHandOver(pii[k], mmx[k], kind);
                    EXPECT_EQ(pii[k].depthRow, mmx[k].depthRow);
                    EXPECT_EQ(0, std::memcmp(pii[k].uvStep, mmx[k].uvStep, sizeof pii[k].uvStep));
                    EXPECT_EQ(0, std::memcmp(pii[k].uStep2, mmx[k].uStep2, sizeof pii[k].uStep2));
                    EXPECT_EQ(0, std::memcmp(pii[k].vStep2, mmx[k].vStep2, sizeof pii[k].vStep2));
                    EXPECT_EQ(0, std::memcmp(pii[k].intensityStep2, mmx[k].intensityStep2,
                                             sizeof pii[k].intensityStep2));
                    EXPECT_EQ(pii[k].intensityStep, mmx[k].intensityStep);
                    EXPECT_EQ(pii[k].zStep, mmx[k].zStep);
                }

                // The portable walker under the same guard hands over the same rows and values.
                RecordedSpans().clear();
                {
                    // The portable path is run under the guard here because it must round as the
                    // front-end setups do for the results to agree to the bit. The block ends the
                    // guard straight after the draw.
                    const CRoundTowardZero guard;
                    DrawPortable(ModeOf(kind), triangles[i], &RecordingSpan);
                }
                const std::vector<RecordedSpan>& portable = RecordedSpans();
                ASSERT_EQ(portable.size(), pii.size());
                for (std::size_t k = 0; k < pii.size(); ++k) {
                    // Starts as a copy so that the comparison function can be reused. The row, the
                    // ends and the edge then come from the portable record, and these are what the
                    // loop compares.
                    FrontSpan p = pii[k];
                    p.row = portable[k].row;
                    p.xs = portable[k].x0;
                    p.xe = portable[k].x1;
                    p.edge = portable[k].edge;
                    ExpectSameHandOver(pii[k], p, kind);
                }
                // The packed steps against the portable fixed-point steps (same triangle, so the
                // state still holds the portable walker's values).
                const RasterState& rs = gRasterState;
                if (t.Linear) {
                    // Element 0 carries U and element 1 V, while uStep2 and vStep2 hold the steps
                    // for two pixels, twice the portable fixed-point value.
                    EXPECT_EQ(pii.back().uvStep[0], rs.UStepXFixed);
                    EXPECT_EQ(pii.back().uvStep[1], rs.VStepXFixed);
                    EXPECT_EQ(pii.back().uStep2[0], 2 * rs.UStepXFixed);
                    EXPECT_EQ(pii.back().vStep2[1], 2 * rs.VStepXFixed);
                }
                if (t.Gouraud) {
                    // The front end keeps the step as a zero-extended 16-bit word, so the portable
                    // value is cut to its low half first: -4095 becomes 0xF001.
                    EXPECT_EQ(pii.back().intensityStep, rs.IntensityStepXFixed & 0xFFFF);
                }
                if (t.Depth) {
                    EXPECT_EQ(static_cast<std::uint32_t>(pii.back().zStep), rs.ZStepXFixed);
                }
            }
        }
    }
}

TEST_F(FrontEndTest, CoverageIsTheReferenceWithSharedEdgesOnce) {
    // A convex polygon cut into a fan, and a clip inside the target.
    const std::vector<RefPoint> polygon = {{13.125, 0.75}, {27.5, 5.25},    {29.25, 15.5},
                                           {18.0, 22.875}, {4.375, 18.125}, {1.75, 6.5}};
    struct Clip {
        std::int32_t top, bottom, left, right;
    };
    for (const Clip clip : {Clip{0, 24, 0, 32}, Clip{3, 20, 5, 26}}) {
        for (const FrontFamily family : {FrontFamily::PentiumII, FrontFamily::Mmx}) {
            SetRasterClip(clip.top, clip.bottom, clip.left, clip.right);
            RecordedSpans().clear();
            std::vector<RasterVertex> vertices;
            for (const RefPoint& p : polygon)
                vertices.push_back(MakeVertex(static_cast<float>(p.x), static_cast<float>(p.y), 0.5f));
            // Must be zero before each draw, since the span below adds to the pixels instead of
            // setting them.
            m_target.FillPixels(0);
            // Count hits through a writing span: each pixel's value counts its writes.
            DrawFront(FrontKind::ZLinearGouraud, family, vertices, [] {
                const SpanState& s = gSpanState;
                auto* row = reinterpret_cast<std::uint16_t*>(s.PixelRow);
                for (std::int32_t x = s.FirstX; x < s.EndX; ++x)
                    ++row[x];
            });
            EXPECT_TRUE(m_target.CanariesIntact());
            // Given the same clip as the draw, so the two can be compared pixel by pixel.
            const ReferenceCoverage reference =
                ReferenceFanCoverage(polygon, 32, 24, clip.top, clip.bottom, clip.left, clip.right);
            int compared = 0;
            for (std::int32_t y = 0; y < 24; ++y) {
                for (std::int32_t x = 0; x < 32; ++x) {
                    const bool inClip = y >= clip.top && y < clip.bottom && x >= clip.left && x < clip.right;
                    if (!inClip) {
                        EXPECT_EQ(m_target.Get(x, y), 0u) << "outside the clip at " << x << "," << y;
                        continue;
                    }
                    // Triangles of the fan share edges, and a pixel on such an edge belongs to one
                    // of them. A count of 2 means that both drew it. This holds for the pixels
                    // skipped below as well.
                    EXPECT_LE(m_target.Get(x, y), 1u) << "written twice at " << x << "," << y;
                    if (reference.Near(x, y))
                        continue;
                    ++compared;
                    EXPECT_EQ(static_cast<int>(m_target.Get(x, y)), reference.At(x, y)) << x << "," << y;
                }
            }
            // Keeps the skipped pixels from hollowing out the test. The full clip has 24 x 32 =
            // 768 pixels and needs more than 691 compared; the smaller has 17 x 21 = 357 and needs
            // more than 321.
            EXPECT_GT(compared, (clip.bottom - clip.top) * (clip.right - clip.left) * 9 / 10);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The table, the checked entry and the setters.

TEST(FrontEndTableTest, EveryMmxAndPentiumIIRowHasThePairOfItsMode) {
    // Indexed by the numeric value of FrontKind, so the expected counts further down rely on the
    // order of that enumeration.
    int mmxPerKind[10] = {};
    int rows = 0;
    for (const PolyRendererRecord& row : PolyRendererTable) {
        const std::uint32_t target = row.Target;
        const bool mmx = target == 0x0604;
        const bool pii =
            target == 0x0628 || target == 0x0828 || target == 0x1028 || target == 0x2008 || target == 0x2020;
        if (!mmx && !pii)
            continue;
        SCOPED_TRACE(row.Name);
        ++rows;
        const FrontKind kind = FrontKindOfMode(row.Mode);
        const FrontPair pair = FrontPairOf(kind, mmx ? FrontFamily::Mmx : FrontFamily::PentiumII);
        EXPECT_EQ(row.Setup, pair.Setup);
        // A pair may come without a walker; the table's own walker is then not compared.
        if (pair.Walker != nullptr) {
            EXPECT_EQ(row.EdgeWalker, pair.Walker);
        }
        if (mmx)
            ++mmxPerKind[static_cast<int>(kind)];
    }
    // 105 rows for the MMX target and 140 for the five Pentium II targets. The counts per kind
    // below add up to the same 105, so a new table row means changing both.
    EXPECT_EQ(rows, 105 + 140);
    // Rows per MMX pair: Linear 16, LinearGouraud 10, Perspective 16, PerspectiveGouraud 10, the
    // same with Zi32, and the Z-only row.
    const int expected[9] = {16, 10, 16, 10, 16, 10, 16, 10, 1};
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(mmxPerKind[k], expected[k]) << "kind " << k;
    }

    // The loop above takes its expected routines from the kind and pair lookups. These rows name
    // the routines outright, so a mistake in the lookups cannot hide itself.
    EXPECT_EQ(Row(0x0604, "Zi32Texture16FastPerspectiveVarTransparencyOpacitGoudm156MX")->Setup,
              SetupZi32FastPerspectiveGouraudmonoMX);
    EXPECT_EQ(Row(0x0604, "Zi32b15AsmMMX3")->EdgeWalker, EdgeZi32b15MX);
    // The target decides the family and not the name: this row has MMX in its name but the Pentium
    // II setup.
    EXPECT_EQ(Row(0x0628, "Zi32b32AsmMMX3")->Setup, SetupPIIZOnly);
    EXPECT_EQ(Row(0x0828, "Texture32LinearOpacityGouraudmono24AsmPII")->Setup, SetupPIILinearGouraud);
    EXPECT_EQ(Row(0x1028, "Zi32Texture32FastPerspective32AsmPII")->EdgeWalker, EdgePIIZPerspective);
    EXPECT_EQ(Row(0x0628, "Texture8LinearAddTransparencyGouraudmono1516II")->Setup, SetupPIILinearGouraud);
    EXPECT_EQ(Row(0x2020, "ShadowFlatP!!!")->Setup, SetupPIIShadow);
    EXPECT_EQ(Row(0x2008, "ShadowFlatPII")->Setup, SetupPIIShadow);
}

TEST_F(FrontEndTest, ShadowSetupHandsOverEdgesOfXAndBothRows) {
    // No span is needed, because the recording walker does not call one.
    DrawFront(FrontKind::Shadow, FrontFamily::PentiumII,
              {MakeVertex(4.0f, 2.0f, 0.5f, 0.5f, 0.5f), MakeVertex(14.0f, 6.0f, 0.5f, 0.5f, 0.5f),
               MakeVertex(2.0f, 12.0f, 0.5f, 0.5f, 0.5f)},
              nullptr, &RecordingWalker);
    ASSERT_EQ(HandOvers().size(), 1u);
    const SetupHandOver& h = HandOvers()[0];
    EXPECT_EQ(h.left->YStart, 2);
    EXPECT_EQ(h.edges[0].InvZ, 0.0f) << "no attribute but X";
    EXPECT_EQ(h.edges[0].U, 0.0f);
    EXPECT_EQ(gRasterState.Vertices[0].U, 0.5f) << "no vertex preparation but X and Y";
    EXPECT_EQ(RowOfAddress(gSpanState.PixelRow, gRasterState.ColorBase, gRasterState.ColorPitch), 2);
    EXPECT_EQ(RowOfAddress(gSpanState.DepthRow, gRasterState.ZBase, gRasterState.ZPitch), 2);
}

TEST_F(FrontEndTest, CheckedEntryRefusesPerspectiveRowsWiderThanTheBlockEnds) {
    CRasterTestImage wide(4097, 4, PixelFormatId::R5G6B5, 0);
    CRasterTestImage texture(8, 8, PixelFormatId::R5G6B5, 0);
    BindRasterTarget(wide);
    ASSERT_TRUE(SetRasterTexture(texture));
    // The triangle spans 4000 columns, fewer than 4096, so what gets it refused below is the width
    // of the clip and not that of the triangle.
    const std::vector<RasterVertex> three = {MakeVertex(0.0f, 0.0f), MakeVertex(4000.0f, 1.0f),
                                             MakeVertex(10.0f, 3.0f)};
    const PolyRendererRecord* perspective = Row(0x0604, "Texture16FastPerspective1516MX");
    const PolyRendererRecord* perspectivePii = Row(0x0628, "Texture16FastPerspective1516II");
    const PolyRendererRecord* linear = Row(0x0604, "Texture16Linear1516MX");
    ASSERT_NE(perspective, nullptr);
    ASSERT_NE(perspectivePii, nullptr);
    ASSERT_NE(linear, nullptr);
    EXPECT_FALSE(CPolyRenderer::DrawPolygon(perspective, three));
    EXPECT_FALSE(CPolyRenderer::DrawPolygon(perspectivePii, three));
    // The same polygon at the full 4097 columns is accepted here, so the limit belongs to the
    // perspective rows.
    EXPECT_TRUE(CPolyRenderer::DrawPolygon(linear, three));
    SetRasterClip(0, 4, 1, 4097); // 4096 columns fit
    EXPECT_TRUE(CPolyRenderer::DrawPolygon(perspective, three));
    EXPECT_TRUE(CPolyRenderer::DrawPolygon(perspectivePii, three));
}

TEST(FrontEndSettersTest, LayoutAndWeightSettersStoreTheSpanWords) {
    // Each fill word is the bitwise complement of the mask beside it, for example 0x7C1F and
    // 0x83E0. The two words of a pair alternate across the four stored ones, hence the i % 2
    // below.
    const struct {
        RasterPixelLayout layout;
        std::uint16_t masks[2];
        std::uint16_t fill[2];
    } cases[] = {
        {RasterPixelLayout::Rgb565, {0xF81F, 0x07E0}, {0x07E0, 0xF81F}},
        {RasterPixelLayout::Rgb555, {0x7C1F, 0x03E0}, {0x83E0, 0xFC1F}},
        {RasterPixelLayout::Rgb888, {0x00FF, 0x00FF}, {0xFF00, 0xFF00}},
    };
    for (const auto& c : cases) {
        SetRasterPixelLayout(c.layout);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(gRasterState.ChannelMasks[i], c.masks[i % 2]);
            EXPECT_EQ(gRasterState.ChannelFill[i], c.fill[i % 2]);
        }
    }
    // Rgb888 comes last in the list, so its red mask is the one still stored.
    EXPECT_EQ(gRasterState.RedMask, 0xFF0000u);
    ASSERT_TRUE(SetRasterVarFactors(32, 16, 8));
    // The words alternate: the second argument, 16, goes to the odd green words, while the third,
    // 8, and the first, 32, take turns in the red and blue ones.
    const std::uint16_t green[4] = {0, 16, 0, 16};
    const std::uint16_t redBlue[4] = {8, 32, 8, 32};
    EXPECT_EQ(0, std::memcmp(gRasterState.VarFactorsGreen, green, sizeof green));
    EXPECT_EQ(0, std::memcmp(gRasterState.VarFactorsRedBlue, redBlue, sizeof redBlue));
    EXPECT_FALSE(SetRasterVarFactors(16384, 0, 0));
    // A refused call must leave the factors of the last accepted one in place.
    EXPECT_EQ(0, std::memcmp(gRasterState.VarFactorsRedBlue, redBlue, sizeof redBlue));
    // This test has no fixture to clean up after it, so it restores the global state itself.
    ResetRasterState();
}

} // namespace
