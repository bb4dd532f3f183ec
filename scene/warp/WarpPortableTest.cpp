/*
 * Tests polygon setup and the span routines of a kind C CWarpRenderer, on colour targets of 15,
 * 16, 24 and 32 bits and on depth targets of 16 and 32 bits. Renderer, tests and spans meet in the
 * global gRasterState, so the order of calls matters: bind the images, set the clip, select a
 * variant, create a recorder if spans are to be observed, then draw. Whole-polygon tests compare
 * the recorded spans with CWarpReference or with a written list of rows. Span tests skip setup:
 * they fill one edge and its gradients by hand, call a span routine and read back texels that
 * often encode their own column and row.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host/FloatToInt.h"
#include "scene/warp/WarpRenderer.h"
#include "scene/warp/testing/WarpTestSupport.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Fill value put into colour targets before drawing. A pixel that still holds it counts as not
// written, which is how the run test checks the pixel just past a span's end.
constexpr std::uint32_t kUntouched16 = 0xFFFF;

// The third argument goes into InvZ, so the default of 1 means no perspective. U and V are
// fractions of the texture, not texels: setup scales them later, and 1 stands for the far side.
WarpVertex Vertex(float x, float y, float w = 1.0f, float u = 0.0f, float v = 0.0f) {
    WarpVertex vertex{};
    vertex.X = x;
    vertex.Y = y;
    vertex.InvZ = w;
    vertex.U = u;
    vertex.V = v;
    return vertex;
}

// The raster state is global and would carry one test's pointers and gradients into the next, so
// it is reset on both sides of each test. The fixture does this once per test; tests that loop
// over cases and need a fresh state call ResetRasterState themselves.
class WarpPortableTest : public ::testing::Test {
protected:
    void SetUp() override { ResetRasterState(); }
    void TearDown() override { ResetRasterState(); }
};

// Pixels covered by the recorded spans, counted.
class CCoverage {
public:
    // The counts start at zero. The size must match the target the spans were drawn for, because
    // Add and At index by row * width + column with no range check.
    CCoverage(std::int32_t width, std::int32_t height) : m_width(width), m_count(width * height) {}
    // Counts rather than marks, so that a pixel drawn by two triangles shows as 2. The end column
    // is exclusive: a call with start 3 and end 6 counts columns 3, 4 and 5, and one with start
    // equal to end counts nothing.
    void Add(const std::vector<WarpSpanCall>& calls) {
        for (const WarpSpanCall& call : calls)
            for (std::int32_t x = call.start; x < call.end; ++x)
                ++m_count[call.row * m_width + x];
    }
    int At(std::int32_t x, std::int32_t y) const { return m_count[y * m_width + x]; }

private:
    std::int32_t m_width;
    std::vector<int> m_count;
};

// A renderer of kind C drawing into a 16-bit target through the chosen span, or through a recorder.
struct CDrawing {
    CDrawing(std::int32_t width, std::int32_t height, PixelFormatId format = PixelFormatId::R5G6B5,
             bool bottomUp = false)
        : target(width, height, format, 8, bottomUp) {
        // The texture depth follows the target: 16 bits for 5-6-5, 32 bits for any other format
        // passed in.
        const std::uint32_t bits = format == PixelFormatId::R5G6B5 ? 16 : 32;
        texture = MakeCoordinateTexture(256, bits);
        // The renderer is handed plain pointers, so target and texture have to live as long as
        // drawing goes on; the struct owns both for that reason.
        WarpBindFullTarget(renderer, &target, texture.get());
        target.FillWith(kUntouched16);
    }
    // Comes after any SetClip and before drawing, since the tests run SetupRoutine only once a
    // variant has been selected. Flags of 0 ask for the unfiltered spans.
    void Select(std::uint32_t flags = 0) { renderer.SelectVariant(flags); }

    CWarpRenderer renderer{WarpCpuKind::C};
    CWarpTestImage target;
    std::unique_ptr<CWarpTestImage> texture;
};

// Calls the setup routine directly to show that it changes the vertex buffer in place even when
// there are too few vertices for a triangle. Code that refills the buffer must therefore not count
// on the old values still being there.
TEST_F(WarpPortableTest, TwoVerticesDrawNothingButAdjustTheFirstTwo) {
    CDrawing d(16, 16);
    d.Select();
    CWarpSpanRecorder recorder;
    RasterState& s = gRasterState;
    s.Vertices[0] = Vertex(1, 2, 0.5f, 0.25f, 0.5f);
    s.Vertices[1] = Vertex(5, 6, 0.25f, 1, 1);
    // VertexEnd points one past the last vertex, so this makes a count of two.
    s.VertexEnd = s.Vertices + 2;
    s.SetupRoutine();
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(s.Vertices[0].X, 1.5f);
    EXPECT_EQ(s.Vertices[0].Y, 2.5f);
    // Setup adds half a pixel to X and Y, and turns U into 1/256 texel units times InvZ: the
    // 256-texel texture gives 256 * 256 = 65536, so 0.25 * 65536 * 0.5 = 8192. The inputs are
    // exact binary fractions, which is why plain equality works here.
    EXPECT_EQ(s.Vertices[0].U, 0.25f * 65536 * 0.5f);
    EXPECT_EQ(s.Vertices[0].V, 0.5f * 65536 * 0.5f);
    EXPECT_EQ(s.Vertices[1].X, 5.5f);
    EXPECT_EQ(s.Vertices[1].U, 65536 * 0.25f);
}

// Distance from (x, y) to the nearest edge line of the polygon, and to the nearest vertex row.
double NearestBoundary(const std::vector<WarpVertex>& polygon, double x, double y) {
    double best = 1e9;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        for (std::size_t j = i + 1; j < polygon.size(); ++j) {
            const double ax = polygon[i].X, ay = polygon[i].Y, bx = polygon[j].X, by = polygon[j].Y;
            const double length = std::hypot(bx - ax, by - ay);
            // Two equal vertices define no line, and the division would be by zero. Otherwise the
            // cross product over the length is the perpendicular distance: for the edge (0,0) to
            // (4,0) and the point (1,3) it is 12 / 4 = 3.
            if (length > 0)
                best = std::min(best, std::abs((bx - ax) * (y - ay) - (by - ay) * (x - ax)) / length);
        }
        // Vertex rows matter as well as edges, because the rounding of a vertex's Y decides on
        // which row its edges start and stop.
        best = std::min(best, std::abs(polygon[i].Y - y));
    }
    return best;
}

// Compares each pixel with an independent reference. Float rounding may decide differently for a
// centre that lies almost on an edge, so a mismatch is accepted only there, and the total count
// bounds how many such pixels there can be.
TEST_F(WarpPortableTest, CoverageFollowsThePixelCentreRule) {
    const std::vector<std::vector<WarpVertex>> polygons = {
        {Vertex(3.2f, 4.7f), Vertex(40.9f, 12.3f), Vertex(17.6f, 40.1f)},
        {Vertex(5.3f, 6.2f), Vertex(30.7f, 6.2f), Vertex(18.1f, 30.9f)},                      // flat top
        {Vertex(20.4f, 3.3f), Vertex(4.1f, 33.6f), Vertex(44.8f, 33.6f)},                     // flat bottom
        {Vertex(10.2f, 2.3f), Vertex(50.7f, 20.1f), Vertex(12.9f, 40.6f)},                    // middle right
        {Vertex(40.2f, 2.3f), Vertex(3.7f, 20.1f), Vertex(38.9f, 40.6f)},                     // middle left
        {Vertex(2.1f, 2.2f), Vertex(60.3f, 3.1f), Vertex(2.4f, 2.9f)},                        // sliver
        {Vertex(4.3f, 4.4f), Vertex(50.6f, 8.2f), Vertex(55.1f, 40.7f), Vertex(8.8f, 36.2f)}, // quad
        {Vertex(30.1f, 1.4f), Vertex(55.2f, 12.6f), Vertex(48.3f, 38.8f), Vertex(14.7f, 41.2f),
         Vertex(6.9f, 15.3f)}, // fan of five
        {Vertex(-20.3f, -10.1f), Vertex(90.2f, -5.7f), Vertex(80.6f, 70.3f), Vertex(-9.4f, 60.2f)}, // clipped
        {Vertex(12.0f, 3.0f), Vertex(36.0f, 3.0f), Vertex(36.0f, 27.0f), Vertex(12.0f, 27.0f)}, // on the grid
        {Vertex(12.5f, 3.5f), Vertex(36.5f, 27.5f), Vertex(12.5f, 27.5f)},                      // on centres
        // A dart: drawn as the fan (0, 1, 2), (0, 2, 3) it keeps its notch, so the diagonal is 0-2.
        {Vertex(30.3f, 2.2f), Vertex(50.6f, 40.3f), Vertex(30.7f, 22.1f), Vertex(8.2f, 40.9f)},
    };
    // Clip rectangles: the whole target, and one cutting each side (not the polygons' last rows).
    const std::int32_t clips[2][4] = {{0, 47, 63, 0}, {5, 41, 52, 7}};
    int index = 0;
    for (const auto& polygon : polygons) {
        for (const auto& clip : clips) {
            SCOPED_TRACE("polygon " + std::to_string(index) + " clip " + std::to_string(clip[0]));
            // Each round builds a new renderer on the same global state, so whatever the last
            // round left in it has to go first.
            ResetRasterState();
            CDrawing d(64, 48);
            d.renderer.SetClip(clip);
            d.Select();
            // Created after Select and before the draw, and new in every round, so its calls
            // belong to this polygon and clip alone.
            CWarpSpanRecorder recorder;
            WarpDrawPolygon(polygon);
            CCoverage coverage(64, 48);
            coverage.Add(recorder.calls);
            CWarpReference reference(polygon, 256, 256, clip);
            int drawn = 0, expectedDrawn = 0;
            for (std::int32_t y = 0; y < 48; ++y) {
                for (std::int32_t x = 0; x < 64; ++x) {
                    const int count = coverage.At(x, y);
                    // The triangles of a fan share edges. A pixel counted twice would mean that
                    // both neighbours claim the shared edge, so this is checked without any
                    // tolerance.
                    ASSERT_LE(count, 1) << x << "," << y;
                    drawn += count;
                    const bool expected = reference.Sample(x, y).has_value();
                    expectedDrawn += expected ? 1 : 0;
                    // The clip's bottom row, clip[1], is left out because edges that reach it
                    // follow a rule of their own, which LastClipRowRule tests. Elsewhere a
                    // difference must lie within 1/1000 of a pixel of an edge line or vertex row.
                    if ((count == 1) != expected && clip[1] != y) {
                        EXPECT_LT(NearestBoundary(polygon, x + 0.5, y + 0.5), 1e-3)
                            << "pixel " << x << "," << y << " drawn " << count;
                    }
                }
            }
            // The totals do include the bottom clip row. The slack is two pixels plus a fiftieth,
            // in whole numbers: 1000 expected pixels allow a difference of 22, and fewer than 50
            // allow just 2.
            EXPECT_NEAR(drawn, expectedDrawn, 2 + expectedDrawn / 50);
        }
        ++index;
    }
}

TEST_F(WarpPortableTest, PixelCentresOnEdgesFollowTheComparisons) {
    // Left side and top through pixel centres (not drawn), right side and bottom through centres
    // (drawn).
    CDrawing d(32, 32);
    d.Select();
    CWarpSpanRecorder recorder;
    const WarpVertex square[4] = {Vertex(2.5f, 2.5f), Vertex(20.5f, 2.5f), Vertex(20.5f, 20.5f),
                                  Vertex(2.5f, 20.5f)};
    WarpDrawPolygon(square);
    CCoverage coverage(32, 32);
    coverage.Add(recorder.calls);
    // With the half pixel that setup adds, 2.5 becomes 3 and 20.5 becomes 21. These are the first
    // column drawn and the exclusive end, so columns 3 to 20 are covered; the rows work the same
    // way.
    for (std::int32_t y = 0; y < 32; ++y)
        for (std::int32_t x = 0; x < 32; ++x)
            EXPECT_EQ(coverage.At(x, y), (x >= 3 && x <= 20 && y >= 3 && y <= 20) ? 1 : 0) << x << "," << y;
}

TEST_F(WarpPortableTest, LastClipRowRule) {
    // Rows 0 to 9. An edge that begins on row 9 is empty; one that ends on it is extended over it.
    // (Row 2, below the apex, is too narrow to hold a pixel centre.)
    struct Case {
        std::vector<WarpVertex> triangle;
        std::vector<std::int32_t> rows;
    };
    // Adding one half and dropping the fraction gives the row of a vertex: 9.2 gives 9, 8.7 gives
    // 9 and 8.2 gives 8. An edge normally stops before its end row, so the last case ends at row
    // 7, while an end on row 9, the last clip row, still draws row 9.
    const Case cases[] = {
        {{Vertex(2, 9.2f), Vertex(12, 9.2f), Vertex(7, 15)}, {}},
        {{Vertex(8, 2.2f), Vertex(3, 9.2f), Vertex(13, 9.2f)}, {3, 4, 5, 6, 7, 8, 9}},
        {{Vertex(8, 2.2f), Vertex(3, 8.7f), Vertex(13, 8.7f)}, {3, 4, 5, 6, 7, 8, 9}},
        {{Vertex(8, 2.2f), Vertex(3, 8.2f), Vertex(13, 8.2f)}, {3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        ResetRasterState();
        CDrawing d(16, 10);
        d.Select();
        CWarpSpanRecorder recorder;
        WarpDrawPolygon(c.triangle);
        std::vector<std::int32_t> rows;
        for (const WarpSpanCall& call : recorder.calls)
            rows.push_back(call.row);
        // The whole list is compared, so a row that is missing, repeated or out of order fails.
        EXPECT_EQ(rows, c.rows) << c.triangle[1].Y;
    }
}

// Adding one half puts the three vertices at 3.6, 3.8 and 3.95, all on row 3. No edge then crosses
// into another row, and the triangle stays above that row's centre at 3.5.
TEST_F(WarpPortableTest, TrianglesWithinOneRowDrawNothing) {
    CDrawing d(16, 16);
    d.Select();
    CWarpSpanRecorder recorder;
    const WarpVertex flat[3] = {Vertex(1, 3.1f), Vertex(14, 3.3f), Vertex(7, 3.45f)};
    WarpDrawPolygon(flat);
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(WarpPortableTest, EmptySecondEdgeOnAOneRowClipDrawsNothing) {
    // Top above the clip row, middle on it, bottom below: the edges from the middle vertex both
    // vanish, and the long edge has no partner.
    CDrawing d(16, 16);
    // The order is top, bottom, right, left: rows 5 to 5 and columns 0 to 15. With the half added,
    // the vertices fall on rows 3, 5 and 9, so only the long edge passes through the clip row.
    const std::int32_t clip[4] = {5, 5, 15, 0};
    d.renderer.SetClip(clip);
    d.Select();
    CWarpSpanRecorder recorder;
    const WarpVertex triangle[3] = {Vertex(4, 3.2f), Vertex(10, 5.1f), Vertex(6, 8.7f)};
    WarpDrawPolygon(triangle);
    EXPECT_TRUE(recorder.calls.empty());
}

// A one-row span through the span routine itself, from a hand-made edge: the start sample at
// (u, v, w) and the given per-pixel gradients.
struct CSpanBench {
    // No variant is selected here, because Run calls the span routine itself. The target is one
    // row of 80 pixels, which bounds the length a test may ask for.
    explicit CSpanBench(PixelFormatId targetFormat = PixelFormatId::R5G6B5, std::uint32_t textureBits = 16)
        : target(80, 1, targetFormat) {
        texture = MakeCoordinateTexture(256, textureBits);
        renderer.SetTarget(&target);
        renderer.SetTexture(texture.get());
        target.FillWith(kUntouched16);
    }
    // Stands in for setup, so the values must be in the form setup leaves: u and v in 1/256 texel
    // units already multiplied by w, and w as InvZ. The span divides u and v by w to get the texel
    // position. Keep length below 80 when the pixel after the span is read too.
    void Run(RasterRoutine span, std::int32_t length, float u, float v, float w, float dudx, float dvdx,
             float dwdx) {
        RasterState& s = gRasterState;
        edge = WarpEdge{};
        edge.X = 1.0f; // the first pixel's sample point: no prestep
        edge.U = u;
        edge.V = v;
        edge.InvZ = w;
        // The state keeps a pointer to the edge, which is why the edge is a member and not a
        // local: it stays valid after Run returns.
        s.SpanEdge = &edge;
        s.SpanStartX = 0;
        s.SpanEndX = length;
        s.ColorRow = target.pixels;
        s.UStepX = dudx;
        s.VStepX = dvdx;
        s.ZStepX = dwdx;
        // Spans work in runs of 32 pixels and step from one run's start to the next with these
        // values. They have to be exactly 32 times the per-pixel gradients, or the run starts and
        // the pixels between would disagree.
        s.UStepX32 = 32 * dudx;
        s.VStepX32 = 32 * dvdx;
        s.ZStepX32 = 32 * dwdx;
        span();
    }
    std::int32_t Column(std::int32_t x) const { return CoordinateColumn(target.GetPixel(x, 0)); }

    CWarpRenderer renderer{WarpCpuKind::C};
    CWarpTestImage target;
    std::unique_ptr<CWarpTestImage> texture;
    WarpEdge edge{};
};

// A position of 2560 is the very start of column 10, since 10 * 256 = 2560. One step of -1 gives
// 2559, and 2559 >> 8 is 9; after 31 steps it is 2529, still column 9. This makes the direction of
// rounding visible in the column.
TEST_F(WarpPortableTest, RunStepsRoundDownAndRestStepsTowardZero) {
    // s falls by one over 32 pixels, from the start of column 10: within a run the step is -1, so
    // every pixel after the first reads column 9; in a rest of 31 pixels the step is 0.
    struct Case {
        std::int32_t length;
        std::vector<std::int32_t> columns; // per pixel, then the untouched one after
    };
    std::vector<std::int32_t> run(32, 9);
    run[0] = 10;
    // Pixel 32 begins a new piece, taken from the exact sample 2560 - 32 / 32 = 2559, which is
    // column 9 again.
    std::vector<std::int32_t> run33 = run;
    run33.push_back(9);
    const Case cases[] = {{31, std::vector<std::int32_t>(31, 10)}, {32, run}, {33, run33}};
    for (const Case& c : cases) {
        CSpanBench bench;
        // V sits in the middle of row 3 and has no gradient, so the row has to read 3 at each
        // pixel.
        bench.Run(&CWarpRenderer::SpanC16, c.length, 2560.0f, 3 * 256.0f + 128, 1.0f, -1.0f / 32, 0, 0);
        std::vector<std::int32_t> columns;
        for (std::int32_t x = 0; x < c.length; ++x) {
            columns.push_back(bench.Column(x));
            EXPECT_EQ(CoordinateRow(bench.target.GetPixel(x, 0)), 3);
        }
        EXPECT_EQ(columns, c.columns) << c.length;
        EXPECT_EQ(bench.target.GetPixel(c.length, 0), kUntouched16) << c.length;
    }
}

// A length of 70 gives two runs of 32 and a rest of 6, so the perspective division is checked at
// pixels 0, 32 and 64. Pixels in between are interpolated and are not checked here.
TEST_F(WarpPortableTest, EachRunStartsFromTheExactSample) {
    CSpanBench bench;
    const float u0 = 40 * 256.0f, v0 = 20 * 256.0f, w0 = 1.0f;
    const float dudx = 300.0f, dvdx = 170.0f, dwdx = 0.01f;
    bench.Run(&CWarpRenderer::SpanC16, 70, u0, v0, w0, dudx, dvdx, dwdx);
    float u = u0, v = v0, w = w0;
    for (std::int32_t x = 0; x < 70; x += 32) {
        const std::uint32_t texel = bench.target.GetPixel(x, 0);
        // The minimum mirrors the clamp to the last texel. At pixel 64, u is 10240 + 64 * 300 =
        // 29440 and w is about 1.64, so the position is near 17951 and the column is 70.
        EXPECT_EQ(CoordinateColumn(texel), std::min(FloatToInt32(u / w) >> 8, 255)) << x;
        EXPECT_EQ(CoordinateRow(texel), std::min(FloatToInt32(v / w) >> 8, 255)) << x;
        // Steps by addition, as the span does, rather than computing u0 + x * dudx, so that float
        // rounding builds up in the same way.
        u += 32 * dudx;
        v += 32 * dvdx;
        w += 32 * dwdx;
    }
}

TEST_F(WarpPortableTest, BilinearSixteenBitChannels) {
    struct Case {
        std::uint16_t texels[4]; // (0,0), (1,0), (0,1), (1,1)
        // Position in 1/256 texel units: the high part picks the texel and the low eight bits are
        // the weight of the right or lower neighbour. For example, 256 + 128 is texel 1 with half
        // weight on a neighbour that the two-texel texture does not have.
        std::int32_t s, t;
        std::uint16_t result;
    };
    // The cases with four equal texels must return that texel unchanged, whatever the weights.
    // This fails if the weights do not add up to one or if a channel spills into the next.
    const Case cases[] = {
        {{0xF800, 0xF800, 0xF800, 0xF800}, 128, 128, 0xF800}, // four red 31 give red 31
        {{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 77, 201, 0xFFFF},
        {{0x0000, 0x001F, 0x0000, 0x001F}, 128, 0, 0x000F},   // half of blue 31, rounded down
        {{0x0000, 0x07E0, 0x0000, 0x0000}, 128, 128, 0x01E0}, // a quarter of green 63: 15
        {{0x1234, 0x0000, 0x0000, 0x0000}, 0, 0, 0x1234},
        {{0x0000, 0xABCD, 0x0000, 0x0000}, 256 + 128, 0, 0xABCD}, // last column: the neighbour is itself
        {{0x0000, 0x0000, 0x0000, 0x5555}, 256 + 200, 256 + 100, 0x5555}, // last column and row
    };
    for (const Case& c : cases) {
        CSpanBench bench;
        CWarpTestImage texture(2, 2, PixelFormatId::R5G6B5);
        texture.SetPixel(0, 0, c.texels[0]);
        texture.SetPixel(1, 0, c.texels[1]);
        texture.SetPixel(0, 1, c.texels[2]);
        texture.SetPixel(1, 1, c.texels[3]);
        bench.renderer.SetTexture(&texture);
        // With InvZ at 1 and no gradients, s and t reach the sampler as they are.
        bench.Run(&CWarpRenderer::SpanC16BF, 1, static_cast<float>(c.s), static_cast<float>(c.t), 1.0f, 0, 0,
                  0);
        EXPECT_EQ(bench.target.GetPixel(0, 0), c.result)
            << std::hex << c.texels[0] << " " << c.s << "," << c.t;
        EXPECT_TRUE(texture.BorderIntact());
    }
}

// On a 5-5-5 target the filter splits the texels by the target's masks: the picture drawn from a
// smooth 5-5-5 texture is the 5-6-5 one converted, within the one level of green that the 5-6-5
// picture's finer rounding gives. Read as 5-6-5, red's low bit would run into green.
TEST_F(WarpPortableTest, BilinearFifteenBitTexelsAreTheSixteenBitPictureConverted) {
    constexpr std::int32_t kSize = 64;
    CWarpTestImage texture565(kSize, kSize, PixelFormatId::R5G6B5);
    CWarpTestImage texture555(kSize, kSize, PixelFormatId::R5G5B5);
    for (std::int32_t y = 0; y < kSize; ++y) {
        for (std::int32_t x = 0; x < kSize; ++x) {
            // Red climbs across, green down, blue along the diagonal: every odd red level shows.
            const std::uint32_t r = static_cast<std::uint32_t>(x / 2);
            // Green takes 0 to 63 and fills the six bits of 5-6-5; its lowest bit is dropped for
            // 5-5-5. The blue below reaches 126 / 4 = 31 at the far corner, so it still fits in
            // five bits.
            const std::uint32_t g = static_cast<std::uint32_t>(y);
            const std::uint32_t b = static_cast<std::uint32_t>((x + y) / 4);
            texture565.SetPixel(x, y, r << 11 | g << 5 | b);
            texture555.SetPixel(x, y, r << 10 | (g >> 1) << 5 | b);
        }
    }
    // Rows at fractional steps across the texture, so that every weight is used.
    for (const float v : {0.0f, 3.3f, 17.75f, 40.5f, 62.9f}) {
        SCOPED_TRACE(v);
        CSpanBench bench565(PixelFormatId::R5G6B5);
        bench565.renderer.SetTexture(&texture565);
        // Eighty pixels make two full runs and a rest of 16. The column ends at 0.3 + 79 * 0.77,
        // about 61.1, inside the texture, while the row starting at 62.9 climbs past the last one
        // and so exercises the clamp.
        bench565.Run(&CWarpRenderer::SpanC16BF, 80, 0.3f * 256, v * 256, 1.0f, 0.77f * 256, 0.11f * 256, 0);
        CSpanBench bench555(PixelFormatId::R5G5B5);
        bench555.renderer.SetTexture(&texture555);
        bench555.Run(&CWarpRenderer::SpanC16BF, 80, 0.3f * 256, v * 256, 1.0f, 0.77f * 256, 0.11f * 256, 0);
        for (std::int32_t x = 0; x < 80; ++x) {
            const std::uint32_t p565 = bench565.target.GetPixel(x, 0);
            const std::uint32_t p555 = bench555.target.GetPixel(x, 0);
            // A 5-5-5 pixel has no use for bit 15, so red running one bit too high would show up
            // here.
            EXPECT_EQ(p555 >> 15, 0u) << x;
            EXPECT_EQ(p555 >> 10 & 31, p565 >> 11) << x;
            // Shifting by 6 drops the lowest of the six green bits, which puts both greens on the
            // scale 0 to 31 before they are compared.
            EXPECT_LE(std::abs(static_cast<int>(p555 >> 5 & 31) - static_cast<int>(p565 >> 6 & 31)), 1)
                << x << ": " << std::hex << p565 << " " << p555;
            EXPECT_EQ(p555 & 31, p565 & 31) << x;
        }
    }
}

TEST_F(WarpPortableTest, ThirtyTwoBitTexelsIntoTwentyFourAndThirtyTwoBitTargets) {
    struct Case {
        RasterRoutine span;
        PixelFormatId format;
        // The unfiltered 32-bit span copies the whole texel, including its top byte 0xAB. The
        // filtered one leaves the top byte zero, and a 24-bit pixel has no room for it.
        std::uint32_t expected;
    };
    // Texels 0xAB000000 | (row << 8 | column); the sample is column 5, row 3.
    const Case cases[] = {
        {&CWarpRenderer::SpanC32, PixelFormatId::X8R8G8B8, 0xAB000305},
        {&CWarpRenderer::SpanC24, PixelFormatId::R8G8B8, 0x000305},
        {&CWarpRenderer::SpanC32BF, PixelFormatId::X8R8G8B8, 0x000305},
        {&CWarpRenderer::SpanC24BF, PixelFormatId::R8G8B8, 0x000305},
    };
    for (const Case& c : cases) {
        CSpanBench bench(c.format, 32);
        for (std::int32_t y = 0; y < 256; ++y)
            for (std::int32_t x = 0; x < 256; ++x)
                bench.texture->SetPixel(x, y, 0xAB000000u | static_cast<std::uint32_t>(y << 8 | x));
        // Done after the bench's own fill, so that all bytes of a pixel, not just the lower two,
        // show whether it was written.
        bench.target.FillWith(0xEEEEEEEE);
        bench.Run(c.span, 4, 5 * 256.0f, 3 * 256.0f, 1.0f, 0, 0, 0);
        for (std::int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(bench.target.GetPixel(x, 0), c.expected) << x;
        // The three bytes of pixel 4 follow directly on those of pixel 3 in the 24-bit target.
        // Storing four bytes for the last pixel would change the first of them.
        EXPECT_EQ(bench.target.GetPixel(4, 0), bench.target.BytesPerPixel() == 3 ? 0xEEEEEEu : 0xEEEEEEEEu);
        EXPECT_TRUE(bench.target.BorderIntact());
    }
}

// The two texels have the top bytes 0xFF and 0x7F, yet the expected top byte is zero: the filter
// handles three channels only. The texture is a single row high, so there is no real row below the
// sample.
TEST_F(WarpPortableTest, BilinearThirtyTwoBitChannels) {
    CSpanBench bench(PixelFormatId::X8R8G8B8, 32);
    CWarpTestImage texture(2, 1, PixelFormatId::X8R8G8B8);
    texture.SetPixel(0, 0, 0xFF102030);
    texture.SetPixel(1, 0, 0x7F30FF50);
    bench.renderer.SetTexture(&texture);
    bench.Run(&CWarpRenderer::SpanC32BF, 1, 64.0f, 0.0f, 1.0f, 0, 0, 0);
    // A quarter of the right texel: 0x10 + 0x20 / 4, 0x20 + 0xDF / 4 rounded down, 0x30 + 0x20 / 4.
    EXPECT_EQ(bench.target.GetPixel(0, 0), 0x00185738u);
}

TEST_F(WarpPortableTest, DepthSpansScaleTheLowHalfOfTheDepthTexel) {
    // E = 1 / (1/1024) = 1024 everywhere; the texel's upper half is ignored, the lower is unsigned.
    struct Case {
        // Picks the depth format and the span together. The 32-bit span stores the product itself;
        // the 16-bit one stores its upper half plus the offset. For 0x1234 the product is
        // 0x48D000, so the 16-bit result is 0x100 + 0x48 = 0x148.
        bool z32;
        std::uint32_t texel;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {true, 0xDEAD1234, 1024u * 0x1234},
        {true, 0x00009000, 1024u * 0x9000},
        {false, 0xDEAD1234, 0x100 + ((1024u * 0x1234) >> 16)},
        {false, 0x0000F000, (0x100 + ((1024u * 0xF000) >> 16)) & 0xFFFF},
    };
    for (const Case& c : cases) {
        ResetRasterState();
        CWarpRenderer renderer(WarpCpuKind::C);
        CWarpTestImage depth(4, 4, PixelFormatId::D32);
        depth.FillWith(c.texel);
        CWarpTestImage z(40, 1, c.z32 ? PixelFormatId::D32 : PixelFormatId::D16);
        renderer.SetTexture2(&depth);
        // The factors on u and v are zero and the depth image is uniform, so the result does not
        // depend on where the samples land. Both coefficient sets are given, whichever span the
        // case runs.
        renderer.SetDepthCoefficients(0, 0, 1.0f / 1024);
        renderer.SetDepth16Coefficients(0, 0, 1.0f / 1024, 0x100);
        RasterState& s = gRasterState;
        WarpEdge edge{};
        edge.X = 1.0f;
        edge.U = 256.0f;
        edge.V = 256.0f;
        edge.InvZ = 1.0f;
        s.SpanEdge = &edge;
        s.SpanStartX = 0;
        // A full run of 32 and a rest of 3, so both loops of the span have to give the same value.
        s.SpanEndX = 35;
        s.ZRow = z.pixels;
        (c.z32 ? CWarpRenderer::SpanCZ32 : CWarpRenderer::SpanCZ16)();
        for (std::int32_t x = 0; x < 35; ++x)
            EXPECT_EQ(z.GetPixel(x, 0), c.expected) << x;
        EXPECT_EQ(z.GetPixel(35, 0), 0u);
        EXPECT_TRUE(z.BorderIntact());
    }
}

TEST_F(WarpPortableTest, DepthFactorIsExactAtEachRunStart) {
    CWarpRenderer renderer(WarpCpuKind::C);
    CWarpTestImage depth(64, 64, PixelFormatId::D32);
    // Each depth texel is 3, so a stored value is three times the integer depth factor at that
    // pixel.
    depth.FillWith(3);
    CWarpTestImage z(80, 1, PixelFormatId::D32);
    renderer.SetTexture2(&depth);
    const float cu = 1.0f / 4096, cv = 1.0f / 8192, cc = 0.125f;
    renderer.SetDepthCoefficients(cu, cv, cc);
    RasterState& s = gRasterState;
    WarpEdge edge{};
    edge.X = 1.0f;
    edge.U = 1000.0f;
    edge.V = 500.0f;
    edge.InvZ = 1.0f;
    s.SpanEdge = &edge;
    s.SpanStartX = 0;
    s.SpanEndX = 70;
    s.ZRow = z.pixels;
    // Set by hand because setup does not run here. The three values below are 32 times these, as
    // the span expects for its step from run to run.
    s.UStepX = 100.0f;
    s.VStepX = 50.0f;
    s.ZStepX = 0.005f;
    s.UStepX32 = 3200.0f;
    s.VStepX32 = 1600.0f;
    s.ZStepX32 = 0.16f;
    CWarpRenderer::SpanCZ32();
    float u = edge.U, v = edge.V, w = edge.InvZ;
    for (std::int32_t x = 0; x < 70; x += 32) {
        // Follows the span's float operations: the first run multiplies by the reciprocal and
        // later ones divide, and the two can differ in the last bit. At pixel 0 the denominator is
        // 0.2441 + 0.0610 + 0.125 = 0.4302, so the factor is 2 and the stored depth is 6.
        const float uu = x == 0 ? u * (1.0f / w) : u / w;
        const float vv = x == 0 ? v * (1.0f / w) : v / w;
        const std::int32_t e = FloatToInt32(1.0f / (cu * uu + cv * vv + cc));
        EXPECT_EQ(z.GetPixel(x, 0), static_cast<std::uint32_t>(e) * 3) << x;
        u += s.UStepX32;
        v += s.VStepX32;
        w += s.ZStepX32;
    }
}

TEST_F(WarpPortableTest, ZRowAdvancesOnlyInModesWithADepthBit) {
    const WarpVertex triangle[3] = {Vertex(2.3f, 1.2f), Vertex(14.6f, 6.4f), Vertex(5.1f, 13.8f)};
    // The triangle's top vertex is at 1.2, and with the half pixel added this gives row 1.
    const std::int32_t firstRow = FloatToInt32(1.2f + 0.5f);
    // A colour mode, with a Z buffer's address in the state all the same: the Z row stays on the
    // triangle's first row.
    std::vector<std::int32_t> colourRows;
    {
        CDrawing d(16, 16);
        d.Select();
        CWarpTestImage z(16, 16, PixelFormatId::D32);
        gRasterState.ZBase = z.pixels;
        gRasterState.ZPitch = 4 * z.pitch;
        CWarpSpanRecorder recorder(true);
        WarpDrawPolygon(triangle);
        // Without any calls the loop below would pass while checking nothing.
        ASSERT_FALSE(recorder.calls.empty());
        for (const WarpSpanCall& call : recorder.calls) {
            EXPECT_EQ(call.zRow, z.Row(firstRow)) << call.row;
            colourRows.push_back(call.row);
        }
    }
    // The Z mode: the Z row follows the rows.
    ResetRasterState();
    CWarpRenderer renderer(WarpCpuKind::C);
    CWarpTestImage z(16, 16, PixelFormatId::D32);
    CWarpTestImage depth(8, 8, PixelFormatId::D32);
    const std::int32_t clip[4] = {0, 15, 15, 0};
    renderer.SetClip(clip);
    renderer.SetTarget(nullptr);
    renderer.SetZBuffer(&z);
    // Colour target and texture are null in this mode; the Z buffer and the second texture take
    // their place. Clip and Z buffer are set before Begin, and the variant is selected last, once
    // it can depend on all of them.
    renderer.Begin();
    renderer.SetTexture(nullptr);
    renderer.SetTexture2(&depth);
    renderer.SetDepthCoefficients(0, 0, 1.0f);
    renderer.SelectVariant(0);
    // If another variant had been chosen, the comparison of rows below would say nothing about the
    // Z mode, so the test stops here.
    ASSERT_STREQ(gRasterState.variantName, "warpZC");
    CWarpSpanRecorder recorder(true);
    WarpDrawPolygon(triangle);
    std::vector<std::int32_t> zRows;
    for (const WarpSpanCall& call : recorder.calls)
        zRows.push_back(call.row);
    EXPECT_EQ(zRows, colourRows);
    EXPECT_TRUE(z.BorderIntact());
}

// The projected quad is larger than the view: its left side falls at x = -3 / 2 * 160 + 160 = -80
// and its right side at 6 / 5 * 160 + 160 = 352. Each pixel must therefore be covered exactly
// once, with no allowance for edges.
TEST_F(WarpPortableTest, PerspectiveQuadSamplesWithinOneTexelOfTheReference) {
    // A plane turned away to the right, filling a 320 x 240 view: depth 2 at its left side, 5 at its
    // right, about a texel per pixel, as a cube face seen at an angle.
    const WarpVertex quad[4] = {ProjectWarpVertex(-3, -4, 2.0, 0, 0, 160, 160, 120),
                                ProjectWarpVertex(6, -4, 5.0, 1, 0, 160, 160, 120),
                                ProjectWarpVertex(6, 4, 5.0, 1, 1, 160, 160, 120),
                                ProjectWarpVertex(-3, 4, 2.0, 0, 1, 160, 160, 120)};
    for (bool bottomUp : {false, true}) {
        ResetRasterState();
        CDrawing d(320, 240, PixelFormatId::R5G6B5, bottomUp);
        d.Select();
        // With true the spans are drawn as well as recorded, so the loop below can read texels
        // from the target.
        CWarpSpanRecorder recorder(true);
        WarpDrawPolygon(quad);
        CCoverage coverage(320, 240);
        coverage.Add(recorder.calls);
        const std::int32_t clip[4] = {0, 239, 319, 0};
        CWarpReference reference(quad, 256, 256, clip);
        int worst = 0;
        for (std::int32_t y = 0; y < 240; ++y) {
            for (std::int32_t x = 0; x < 320; ++x) {
                std::optional<WarpReferenceSample> sample = reference.Sample(x, y);
                ASSERT_TRUE(sample) << x << "," << y;
                ASSERT_EQ(coverage.At(x, y), 1) << x << "," << y;
                const std::uint32_t texel = d.target.GetPixel(x, y);
                const int dc =
                    std::abs(CoordinateColumn(texel) - static_cast<int>(std::floor(sample->column)));
                const int dr = std::abs(CoordinateRow(texel) - static_cast<int>(std::floor(sample->row)));
                worst = std::max({worst, dc, dr});
                // An error of one texel is allowed because the division by InvZ is done at run
                // starts, with whole-number steps for the pixels between.
                ASSERT_LE(dc, 1) << x << "," << y << " column " << sample->column;
                ASSERT_LE(dr, 1) << x << "," << y << " row " << sample->row;
            }
        }
        EXPECT_TRUE(d.target.BorderIntact());
        // Puts the largest error into the test report without checking it. The two names keep the
        // second pass from replacing the first.
        RecordProperty(bottomUp ? "worstBottomUp" : "worst", worst);
    }
}

TEST_F(WarpPortableTest, NonFiniteVertexSkipsOnlyItsTriangles) {
    CDrawing d(32, 32);
    d.Select();
    CWarpSpanRecorder recorder;
    // Fan of four triangles; vertex 3 is not a number, so triangles (0, 2, 3) and (0, 3, 4) are skipped.
    const WarpVertex fan[5] = {Vertex(16, 1.2f), Vertex(30, 8.3f), Vertex(28, 28.1f), Vertex(kNaN, 30),
                               Vertex(2, 10.4f)};
    WarpDrawPolygon(fan);
    ASSERT_FALSE(recorder.calls.empty());
    // The reference is built from the first three vertices alone, since (0, 1, 2) is the one
    // triangle without the bad vertex. A pixel outside it and away from its edges would have come
    // from a skipped triangle.
    const CWarpReference first(std::span(fan, 3), 256, 256, std::array<std::int32_t, 4>{0, 31, 31, 0}.data());
    for (const WarpSpanCall& call : recorder.calls)
        for (std::int32_t x = call.start; x < call.end; ++x)
            EXPECT_TRUE(first.Sample(x, call.row).has_value() ||
                        NearestBoundary({fan[0], fan[1], fan[2]}, x + 0.5, call.row + 0.5) < 1e-3)
                << x << "," << call.row;
}

TEST_F(WarpPortableTest, ParallelEdgesGiveZeroGradients) {
    CDrawing d(32, 32);
    d.Select();
    RasterState& s = gRasterState;
    // Nonzero values, so that the zeros expected below must have been written by setup and cannot
    // be left over from the reset.
    s.UStepX = s.VStepX = s.ZStepX = 123.0f;
    // Three points on one line: both upper edges have the slope 1.
    const WarpVertex line[3] = {Vertex(0.25f, 0.25f, 1, 0, 0), Vertex(4.25f, 4.25f, 0.5f, 0.5f, 0.25f),
                                Vertex(8.25f, 8.25f, 0.25f, 1, 1)};
    WarpDrawPolygon(line);
    EXPECT_EQ(s.UStepX, 0.0f);
    EXPECT_EQ(s.VStepX, 0.0f);
    EXPECT_EQ(s.ZStepX, 0.0f);
    EXPECT_EQ(s.UStepX32, 0.0f);
    EXPECT_EQ(s.ZStepXFixed, 0u);
    EXPECT_TRUE(d.target.BorderIntact());
}

TEST_F(WarpPortableTest, FixedDepthGradient) {
    struct Case {
        float rightW;
        // The gradient per pixel times 2^31, as a 32-bit pattern. A right value of 3 gives (3 - 1)
        // / 8 = 0.25, hence 0x20000000; 0 gives -0.125, hence 0xF0000000. From 9 up the gradient
        // is 1 or more and no longer fits, and the result is 0x80000000, the same as for -2.
        std::uint32_t fixed;
    };
    // w rises by rightW - 1 over 8 pixels.
    const Case cases[] = {{3.0f, 0x20000000},
                          {0.0f, 0xF0000000},
                          {9.0f, 0x80000000},
                          {17.0f, 0x80000000},
                          {-15.0f, 0x80000000}};
    for (const Case& c : cases) {
        CDrawing d(32, 32);
        d.Select();
        const WarpVertex triangle[3] = {Vertex(0, 0, 1), Vertex(8, 0, c.rightW), Vertex(0, 16, 1)};
        WarpDrawPolygon(triangle);
        EXPECT_EQ(gRasterState.ZStepXFixed, c.fixed) << c.rightW;
    }
}

// Checks the borders around the images only, not the picture: for such input it is not defined
// here which pixels get drawn. The list covers non-finite and huge values, coincident and nearly
// collinear points, zero and negative InvZ, and texture coordinates outside 0 to 1.
TEST_F(WarpPortableTest, DegenerateInputStaysInsideEveryBuffer) {
    const float huge = 1e30f;
    const std::vector<std::vector<WarpVertex>> polygons = {
        {Vertex(kNaN, 3), Vertex(10, 20), Vertex(3, 30)},
        {Vertex(4, kInf), Vertex(10, 20), Vertex(3, 30)},
        {Vertex(4, 2, kNaN), Vertex(10, 20), Vertex(3, 30)},
        {Vertex(4, 2, 1, kInf), Vertex(10, 20), Vertex(3, 30)},
        {Vertex(-huge, -huge), Vertex(huge, -huge), Vertex(huge, huge), Vertex(-huge, huge)},
        {Vertex(-huge, 5), Vertex(huge, 6), Vertex(3, 30)},
        {Vertex(2, -huge), Vertex(30, 5), Vertex(3, huge)},
        {Vertex(1e9f, 1e9f), Vertex(-1e9f, 12), Vertex(5, -1e9f)},
        {Vertex(5, 5), Vertex(5, 5), Vertex(5, 5)},
        {Vertex(3, 3), Vertex(3.0001f, 20), Vertex(3.0002f, 30)},
        {Vertex(3, 3), Vertex(30, 3.0000001f), Vertex(15, 3.0000002f)},
        {Vertex(3, 3, 0), Vertex(30, 5, 0), Vertex(15, 30, 0)},
        {Vertex(3, 3, -1, 0.5f, 0.5f), Vertex(30, 5, 1, 1, 0), Vertex(15, 30, 1e-30f, 0, 1)},
        {Vertex(3, 3, 1e30f, 1, 1), Vertex(30, 5, 1, 1, 0), Vertex(15, 30, 1, 0, 1)},
        {Vertex(0, 0, 1, -0.5f, -0.5f), Vertex(32, 0, 1, 1.5f, -0.5f), Vertex(32, 32, 1, 1.5f, 1.5f),
         Vertex(0, 32, 1, -0.5f, 1.5f)},
        {Vertex(0, 0, 1, 0, 0), Vertex(32, 0, 1, 1, 0), Vertex(32, 32, 1, 1, 1), Vertex(0, 32, 1, 0, 1)},
        {Vertex(0, 0, 1, -1e9f, 1e9f), Vertex(32, 0, 1e-6f, 1e9f, 0), Vertex(16, 32, 1, 0, -1e9f)},
    };
    struct Target {
        PixelFormatId format;
        std::uint32_t textureBits;
        std::uint32_t flags;
    };
    const Target targets[] = {
        {PixelFormatId::R5G6B5, 16, 0},
        {PixelFormatId::R5G6B5, 16, kWarpFlagBilinear},
        {PixelFormatId::X8R8G8B8, 32, 0},
        {PixelFormatId::X8R8G8B8, 32, kWarpFlagBilinear},
        {PixelFormatId::R8G8B8, 32, kWarpFlagBilinear},
    };
    for (const Target& t : targets) {
        for (const auto& polygon : polygons) {
            ResetRasterState();
            CWarpRenderer renderer(WarpCpuKind::C);
            CWarpTestImage target(32, 32, t.format);
            // A small texture, with a border that catches any read outside under the sanitizers.
            CWarpTestImage texture(16, 8,
                                   t.textureBits == 16 ? PixelFormatId::R5G6B5 : PixelFormatId::X8R8G8B8);
            WarpBindFullTarget(renderer, &target, &texture);
            renderer.SelectVariant(t.flags);
            // Makes sure a setup routine exists before WarpDrawPolygon relies on it.
            ASSERT_NE(gRasterState.SetupRoutine, nullptr);
            WarpDrawPolygon(polygon);
            EXPECT_TRUE(target.BorderIntact()) << polygon[0].X << "," << polygon[0].Y;
        }
    }
    // The Z spans on the same polygons.
    for (const auto& polygon : polygons) {
        for (bool z32 : {false, true}) {
            ResetRasterState();
            CWarpRenderer renderer(WarpCpuKind::C);
            CWarpTestImage z(32, 32, z32 ? PixelFormatId::D32 : PixelFormatId::D16);
            CWarpTestImage depth(16, 8, PixelFormatId::D32);
            // No colour target is bound in this mode, so the clip covering the 32 by 32 Z buffer
            // is set explicitly.
            const std::int32_t clip[4] = {0, 31, 31, 0};
            renderer.SetClip(clip);
            renderer.SetTarget(nullptr);
            renderer.SetZBuffer(&z);
            renderer.Begin();
            renderer.SetTexture(nullptr);
            renderer.SetTexture2(&depth);
            // There is no constant term in either set, so the denominator becomes zero wherever
            // the u or v it depends on is zero. The spans have to get through that without writing
            // outside the row.
            renderer.SetDepthCoefficients(1e-3f, 0, 0);
            renderer.SetDepth16Coefficients(0, 1e-3f, 0, 5);
            renderer.SelectVariant(0);
            WarpDrawPolygon(polygon);
            EXPECT_TRUE(z.BorderIntact());
        }
    }
}

// Setup has to reject a null end and an end beyond the buffer's capacity before it uses the
// vertices. The three vertices form an ordinary triangle inside the target, so a missing check on
// the end would show up as recorded spans.
TEST_F(WarpPortableTest, VertexEndOutsideTheBufferDrawsNothing) {
    CDrawing d(16, 16);
    d.Select();
    CWarpSpanRecorder recorder;
    RasterState& s = gRasterState;
    for (RasterVertex* end : {static_cast<RasterVertex*>(nullptr), s.Vertices + kRasterMaxVertices + 1}) {
        // Written again in each round because setup may change the buffer in place.
        s.Vertices[0] = Vertex(1, 1);
        s.Vertices[1] = Vertex(14, 2);
        s.Vertices[2] = Vertex(6, 14);
        s.VertexEnd = end;
        s.SetupRoutine();
    }
    EXPECT_TRUE(recorder.calls.empty());
}

} // namespace
