/*
 * Tests how polygons travel through CPolyRenderer: vertices are copied into the global
 * gRasterState, setup adjusts them and computes gradients, the edge walker emits one span per row,
 * and the span routine writes pixels. Some tests call DrawPortable with RecordingSpan and compare
 * the recorded spans with a reference or a plane equation. Others call DrawPolygon with a row of
 * PolyRendererTable and read back the target or Z image. State, span record and edge counter are
 * all shared globals, so a test must reset or clear them before it relies on them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "host/FloatToInt.h"
#include "raster/core/PolyRenderer.h"
#include "raster/core/RasterSetters.h"
#include "raster/core/RasterTexture8.h"
#include "raster/portable/PortableSpans.h"
#include "raster/testing/RasterTestSupport.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Scans the table in order and compares names by content, returning null when nothing matches.
// DrawPolygon refuses a null row, so a misspelt name passed straight on shows up as a refused draw
// rather than a crash.
const PolyRendererRecord* Row(const char* name) {
    for (const PolyRendererRecord& row : PolyRendererTable) {
        if (std::string(row.Name) == name)
            return &row;
    }
    return nullptr;
}

// The raster state outlives each test, so it is reset on both sides. TearDown runs before m_target
// is destroyed, which keeps the global state from pointing at a dead image when the next test
// starts.
class PolyRendererTest : public testing::Test {
protected:
    void SetUp() override {
        ResetRasterState();
        BindRasterTarget(m_target);
    }
    void TearDown() override { ResetRasterState(); }

    CRasterTestImage m_target{24, 20, PixelFormatId::R5G6B5};
};

// EdgeRoutine is a plain function pointer and can carry no context, so the count has to live in a
// global. A test that reads it must set it to zero first.
int g_edgeCalls = 0;
void CountingEdgeRoutine() {
    ++g_edgeCalls;
}

// The fraction is dropped towards zero before the low 32 bits are taken: -1.9 becomes -1, which is
// 0xFFFFFFFF, where rounding down would have given 0xFFFFFFFE. Values beyond the signed 64-bit
// range, infinities and NaN must give 0, as converting them directly is undefined in C++.
TEST(TruncLow32Test, KeepsTheLowHalfOfTheTruncatedValue) {
    const struct {
        double value;
        std::uint32_t expected;
    } cases[] = {
        {1.9, 1},
        {-1.9, 0xFFFFFFFF},
        {2147483648.0, 0x80000000},
        {4294967301.0, 5},           // 2^32 + 5 wraps
        {-4294967296.0, 0},          // -2^32
        {-9223372036854775808.0, 0}, // -2^63, the lowest value that fits
        {9223372036854775808.0, 0},  // 2^63 does not fit
        {1e30, 0},
        {std::numeric_limits<double>::infinity(), 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TruncLow32(c.value), c.expected) << c.value;
}

TEST_F(PolyRendererTest, VerticesAreAdjustedOnceByTheMode) {
    gRasterState.TexScaleU = 256.0f;
    gRasterState.TexScaleV = 128.0f;
    // Both vertices are filled by position: X, Y, InvZ, U, V, then Color0 to Color3. In every case
    // X and Y gain 0.5, so the pixel centre x + 0.5 ends up on the whole number x + 1.
    struct Case {
        std::uint32_t mode;
        RasterVertex in;
        RasterVertex out;
    };
    // 2 to the power 31, the factor between InvZ and Z units. With the scales above, U 0.5 becomes
    // 0.5 * 256 = 128 and V 0.25 becomes 0.25 * 128 = 32; in the perspective case they are also
    // multiplied by InvZ 0.5, giving 64 and 16.
    const float s31 = 2147483648.0f;
    const Case cases[] = {
        // Linear: InvZ in Z units, texture coordinates scaled.
        {0x1, {1, 2, 0.25f, 0.5f, 0.25f, 2, 3, 4, 5}, {1.5f, 2.5f, 0.25f * s31, 128, 32, 2, 3, 4, 5}},
        // The perspective pair: U and V times InvZ, InvZ left alone.
        {0x20000A, {1, 2, 0.5f, 0.5f, 0.25f, 0, 0, 0, 0}, {1.5f, 2.5f, 0.5f, 64, 16, 0, 0, 0, 0}},
        // FastPerspective without the InvZ bit is linear.
        {0x200008, {1, 2, 0.5f, 0.5f, 0.25f, 0, 0, 0, 0}, {1.5f, 2.5f, 0.5f * s31, 128, 32, 0, 0, 0, 0}},
        // Mono Gouraud: Color2 into 0..1, then all four colours times 32767.
        {0x100000,
         {0, 0, 1, 0, 0, 2, -1, 1.5f, 0.5f},
         {0.5f, 0.5f, s31, 0, 0, 65534, -32767, 32767, 16383.5f}},
        {0x100000, {0, 0, 1, 0, 0, 0, 0, -0.5f, 0}, {0.5f, 0.5f, s31, 0, 0, 0, 0, 0, 0}},
        {0x100000, {0, 0, 1, 0, 0, 0, 0, kNaN, 0}, {0.5f, 0.5f, s31, 0, 0, 0, 0, 0, 0}},
        {0x100000, {0, 0, 1, 0, 0, 0, 0, 0.25f, 0}, {0.5f, 0.5f, s31, 0, 0, 0, 0, 8191.75f, 0}},
        // RGB Gouraud: each colour into 0..1, not scaled.
        {0x80000, {0, 0, 1, 0, 0, 2, -1, kNaN, 0.5f}, {0.5f, 0.5f, s31, 0, 0, 1, 0, 0, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mode);
        // Three copies: vertices 0 and 1 take the vector path, vertex 2 the plain one.
        const RasterVertex polygon[] = {c.in, c.in, c.in};
        // Only the vertex buffer is examined afterwards, so no span routine is supplied. The three
        // equal vertices enclose no area.
        DrawPortable(c.mode, polygon, nullptr);
        for (int i = 0; i < 3; ++i) {
            const RasterVertex& v = gRasterState.Vertices[i];
            EXPECT_FLOAT_EQ(v.X, c.out.X);
            EXPECT_FLOAT_EQ(v.Y, c.out.Y);
            EXPECT_FLOAT_EQ(v.InvZ, c.out.InvZ);
            EXPECT_FLOAT_EQ(v.U, c.out.U);
            EXPECT_FLOAT_EQ(v.V, c.out.V);
            EXPECT_FLOAT_EQ(v.Color0, c.out.Color0);
            EXPECT_FLOAT_EQ(v.Color1, c.out.Color1);
            EXPECT_FLOAT_EQ(v.Color2, c.out.Color2);
            EXPECT_FLOAT_EQ(v.Color3, c.out.Color3);
        }
    }
}

// SetupPolygonC is called directly because DrawPolygon already refuses two vertices. The
// half-pixel adjustment still happens in place, but the edge routine must not be reached.
TEST_F(PolyRendererTest, FewerThanThreeVerticesDrawNothingButAdjustTheFirstTwo) {
    const RasterVertex two[] = {MakeVertex(1, 1), MakeVertex(9, 9)};
    g_edgeCalls = 0;
    gRasterState.Mode = RenderModeFlat;
    gRasterState.EdgeRoutine = &CountingEdgeRoutine;
    // Setup reads its polygon from this buffer up to VertexEnd, so calling it by hand means
    // filling both, along with the mode and the edge routine.
    std::copy(std::begin(two), std::end(two), gRasterState.Vertices);
    gRasterState.VertexEnd = gRasterState.Vertices + 2;
    CPolyRenderer::SetupPolygonC();
    EXPECT_EQ(g_edgeCalls, 0);
    EXPECT_FLOAT_EQ(gRasterState.Vertices[0].X, 1.5f);
    EXPECT_FLOAT_EQ(gRasterState.Vertices[1].Y, 9.5f);

    // A VertexEnd outside the buffer counts as no vertex at all.
    gRasterState.VertexEnd = gRasterState.Vertices - 1;
    CPolyRenderer::SetupPolygonC();
    EXPECT_EQ(g_edgeCalls, 0);
}

// Setup adjusts the buffer in place and does not remember having done so. Whoever calls it again
// must refill the vertices first, or the polygon moves by another half pixel.
TEST_F(PolyRendererTest, DrawingTheSameBufferTwiceDrawsItShifted) {
    const RasterVertex triangle[] = {MakeVertex(2, 2), MakeVertex(12, 2), MakeVertex(2, 12)};
    DrawPortable(RenderModeFlat, triangle, &RecordingSpan);
    // This has to be a copy: a reference would be emptied by the clear that follows.
    const auto first = RecordedSpans();
    RecordedSpans().clear();
    gRasterState.SetupRoutine();
    ASSERT_FALSE(first.empty());
    // The X of 2 was moved to 2.5 by the first run and to 3 by the second.
    EXPECT_FLOAT_EQ(gRasterState.Vertices[0].X, 3.0f);
    EXPECT_NE(RecordedSpans().size(), 0u);
    // The top edge at Y 2 lies above the centre of row 2, so the first run starts there. After the
    // extra half the edge is at 2.5, exactly on that centre, and a centre on the top edge is not
    // covered, so the second run starts at row 3.
    EXPECT_EQ(RecordedSpans().front().row, first.front().row + 1);
}

// The clip defaults to the whole 24 x 20 target. Top and left belong to the clip, bottom and right
// are one past its end.
struct CoverageCase {
    const char* what;
    std::vector<RefPoint> polygon;
    std::int32_t top = 0, bottom = 20, left = 0, right = 24;
};

// Triangles and fans on a 1/8 grid over a 24 x 20 target.
std::vector<CoverageCase> CoverageCases() {
    // Multiples of 1/8 are exact in both float and double, so the renderer and the reference work
    // on identical corners. Rows and columns have their centres at .5, which is why several cases
    // put vertices on .5: a centre exactly on a vertex or edge must go to one side only.
    return {
        {"general", {{3.125, 2.375}, {19.625, 7.875}, {7.5, 17.25}}},
        {"general, other winding", {{3.125, 2.375}, {7.5, 17.25}, {19.625, 7.875}}},
        {"middle vertex on the left", {{12.25, 1.125}, {2.375, 9.625}, {16.875, 18.5}}},
        {"flat top", {{2.25, 3.5}, {15.75, 3.5}, {8.125, 14.875}}},
        {"flat top, equal x on the row", {{15.75, 3.25}, {2.25, 3.25}, {8.125, 14.875}}},
        {"flat bottom", {{9.375, 1.625}, {2.125, 13.75}, {20.5, 13.75}}},
        {"flat top and bottom on row centres", {{4.5, 2.5}, {18.5, 2.5}, {11.5, 12.5}}},
        {"vertices on row centres", {{3.25, 1.5}, {20.75, 9.5}, {6.125, 16.5}}},
        {"vertices on pixel centres", {{3.5, 1.5}, {20.5, 9.5}, {6.5, 16.5}}},
        {"horizontal sliver", {{1.125, 5.25}, {22.875, 6.125}, {1.25, 5.875}}},
        {"vertical sliver", {{10.125, 0.25}, {10.875, 19.75}, {10.375, 0.375}}},
        {"needle", {{0.125, 0.125}, {23.875, 19.875}, {0.25, 0.375}}},
        {"one row high", {{2.125, 7.125}, {20.875, 7.25}, {11.5, 7.875}}},
        {"clipped left", {{-6.375, 4.125}, {12.25, 1.875}, {5.625, 15.5}}, 0, 20, 3, 24},
        {"clipped right", {{10.375, 2.125}, {30.75, 8.875}, {14.625, 17.5}}, 0, 20, 0, 19},
        {"clipped top", {{8.375, -7.125}, {20.25, 9.875}, {3.625, 12.5}}, 2, 20, 0, 24},
        {"clipped bottom", {{8.375, 3.125}, {20.25, 25.875}, {3.625, 12.5}}, 0, 15, 0, 24},
        {"clipped on every side", {{-4.125, -3.875}, {30.25, 2.125}, {11.625, 30.5}}, 3, 16, 4, 19},
        {"only on the last clip row", {{4.25, 11.25}, {18.75, 11.375}, {9.125, 11.875}}, 0, 12, 0, 24},
        {"ending just above the last row's centre",
         {{4.25, 3.25}, {18.75, 6.375}, {9.125, 11.375}},
         0,
         12,
         0,
         24},
        {"one-row clip, middle vertex on it", {{5.125, 2.25}, {19.5, 7.5}, {8.875, 16.75}}, 7, 8, 0, 24},
        {"one-row clip, middle vertex above it", {{5.125, 2.25}, {19.5, 6.25}, {8.875, 16.75}}, 7, 8, 0, 24},
        {"ending on the first clip row", {{4.25, 0.625}, {18.75, 3.875}, {5.125, 3.625}}, 3, 20, 0, 24},
        {"two vertices", {{2.25, 2.25}, {15.5, 12.75}}},
        {"pentagon", {{11.5, 1.125}, {21.25, 7.875}, {17.375, 18.625}, {5.625, 18.5}, {1.875, 7.25}}},
        {"pentagon from a vertex on a row centre",
         {{1.875, 7.5}, {11.5, 1.125}, {21.25, 7.5}, {17.375, 18.5}, {5.625, 18.5}}},
    };
}

// Compares hit counts, not just covered or uncovered, so a pixel drawn twice by neighbouring
// triangles of a fan fails as well as one that was missed.
TEST_F(PolyRendererTest, CoverageFollowsThePixelCentreRule) {
    for (const CoverageCase& c : CoverageCases()) {
        SCOPED_TRACE(c.what);
        ResetRasterState();
        BindRasterTarget(m_target);
        SetRasterClip(c.top, c.bottom, c.left, c.right);
        std::vector<RasterVertex> vertices;
        for (const RefPoint& p : c.polygon)
            vertices.push_back(MakeVertex(static_cast<float>(p.x), static_cast<float>(p.y)));
        DrawPortable(RenderModeFlat, vertices, &RecordingSpan);

        const HitGrid hits = HitsOfRecordedSpans(24, 20);
        const ReferenceCoverage reference =
            ReferenceFanCoverage(c.polygon, 24, 20, c.top, c.bottom, c.left, c.right);
        EXPECT_EQ(hits.outside, 0);
        // These two counters guard the test itself. More than nine tenths of the clip must really
        // be compared: for the full target that is more than 432 of 480 pixels, for a clip of one
        // row more than 21 of 24.
        int compared = 0;
        int covered = 0;
        for (std::int32_t y = 0; y < 20; ++y) {
            for (std::int32_t x = 0; x < 24; ++x) {
                const bool inClip = y >= c.top && y < c.bottom && x >= c.left && x < c.right;
                // Pixels outside the clip are checked before the tolerance is applied, since no
                // rounding of an edge can excuse a hit there.
                if (!inClip) {
                    EXPECT_EQ(hits.At(x, y), 0) << "outside the clip at " << x << "," << y;
                    continue;
                }
                // A centre very close to an edge may fall on either side through single-precision
                // rounding, so the reference has no firm answer for it.
                if (reference.Near(x, y))
                    continue;
                ++compared;
                covered += reference.At(x, y);
                EXPECT_EQ(hits.At(x, y), reference.At(x, y)) << "pixel " << x << "," << y;
            }
        }
        // The comparison must not be hollowed out by the tolerance.
        EXPECT_GT(compared, (c.bottom - c.top) * (c.right - c.left) * 9 / 10);
        // The case with two vertices has no area and must stay empty. Every other case has to
        // cover at least one compared pixel, or it would pass without testing anything.
        if (c.polygon.size() >= 3) {
            EXPECT_GT(covered, 0);
        }
    }
}

// A row belongs to a triangle when its centre, row + 0.5, lies within the triangle's height. All
// three parts put a vertex close to or on such a centre at the border of the clip.
TEST_F(PolyRendererTest, RowsAreClippedExactlyToTheClipRows) {
    // Only the last clip row: drawn, and nothing below it.
    SetRasterClip(0, 12, 0, 24);
    const RasterVertex lastRow[] = {MakeVertex(4.25f, 11.25f), MakeVertex(18.75f, 11.375f),
                                    MakeVertex(9.125f, 11.875f)};
    DrawPortable(RenderModeFlat, lastRow, &RecordingSpan);
    std::set<std::int64_t> rows;
    for (const RecordedSpan& s : RecordedSpans())
        rows.insert(s.row);
    // The triangle spans Y 11.25 to 11.875, which contains only the centre 11.5, so row 11 is the
    // whole result.
    EXPECT_EQ(rows, (std::set<std::int64_t>{11}));

    // A bottom vertex on the last clip row above its centre: that row stays empty.
    RecordedSpans().clear();
    const RasterVertex endsOnLastRow[] = {MakeVertex(4.25f, 3.25f), MakeVertex(18.75f, 6.375f),
                                          MakeVertex(9.125f, 11.375f)};
    DrawPortable(RenderModeFlat, endsOnLastRow, &RecordingSpan);
    rows.clear();
    for (const RecordedSpan& s : RecordedSpans())
        rows.insert(s.row);
    ASSERT_FALSE(rows.empty());
    // Y starts at 3.25, above the centre 3.5 of row 3, and ends at 11.375, short of the centre
    // 11.5 of row 11. The rows therefore run from 3 to 10.
    EXPECT_EQ(*rows.begin(), 3);
    EXPECT_EQ(*rows.rbegin(), 10);

    // A one-row clip through the middle vertex: the row is drawn once.
    RecordedSpans().clear();
    SetRasterClip(7, 8, 0, 24);
    const RasterVertex middleOnRow[] = {MakeVertex(5.125f, 2.25f), MakeVertex(19.5f, 7.5f),
                                        MakeVertex(8.875f, 16.75f)};
    DrawPortable(RenderModeFlat, middleOnRow, &RecordingSpan);
    // The middle vertex at Y 7.5 sits on the centre of row 7, where the upper and lower halves of
    // the triangle meet. The spans are counted directly because a set of rows would hide a second
    // one.
    ASSERT_EQ(RecordedSpans().size(), 1u);
    EXPECT_EQ(RecordedSpans()[0].row, 7);
}

// The triangles of a fan share edges, and a pixel centre on a shared edge must go to exactly one
// of them. The outlines describe one rectangle from three starting points, a corner and the
// middles of two sides, and the last runs in the opposite winding, so the inner edges differ each
// time.
TEST_F(PolyRendererTest, ARectangleCutIntoAFanHitsEveryPixelOnce) {
    // Corners and the middles of the sides: some triangles of the fan have no area.
    const std::vector<RefPoint> outlines[] = {
        {{2.25, 1.75},
         {10.0, 1.75},
         {17.75, 1.75},
         {17.75, 7.5},
         {17.75, 13.25},
         {10.0, 13.25},
         {2.25, 13.25},
         {2.25, 7.5}},
        {{10.0, 1.75},
         {17.75, 1.75},
         {17.75, 7.5},
         {17.75, 13.25},
         {10.0, 13.25},
         {2.25, 13.25},
         {2.25, 7.5},
         {2.25, 1.75}},
        {{2.25, 7.5},
         {2.25, 13.25},
         {10.0, 13.25},
         {17.75, 13.25},
         {17.75, 7.5},
         {17.75, 1.75},
         {10.0, 1.75},
         {2.25, 1.75}},
    };
    for (const auto& outline : outlines) {
        ResetRasterState();
        // A fresh image for each outline, so pixels left by the previous one cannot make up for a
        // missed pixel. The next reset, in the loop or in TearDown, drops the binding to it before
        // anything else is drawn.
        CRasterTestImage target(24, 20, PixelFormatId::R5G6B5);
        BindRasterTarget(target);
        gRasterState.FlatColor = 0x1234;
        std::vector<RasterVertex> vertices;
        for (const RefPoint& p : outline)
            vertices.push_back(MakeVertex(static_cast<float>(p.x), static_cast<float>(p.y)));
        DrawPortable(RenderModeFlat, vertices, &RecordingSpan);
        const HitGrid hits = HitsOfRecordedSpans(24, 20);
        for (std::int32_t y = 0; y < 20; ++y) {
            for (std::int32_t x = 0; x < 24; ++x) {
                // Left and top edges are excluded, right and bottom ones included. For this
                // rectangle that gives columns 2 to 17 and rows 2 to 12: column 2 has its centre
                // at 2.5, right of 2.25, while row 13 has its centre at 13.5, below 13.25.
                const bool inside = x + 0.5 > 2.25 && x + 0.5 <= 17.75 && y + 0.5 > 1.75 && y + 0.5 <= 13.25;
                EXPECT_EQ(hits.At(x, y), inside ? 1 : 0) << x << "," << y;
            }
        }

        // The same fan through the flat row fills exactly those pixels and nothing around them.
        ASSERT_TRUE(CPolyRenderer::DrawPolygon(Row("FlatC"), vertices));
        EXPECT_TRUE(target.CanariesIntact());
        for (std::int32_t y = 0; y < 20; ++y) {
            for (std::int32_t x = 0; x < 24; ++x)
                EXPECT_EQ(target.Get(x, y), hits.At(x, y) ? 0x1234u : 0u);
        }
    }
}

// The interpolated attributes at every pixel centre equal the planes through the vertices.
TEST_F(PolyRendererTest, WalkerHandsTheSpansPlaneValuesAtPixelCentres) {
    // The two scales differ, so exchanging U and V somewhere on the way would show. They are
    // divided out again in the comparisons below.
    gRasterState.TexScaleU = 64.0f;
    gRasterState.TexScaleV = 32.0f;
    gRasterState.ShadowBase = {0.5f, 0.0f, -3.0f, 7.0f};
    gRasterState.ShadowStepY = {0.25f, 0.0f, 1.5f, -0.75f};
    // All four attributes are linear in x and y, so three vertices define them exactly. The
    // intensity stays between about 0.16 and 0.75 at the corners; a value beyond 0..1 would be
    // clamped by setup and would bend the plane.
    auto invZ = [](double x, double y) { return 0.25 + 0.01 * x + 0.02 * y; };
    auto u = [](double x, double y) { return 0.1 + 0.03 * x - 0.01 * y; };
    auto v = [](double x, double y) { return 0.9 - 0.02 * x + 0.04 * y; };
    auto c2 = [](double x, double y) { return 0.05 + 0.02 * x + 0.03 * y; };
    const RefPoint corners[] = {{3.25, 1.625}, {21.5, 8.375}, {6.75, 18.875}};
    std::vector<RasterVertex> vertices;
    for (const RefPoint& p : corners) {
        vertices.push_back(MakeVertex(static_cast<float>(p.x), static_cast<float>(p.y),
                                      static_cast<float>(invZ(p.x, p.y)), static_cast<float>(u(p.x, p.y)),
                                      static_cast<float>(v(p.x, p.y)), static_cast<float>(c2(p.x, p.y))));
    }
    // No perspective bit is set, so U and V are interpolated as they are and InvZ is stepped in Z
    // units.
    const std::uint32_t mode =
        RenderModeInvZ | RenderModeTexture | RenderModeGouraudMono | RenderModeShadowRow;
    DrawPortable(mode, vertices, &RecordingSpan);
    ASSERT_GT(RecordedSpans().size(), 10u);
    const RasterState& s = gRasterState;
    for (const RecordedSpan& span : RecordedSpans()) {
        SCOPED_TRACE(testing::Message() << "row " << span.row);
        // The planes are defined in the unshifted coordinates of the corners, so they are
        // evaluated at the true centre, (x + 0.5, row + 0.5). The edge's X includes the half added
        // by setup, which is why the same centre appears as x + 1 on that side.
        const double y = span.row + 0.5;
        for (std::int32_t x = span.x0; x < span.x1; ++x) {
            // The spans take pixel x at the edge's values plus ((x + 1) - X) gradients.
            const double dx = (x + 1.0) - span.edge.X;
            // Each division removes the factor setup applied: 2 to the 31 for InvZ, the texture
            // scales for U and V, and 32767 for the intensity.
            EXPECT_NEAR((span.edge.InvZ + dx * s.ZStepX) / 2147483648.0, invZ(x + 0.5, y), 1e-5);
            EXPECT_NEAR((span.edge.U + dx * s.UStepX) / 64.0, u(x + 0.5, y), 1e-5);
            EXPECT_NEAR((span.edge.V + dx * s.VStepX) / 32.0, v(x + 0.5, y), 1e-5);
            EXPECT_NEAR((span.edge.Color2 + dx * s.IntensityStepX) / 32767.0, c2(x + 0.5, y), 1e-5);
        }
        // The shadow values are the base plus the row number times the step, without a half for
        // the row centre. Row 4, for example, gets W 0.5 + 4 * 0.25 = 1.5, U 3 and V 4.
        EXPECT_NEAR(span.shadowRow.W, 0.5 + 0.25 * span.row, 1e-5);
        EXPECT_NEAR(span.shadowRow.U, -3.0 + 1.5 * span.row, 1e-4);
        EXPECT_NEAR(span.shadowRow.V, 7.0 - 0.75 * span.row, 1e-4);
    }
    // The step is truncated before it is multiplied, so its fraction is lost. U rises by about
    // 0.03 * 64 = 1.92 per pixel, which gives 1 * 64 = 64 and not 122.
    EXPECT_EQ(s.UStepXFixed, static_cast<std::int32_t>(std::trunc(s.UStepX)) * 64);
    EXPECT_EQ(s.IntensityStepXFixed, static_cast<std::int32_t>(std::trunc(s.IntensityStepX)));
    EXPECT_EQ(s.ZStepXFixed, static_cast<std::uint32_t>(std::trunc(s.ZStepX)));
}

// In the perspective modes InvZ stays unscaled while it is interpolated; only the fixed-point Z
// step is brought to units of 2 to the 31.
TEST_F(PolyRendererTest, PerspectiveModesStepUnscaledDepthAndFixTheZStepIn2To31) {
    const RasterVertex triangle[] = {MakeVertex(2, 2, 0.5f, 1, 1), MakeVertex(20, 4, 0.25f, 0, 1),
                                     MakeVertex(5, 17, 0.125f, 1, 0)};
    gRasterState.TexScaleU = gRasterState.TexScaleV = 1.0f;
    DrawPortable(RenderModePerspective | RenderModeTexture, triangle, &RecordingSpan);
    const RasterState& s = gRasterState;
    ASSERT_FALSE(RecordedSpans().empty());
    // InvZ changes by about -0.0114 per pixel here. Had it been scaled like the linear modes, the
    // step would be in the tens of millions.
    EXPECT_LT(std::abs(s.ZStepX), 0.1f);
    // The scaled step is negative, about -24.4 million, so the field holds the low 32 bits of that
    // value, and adding it with unsigned wraparound still counts downwards.
    EXPECT_EQ(s.ZStepXFixed, TruncLow32(static_cast<double>(s.ZStepX) * 2147483648.0));
    // The fields ending in 32 hold the change over 32 pixels, kept in floating point.
    EXPECT_FLOAT_EQ(s.ZStepX32, 32.0f * s.ZStepX);
    EXPECT_FLOAT_EQ(s.UStepX32, 32.0f * s.UStepX);
    EXPECT_FLOAT_EQ(s.VStepX32, 32.0f * s.VStepX);
}

TEST_F(PolyRendererTest, ATriangleWithoutAreaGetsZeroGradients) {
    // Collinear, with slopes that are exact in single precision: the walker's divisor is 0.
    const RasterVertex line[] = {MakeVertex(2, 2, 0.1f, 0, 0, 0.1f), MakeVertex(6, 6, 0.9f, 1, 1, 0.9f),
                                 MakeVertex(4, 4, 0.5f, 0.5f, 0.5f, 0.5f)};
    // Start from a value that is plainly not zero, so the zeros checked below must have been
    // written by this draw. The attributes differ between the vertices, and dividing those
    // differences by the zero divisor would give infinities or NaN.
    gRasterState.ZStepX = gRasterState.UStepX = gRasterState.IntensityStepX = 123.0f;
    g_edgeCalls = 0;
    DrawPortable(RenderModeInvZ | RenderModeTexture | RenderModeGouraudMono, line, &RecordingSpan);
    const RasterState& s = gRasterState;
    EXPECT_EQ(s.ZStepX, 0.0f);
    EXPECT_EQ(s.ZStepXFixed, 0u);
    EXPECT_EQ(s.UStepX, 0.0f);
    EXPECT_EQ(s.VStepX, 0.0f);
    EXPECT_EQ(s.IntensityStepX, 0.0f);
    EXPECT_TRUE(RecordedSpans().empty());
}

// Only coordinates are extreme here. What is drawn inside the clip is left open for the awkward
// polygons; the fixed demand is that nothing lands outside it.
TEST_F(PolyRendererTest, HugeAndNonFiniteVerticesWriteNothingOutsideTheClip) {
    // The clip is smaller than the target on all four sides, so a stray write next to it hits a
    // pixel that can be read back.
    SetRasterClip(3, 16, 4, 19);
    gRasterState.FlatColor = 0x0F0F;
    const PolyRendererRecord* flat = Row("FlatC");

    // A triangle far larger than the target covers the whole clip exactly once.
    const RasterVertex huge[] = {MakeVertex(-1e12f, -1e12f), MakeVertex(1e12f, -1e12f),
                                 MakeVertex(0.0f, 1e12f)};
    // At 1e12 neighbouring floats are 65536 apart, so the half added by setup vanishes and edge
    // positions are far outside the 32-bit integer range. They have to be limited to the clip
    // before they become pixel numbers.
    DrawPortable(RenderModeFlat, huge, &RecordingSpan);
    const HitGrid hits = HitsOfRecordedSpans(24, 20);
    EXPECT_EQ(hits.outside, 0);
    for (std::int32_t y = 0; y < 20; ++y) {
        for (std::int32_t x = 0; x < 24; ++x) {
            const bool inClip = y >= 3 && y < 16 && x >= 4 && x < 19;
            EXPECT_EQ(hits.At(x, y), inClip ? 1 : 0) << x << "," << y;
        }
    }

    // The entry with 3e38 is close to the largest float, so the difference between two of its
    // coordinates, 6e38, overflows to infinity even though each vertex is finite.
    const std::vector<std::vector<RasterVertex>> polygons = {
        {MakeVertex(-1e12f, 5), MakeVertex(1e12f, 6), MakeVertex(10, 1e12f)},
        {MakeVertex(10, 10), MakeVertex(1e12f, 11), MakeVertex(12, 14)},
        {MakeVertex(10, 10), MakeVertex(-1e12f, 11), MakeVertex(12, -1e12f)},
        {MakeVertex(3e38f, 3e38f), MakeVertex(-3e38f, 3e38f), MakeVertex(0, -3e38f)},
        {MakeVertex(5, 5), MakeVertex(kNaN, 10), MakeVertex(15, 12)},
        {MakeVertex(5, 5), MakeVertex(18, 6), MakeVertex(15, kInf)},
    };
    for (const auto& polygon : polygons) {
        m_target.FillPixels(0);
        // Such a polygon is accepted, not refused: DrawPolygon returns true and the clipping alone
        // has to cope with it.
        ASSERT_TRUE(CPolyRenderer::DrawPolygon(flat, polygon));
        EXPECT_TRUE(m_target.CanariesIntact());
        for (std::int32_t y = 0; y < 20; ++y) {
            for (std::int32_t x = 0; x < 24; ++x) {
                const bool inClip = y >= 3 && y < 16 && x >= 4 && x < 19;
                if (!inClip) {
                    EXPECT_EQ(m_target.Get(x, y), 0u) << x << "," << y;
                }
            }
        }
    }
    // A vertex that is not a number draws nothing at all.
    m_target.FillPixels(0);
    // The bad vertex is the fourth, so the first triangle of the fan is entirely finite. It must
    // not appear either: the whole polygon is dropped, not just the triangles that touch the NaN.
    const RasterVertex nan[] = {MakeVertex(5, 5), MakeVertex(18, 6), MakeVertex(15, 14), MakeVertex(kNaN, 9)};
    ASSERT_TRUE(CPolyRenderer::DrawPolygon(flat, nan));
    for (std::int32_t y = 0; y < 20; ++y) {
        for (std::int32_t x = 0; x < 24; ++x)
            EXPECT_EQ(m_target.Get(x, y), 0u);
    }
}

TEST_F(PolyRendererTest, DrawPolygonSetsTheRowAndDrawsWithIt) {
    CRasterTestImage z(24, 20, PixelFormatId::Z32);
    BindRasterZBuffer(z);
    gRasterState.FlatColor = 0x7E0;
    const PolyRendererRecord* row = Row("Zi32FlatC");
    const RasterVertex triangle[] = {MakeVertex(2, 2, 0.5f), MakeVertex(20, 3, 0.5f),
                                     MakeVertex(6, 17, 0.5f)};
    ASSERT_TRUE(CPolyRenderer::DrawPolygon(row, triangle));
    // DrawPolygon leaves the row's mode and routines in the global state after drawing, so they
    // can be compared here.
    EXPECT_EQ(gRasterState.Mode, row->Mode);
    EXPECT_EQ(gRasterState.SetupRoutine, row->Setup);
    EXPECT_EQ(gRasterState.EdgeRoutine, row->EdgeWalker);
    EXPECT_EQ(gRasterState.SpanRoutine, row->Span);
    EXPECT_EQ(gRasterState.VertexEnd, gRasterState.Vertices + 3);
    EXPECT_EQ(m_target.Get(8, 8), 0x7E0u);
    // All three vertices have InvZ 0.5, so every covered pixel gets the same depth, 0.5 * 2 to the
    // 31 = 0x40000000.
    EXPECT_EQ(z.Get(8, 8), 0x40000000u);
    // Row 18 lies below the lowest vertex at Y 17.
    EXPECT_EQ(m_target.Get(1, 18), 0u);

    // The rows of routines not built yet are accepted and draw nothing.
    m_target.FillPixels(0);
    ASSERT_TRUE(CPolyRenderer::DrawPolygon(CPolyRenderer::FindRow(16, 4, 0x106), triangle));
    EXPECT_EQ(m_target.Get(8, 8), 0u);
    EXPECT_TRUE(m_target.CanariesIntact() && z.CanariesIntact());
}

// DrawPolygon is the place where bindings, clip and vertex count are checked, before any routine
// runs. Each case starts from a target that is bound correctly and spoils or omits something the
// chosen row needs.
TEST_F(PolyRendererTest, DrawPolygonRefusesWhatTheRoutinesLeaveToTheirCaller) {
    CRasterTestImage z32(24, 20, PixelFormatId::Z32);
    CRasterTestImage z16(24, 20, PixelFormatId::Z16);
    CRasterTestImage smallZ(24, 10, PixelFormatId::Z32);
    CRasterTestImage target32(24, 20, PixelFormatId::X8R8G8B8);
    std::uint16_t shadowMap[64] = {};
    static const std::uint8_t texels[16] = {};
    CRasterTestImage texture16(8, 4, PixelFormatId::R5G6B5, 0);
    const auto texture8 = CRasterTexture8::Create(8, 4);
    const RasterVertex triangle[] = {MakeVertex(2, 2), MakeVertex(20, 3), MakeVertex(6, 17)};
    const std::vector<RasterVertex> many(65, MakeVertex(5, 5));

    // The span owns nothing, so the triangle and the vector of 65 vertices must outlive the table.
    // The arrange function runs inside the loop, after the reset, since anything set earlier would
    // be wiped.
    struct Case {
        const char* what;
        const char* row;
        std::function<void()> arrange;
        std::span<const RasterVertex> vertices;
    };
    const std::span<const RasterVertex> three(triangle);
    const Case cases[] = {
        {"no row", nullptr, [] {}, three},
        {"two vertices", "FlatC", [] {}, three.first(2)},
        {"65 vertices", "FlatC", [] {}, many},
        {"no target", "FlatC", [] { gRasterState.TargetImage = nullptr; }, three},
        {"pixels not bound", "FlatC", [] { gRasterState.ColorBase = nullptr; }, three},
        {"pitch of another image", "FlatC", [] { gRasterState.ColorPitch += 2; }, three},
        {"target of another depth", "FlatC", [&] { BindRasterTarget(target32); }, three},
        {"clip below the target", "FlatC", [] { SetRasterClip(0, 21, 0, 24); }, three},
        {"clip right of the target", "FlatC", [] { SetRasterClip(0, 20, 0, 25); }, three},
        {"clip above the target", "FlatC", [] { SetRasterClip(-1, 20, 0, 24); }, three},
        {"clip left of the target", "FlatC", [] { SetRasterClip(0, 20, -1, 24); }, three},
        {"clip left not a number", "FlatC", [] { gRasterState.ClipLeft = kNaN; }, three},
        {"clip upside down", "FlatC", [] { SetRasterClip(12, 4, 0, 24); }, three},
        {"Z row without Z buffer", "Zi32FlatC", [] {}, three},
        {"Z row with a 16-bit buffer", "Zi32FlatC", [&] { BindRasterZBuffer(z16); }, three},
        {"16-bit Z row with a 32-bit buffer", "Zi32b15C", [&] { BindRasterZBuffer(z32); }, three},
        {"Z buffer smaller than the clip", "Zi32b32C", [&] { BindRasterZBuffer(smallZ); }, three},
        {"Z rows not bound", "Zi32b32C",
         [&] {
             BindRasterZBuffer(z32);
             gRasterState.ZBase = nullptr;
         },
         three},
        {"textured row without texture", "Texture8Linear1516C", [] {}, three},
        {"texture set without its setter", "Texture8Linear1516C", [] { gRasterState.TextureBase = texels; },
         three},
        {"texture of other texels", "Texture8Linear1516C", [&] { SetRasterTexture(texture16); }, three},
        {"texture of other texels", "Texture1516Linear1516C", [&] { SetRasterTexture(*texture8); }, three},
        {"texture of other texels", "Texture32Linear32C",
         [&] {
             // The row writes 32-bit pixels, so the target has to match; otherwise the refusal
             // would come from the target and say nothing about the texture.
             BindRasterTarget(target32);
             SetRasterTexture(texture16);
         },
         three},
        {"texture replaced", "Texture8Linear1516C",
         [&] {
             // The setter has accepted a sound texture, but the pointer no longer matches it.
             // Having called the setter once is not enough; the fields must still agree at the
             // time of drawing.
             SetRasterTexture(*texture8);
             gRasterState.TextureBase = texels;
         },
         three},
        {"texture refused", "Texture1516Linear1516C",
         [&] {
             // The refused second call must not leave the first texture in use. The rejected image
             // is 6 wide, not a power of two, and as a temporary it is gone by the end of the
             // statement.
             SetRasterTexture(texture16);
             SetRasterTexture(CRasterTestImage(6, 4, PixelFormatId::R5G6B5, 0));
         },
         three},
        {"masks of a larger texture", "Texture1516Linear1516C",
         [&] {
             CRasterTestImage larger(8, 8, PixelFormatId::R5G6B5, 0);
             SetRasterTexture(larger);
             // A copy by value, because the next call to the setter overwrites the same fields.
             // Masks made for 8 rows would let V reach rows 4 to 7 of a texture that has only 4.
             const RasterState fields = gRasterState;
             SetRasterTexture(texture16);
             gRasterState.UMask = fields.UMask;
             gRasterState.VMask = fields.VMask;
             gRasterState.TexelShift = fields.TexelShift;
         },
         three},
        {"shift below the masks", "Texture1516Linear1516C",
         [&] {
             SetRasterTexture(texture16);
             gRasterState.TexelShift -= 1;
         },
         three},
        {"colour table moved", "Texture8Linear1516C",
         [&] {
             SetRasterTexture(*texture8);
             gRasterState.Palette = texture8->Palette() + 1;
         },
         three},
        {"shadow row without map", "ShadowFlatC", [&] { BindRasterZBuffer(z32); }, three},
        {"shadow map replaced", "ShadowFlatC",
         [&] {
             BindRasterZBuffer(z32);
             SetRasterShadowMap(shadowMap, 8, 8, 8);
             gRasterState.TextureBase = texels;
         },
         three},
        {"shadow map pitch changed", "ShadowFlatC",
         [&] {
             BindRasterZBuffer(z32);
             SetRasterShadowMap(shadowMap, 8, 8, 8);
             // With a pitch of 64 the second row of the map would already begin past the 64
             // entries of the array.
             gRasterState.TexturePitch = 64;
         },
         three},
        {"wireframe without target", "wireframe", [] { gRasterState.TargetImage = nullptr; }, three},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetRasterState();
        m_target.FillPixels(0);
        BindRasterTarget(m_target);
        gRasterState.FlatColor = 0xFFFF;
        c.arrange();
        const PolyRendererRecord* row = c.row != nullptr ? Row(c.row) : nullptr;
        // A null row is refused too, so a misspelt name would let its case pass for the wrong
        // reason.
        ASSERT_TRUE(c.row == nullptr || row != nullptr);
        EXPECT_FALSE(CPolyRenderer::DrawPolygon(row, c.vertices));
        // The state must still be as the reset left it: a refusal comes before the mode, the
        // routines or the vertices are stored, so a failed call cannot leave a half-prepared draw
        // behind.
        EXPECT_EQ(gRasterState.Mode, 0u);
        EXPECT_EQ(gRasterState.SetupRoutine, nullptr);
        EXPECT_EQ(gRasterState.VertexEnd, nullptr);
        EXPECT_EQ(m_target.Get(8, 8), 0u);
    }

    // What each accepts: a Z-only row needs no target, a textured row a texture of its texels.
    ResetRasterState();
    // The clip normally goes with a bound target; here none is bound, so it is set by hand to the
    // size of the Z buffer.
    SetRasterClip(0, 20, 0, 24);
    BindRasterZBuffer(z32);
    EXPECT_TRUE(CPolyRenderer::DrawPolygon(Row("Zi32b32C"), three));
    // The depth of an InvZ of 1, which is 2 to the power 31.
    EXPECT_EQ(z32.Get(8, 8), 0x80000000u);
    // From here on the state is not reset between draws. The Z buffer bound above stays in place
    // and serves the Z-tested texture row and the shadow row further down.
    BindRasterTarget(m_target);
    ASSERT_TRUE(SetRasterTexture(*texture8));
    EXPECT_TRUE(CPolyRenderer::DrawPolygon(Row("Texture8Linear1516C"), three));
    ASSERT_TRUE(SetRasterTexture(texture16));
    EXPECT_TRUE(CPolyRenderer::DrawPolygon(Row("Zi32Texture1516FastPerspective1516C"), three));
    BindRasterTarget(target32);
    CRasterTestImage texture32(4, 4, PixelFormatId::X8R8G8B8, 0);
    ASSERT_TRUE(SetRasterTexture(texture32));
    EXPECT_TRUE(CPolyRenderer::DrawPolygon(Row("Texture32Linear32C"), three));
    // Back to the 16-bit target, since the 32-bit one bound for the previous row would be refused
    // by this one.
    BindRasterTarget(m_target);
    EXPECT_TRUE(SetRasterShadowMap(shadowMap, 8, 8, 8));
    EXPECT_TRUE(CPolyRenderer::DrawPolygon(Row("ShadowFlatC"), three));
}

// This test does not use the fixture, so it resets the global state itself at the start and the
// end.
TEST(RasterShadowMapTest, SetterRecordsOnlyASoundMap) {
    ResetRasterState();
    std::uint16_t map[16] = {};
    // Width 4, height 3 and pitch 5 need at most 15 of the 16 entries. The pitch may exceed the
    // width.
    EXPECT_TRUE(SetRasterShadowMap(map, 4, 3, 5));
    EXPECT_EQ(gRasterState.ShadowMap, map);
    // The map is recorded under two fields, and DrawPolygon refuses a shadow row once they no
    // longer match.
    EXPECT_EQ(gRasterState.TextureBase, reinterpret_cast<const std::uint8_t*>(map));
    EXPECT_EQ(gRasterState.TexturePitch, 5);
    EXPECT_EQ(gRasterState.ShadowMapWidth, 4);
    EXPECT_EQ(gRasterState.ShadowMapHeight, 3);
    // In turn: no width, no height, a pitch of 3 shorter than the width of 4, and a negative
    // width.
    for (auto [w, h, pitch] : {std::tuple{0, 3, 5}, {4, 0, 5}, {4, 3, 3}, {-1, 3, 5}}) {
        EXPECT_FALSE(SetRasterShadowMap(map, w, h, pitch));
        // A refused call clears the map instead of keeping the last good one. The first round
        // proves this, as it follows the accepted call above.
        EXPECT_EQ(gRasterState.ShadowMap, nullptr);
        EXPECT_EQ(gRasterState.ShadowMapWidth, 0);
    }
    EXPECT_FALSE(SetRasterShadowMap(nullptr, 4, 3, 5));
    ResetRasterState();
}

} // namespace
