#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "raster/SpanState.h"
#include "scene/warp/WarpK63D.h"
#include "scene/warp/WarpPentium.h"
#include "scene/warp/WarpRenderer.h"
#include "scene/warp/testing/WarpPentiumTestSupport.h"
#include "scene/warp/testing/WarpTestSupport.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

WarpVertex Vertex(float x, float y, float w = 1.0f, float u = 0.0f, float v = 0.0f) {
    WarpVertex vertex{};
    vertex.X = x;
    vertex.Y = y;
    vertex.InvZ = w;
    vertex.U = u;
    vertex.V = v;
    return vertex;
}

class WarpK63DTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRasterState();
        gSpanState = SpanState{};
    }
    void TearDown() override { ResetRasterState(); }
};

std::int32_t LastRowOf(const CImage& image) {
    return static_cast<std::int32_t>(image.height) - 1;
}

// Binds a Z buffer and a depth texture as the Z variants need them (no target, no colour texture),
// with depth factors of 1 (32-bit Z) and 65536 (16-bit Z, no offset), so that both Z buffers receive
// the depth texel's 16-bit value.
void BindDepth(CWarpRenderer& renderer, CImage& zBuffer, CImage& depthTexture) {
    const std::int32_t clip[4] = {0, LastRowOf(zBuffer), static_cast<std::int32_t>(zBuffer.width) - 1, 0};
    renderer.SetClip(clip);
    renderer.SetTarget(nullptr);
    renderer.SetZBuffer(&zBuffer);
    renderer.Begin();
    renderer.SetTexture(nullptr);
    renderer.SetTexture2(&depthTexture);
    renderer.SetDepthCoefficients(0, 0, 1.0f);
    renderer.SetDepth16Coefficients(0, 0, 1.0f / 65536, 0);
}

// ---------------------------------------------------------------------------------------------------
// The chooser.

TEST_F(WarpK63DTest, KindsChooseTheirRoutines) {
    struct Case {
        WarpCpuKind kind;
        PixelFormatId target; // the Z buffer's format in the Z mode
        bool depth;
        std::uint32_t flags;
        bool masked;
        RasterRoutine setup, walker, span;
        const char* name;
    };
    const Case cases[] = {
        {WarpCpuKind::K63D, PixelFormatId::R5G6B5, false, 0, false, &DrawPolygonK63D, &EdgeWalkK63D,
         &SpanK63D16, "warpK63D"},
        {WarpCpuKind::K63D, PixelFormatId::R5G6B5, false, kWarpFlagBilinear, false, &DrawPolygonK63D,
         &EdgeWalkK63D, &SpanK63D16, "warpK63D"},
        {WarpCpuKind::K63D, PixelFormatId::X8R8G8B8, false, kWarpFlagBilinear, false, &DrawPolygonK63D,
         &EdgeWalkK63D, &SpanK63D32, "warp32K63D"},
        {WarpCpuKind::K63D, PixelFormatId::R8G8B8, false, 0, false, &DrawPolygonK63D, &EdgeWalkK63D,
         &SpanK63D24, "warp24K63D"},
        {WarpCpuKind::K63D, PixelFormatId::D16, true, 0, false, &DrawPolygonK63D, &EdgeWalkK63D, &SpanK63DZ16,
         "warpZK63D"},
        {WarpCpuKind::K63D, PixelFormatId::D32, true, 0, true, &DrawPolygonK63D, &EdgeWalkMaskedK63D,
         &SpanK63DZ32, "warpZK63D"},
        {WarpCpuKind::K7, PixelFormatId::R5G6B5, false, 0, false, &DrawPolygonK63D, &EdgeWalkK63D,
         &SpanK63D16, "warpK63D"},
        {WarpCpuKind::K7, PixelFormatId::R5G6B5, false, kWarpFlagBilinear, false, &DrawPolygonPII,
         &EdgeWalkPII, &SpanMMX16BF, "warpBFPII(OnK7)"},
        {WarpCpuKind::K7, PixelFormatId::X8R8G8B8, false, 0, false, &DrawPolygonK63D, &EdgeWalkK63D,
         &SpanK63D32, "warp32K63D"},
        {WarpCpuKind::K7, PixelFormatId::R8G8B8, false, kWarpFlagBilinear, false, &DrawPolygonPII,
         &EdgeWalkPII, &SpanPII24BF, "warp24BFPII"},
        {WarpCpuKind::K7, PixelFormatId::D32, true, kWarpFlagBilinear, false, &DrawPolygonK63D, &EdgeWalkK63D,
         &SpanK63DZ32, "warpZK63D"},
    };
    auto texture16 = MakeCoordinateTexture(4, 16);
    auto texture32 = MakeCoordinateTexture(4, 32);
    CWarpTestImage depth(4, 4, PixelFormatId::D32);
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("case " + std::to_string(index++));
        ResetRasterState();
        CWarpRenderer renderer(c.kind);
        CWarpTestImage surface(8, 8, c.target);
        if (c.depth) {
            BindDepth(renderer, surface, depth);
        } else {
            WarpBindFullTarget(renderer, &surface,
                               c.target == PixelFormatId::R5G6B5 ? texture16.get() : texture32.get());
        }
        renderer.SetMaskedZ(c.masked);
        renderer.SelectVariant(c.flags);
        const RasterState& s = gRasterState;
        EXPECT_EQ(s.SetupRoutine, c.setup);
        EXPECT_EQ(s.EdgeRoutine, c.walker);
        EXPECT_EQ(s.SpanRoutine, c.span);
        EXPECT_STREQ(s.variantName, c.name);
    }
}

// ---------------------------------------------------------------------------------------------------
// One span, from a hand-made edge and gradients.

struct CK6SpanRig {
    CK6SpanRig(CWarpTestImage& texture, PixelFormatId format = PixelFormatId::R5G6B5)
        : renderer(WarpCpuKind::K63D), target(160, 1, format) {
        WarpBindFullTarget(renderer, &target, &texture);
        target.FillWith(0xEEEEEEEEu);
    }
    // The first pixel samples (u, v, w) exactly; the gradients are per pixel.
    void Run(RasterRoutine span, std::int32_t length, float u, float v, float w, float dudx, float dvdx,
             float dwdx) {
        RasterState& s = gRasterState;
        edge = WarpEdge{};
        edge.X = 1.0f;
        edge.U = u;
        edge.V = v;
        edge.InvZ = w;
        s.UStepX = dudx;
        s.VStepX = dvdx;
        s.ZStepX = dwdx;
        s.UStepX32 = 32 * dudx;
        s.VStepX32 = 32 * dvdx;
        s.ZStepX32 = 32 * dwdx;
        SpanState& ss = gSpanState;
        ss.SpanEdge = &edge;
        ss.FirstX = 0;
        ss.EndX = length;
        ss.PixelRow = target.pixels;
        span();
    }
    std::uint32_t At(std::int32_t x) const { return target.GetPixel(x, 0); }

    CWarpRenderer renderer;
    CWarpTestImage target;
    WarpEdge edge{};
};

// The columns a K6 span of `length` pixels draws for the exact coordinate c(x) = (u + x dudx) /
// (w + x dwdx), computed in double precision from the structure of the span: full runs of 32 from
// their exact ends, then a rest that ends on its last pixel. Every truncation the prediction makes
// must lie well inside a word, so that single-precision arithmetic reaches the same words.
std::vector<std::int32_t> PredictColumns(std::int32_t length, double u, double w, double dudx, double dwdx) {
    const auto at = [&](std::int32_t x) { return (u + x * dudx) / (w + x * dwdx); };
    const auto truncate = [](double value, double unit) {
        const double units = value / unit;
        const double fraction = units - std::floor(units);
        EXPECT_TRUE(fraction > 0.01 && fraction < 0.99) << "too near a word boundary: " << units;
        return static_cast<std::int32_t>(std::floor(units));
    };
    std::vector<std::int32_t> columns;
    const auto draw = [&](std::int32_t count, std::int32_t word, std::int32_t step) {
        for (std::int32_t i = 0; i < count; ++i)
            columns.push_back(((word + i * step) & 0xFFFF) >> 6);
    };
    const std::int32_t full = length / 32;
    for (std::int32_t k = 0; k < full; ++k) {
        const double a = at(32 * k), b = at(32 * k + 32);
        draw(32, truncate(a, 32768.0), truncate(b - a, 1048576.0));
    }
    const std::int32_t rest = length - 32 * full;
    if (rest > 0) {
        const double a = at(32 * full);
        const double b = at(32 * full + rest - 1);
        const double reciprocal = SpanState::ReciprocalTable[static_cast<std::size_t>(rest - 1)];
        draw(rest, truncate(a, 32768.0), rest > 1 ? truncate((b - a) * reciprocal, 32768.0) : 0);
    }
    return columns;
}

TEST_F(WarpK63DTest, SpansAreFullRunsOfThirtyTwoThenARestEndingOnItsLastPixel) {
    // A strongly perspective span on a coordinate texture: column 2.3 at the start, 20 texels a pixel
    // before the divide by w = 1 + x / 8.
    auto texture = MakeCoordinateTexture(256, 16);
    const double scale = 2097152.0; // texel units of the colour words
    const double u = 2.3 * scale, w = 1.0, dudx = 20 * scale, dwdx = 1.0 / 8;
    struct Case {
        std::int32_t length;
        std::int32_t exactPixel;  // a pixel drawn at its exact coordinate (a stretch's first)
        std::int32_t linearPixel; // a pixel of a run, off its own sample by more than a texel
    };
    const Case cases[] = {
        {31, 0, -1},  // rest only
        {32, 0, 31},  // one full run: pixel 31 lies on the way to pixel 32, not on its own sample
        {33, 32, 31}, // one run, then one pixel at the run's end coordinates
        {64, 32, -1}, // two runs, no rest
        {70, 64, -1}, // two runs and a rest of 6
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length));
        ResetRasterState();
        CK6SpanRig rig(*texture);
        rig.Run(&SpanK63D16, c.length, static_cast<float>(u), 0, static_cast<float>(w),
                static_cast<float>(dudx), 0, static_cast<float>(dwdx));
        const std::vector<std::int32_t> expected = PredictColumns(c.length, u, w, dudx, dwdx);
        for (std::int32_t x = 0; x < c.length; ++x) {
            EXPECT_EQ(CoordinateColumn(rig.At(x)), expected[static_cast<std::size_t>(x)]) << "pixel " << x;
            EXPECT_EQ(CoordinateRow(rig.At(x)), 0) << "pixel " << x;
        }
        EXPECT_EQ(rig.At(c.length), 0xEEEEu) << "nothing past the span";
        const auto exactColumn = [&](std::int32_t x) {
            return static_cast<std::int32_t>((u + x * dudx) / (w + x * dwdx) / scale);
        };
        EXPECT_EQ(CoordinateColumn(rig.At(c.exactPixel)), exactColumn(c.exactPixel));
        if (c.linearPixel >= 0) {
            EXPECT_LT(CoordinateColumn(rig.At(c.linearPixel)) + 1, exactColumn(c.linearPixel));
        }
    }
    // A rest ends on its last pixel: 31 pixels end at the exact column of pixel 30.
    ResetRasterState();
    CK6SpanRig rig(*texture);
    rig.Run(&SpanK63D16, 31, static_cast<float>(u), 0, static_cast<float>(w), static_cast<float>(dudx), 0,
            static_cast<float>(dwdx));
    const double last = (u + 30 * dudx) / (w + 30 * dwdx) / scale;
    EXPECT_LE(std::abs(CoordinateColumn(rig.At(30)) - static_cast<std::int32_t>(last)), 1);
}

TEST_F(WarpK63DTest, SinglePixelSpansDrawTheStartTexelInEveryFormat) {
    auto texture16 = MakeCoordinateTexture(256, 16);
    auto texture32 = MakeCoordinateTexture(256, 32);
    struct Case {
        RasterRoutine span;
        PixelFormatId format;
        std::uint32_t untouched;
    };
    const Case cases[] = {
        {&SpanK63D16, PixelFormatId::R5G6B5, 0xEEEE},
        {&SpanK63D32, PixelFormatId::X8R8G8B8, 0xEEEEEEEE},
        {&SpanK63D24, PixelFormatId::R8G8B8, 0xEEEEEE},
    };
    for (const Case& c : cases) {
        ResetRasterState();
        CK6SpanRig rig(c.format == PixelFormatId::R5G6B5 ? *texture16 : *texture32, c.format);
        // Column 77.9 and row 140.2 at w = 0.5, with large steps that must not matter.
        const float scale = 2097152.0f;
        rig.Run(c.span, 1, 77.9f * scale * 0.5f, 140.2f * scale * 0.5f, 0.5f, 5e8f, -3e8f, 0.25f);
        EXPECT_EQ(CoordinateColumn(rig.At(0)), 77);
        EXPECT_EQ(CoordinateRow(rig.At(0) & 0xFFFFFF), 140);
        EXPECT_EQ(rig.At(1), c.untouched);
    }
}

// ---------------------------------------------------------------------------------------------------
// Against the Pentium-class and portable routines on the harness.

// A random convex polygon on a plane seen in perspective: 3 to 7 vertices on a circle of the plane,
// tilted up to 60 degrees from the view, 0.3 to 1 texel of a texture of `textureSize` texels per pixel
// at its centre, around a texture point in the middle of the texture.
std::vector<WarpVertex> RandomPlanarPolygon(std::mt19937& rng, std::int32_t width, std::int32_t height,
                                            double textureSize) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double focal = width * 0.6, cx = width / 2.0, cy = height / 2.0;
    for (;;) {
        const double z = 2.5 + 5.5 * unit(rng);
        const double centre[3] = {((-0.1 + 1.2 * unit(rng)) * width - cx) * z / focal,
                                  ((-0.1 + 1.2 * unit(rng)) * height - cy) * z / focal, z};
        const double tilt = 1.05 * unit(rng), turn = 6.2831853 * unit(rng);
        const double normal[3] = {std::sin(tilt) * std::cos(turn), std::sin(tilt) * std::sin(turn),
                                  -std::cos(tilt)};
        double e1[3] = {normal[1], -normal[0], 0};
        const double l1 = std::hypot(e1[0], e1[1]);
        if (l1 < 1e-6) {
            e1[0] = 1;
            e1[1] = 0;
        } else {
            e1[0] /= l1;
            e1[1] /= l1;
        }
        const double e2[3] = {normal[1] * e1[2] - normal[2] * e1[1], normal[2] * e1[0] - normal[0] * e1[2],
                              normal[0] * e1[1] - normal[1] * e1[0]};
        const double radius = (5 + 60 * unit(rng)) * z / focal;
        const double perUnit = (0.3 + 0.7 * unit(rng)) * focal / z / textureSize;
        const double u0 = 0.3 + 0.4 * unit(rng), v0 = 0.3 + 0.4 * unit(rng);
        const int count = 3 + static_cast<int>(rng() % 5);
        std::vector<double> angles;
        for (int i = 0; i < count; ++i)
            angles.push_back(6.2831853 * unit(rng));
        std::sort(angles.begin(), angles.end());
        std::vector<WarpVertex> polygon;
        bool inFront = true;
        for (double a : angles) {
            const double ca = std::cos(a) * radius, sa = std::sin(a) * radius;
            const double p[3] = {centre[0] + ca * e1[0] + sa * e2[0], centre[1] + ca * e1[1] + sa * e2[1],
                                 centre[2] + ca * e1[2] + sa * e2[2]};
            inFront = inFront && p[2] > 2.0;
            polygon.push_back(ProjectWarpVertex(p[0], p[1], p[2], static_cast<float>(u0 + ca * perUnit),
                                                static_cast<float>(v0 + sa * perUnit), focal, cx, cy));
        }
        if (inFront)
            return polygon;
    }
}

// Orientations of the cube views: every 30 degrees of yaw at four pitches, some rolled.
struct Orientation {
    double yaw, pitch, roll;
};
std::vector<Orientation> ManyOrientations() {
    std::vector<Orientation> orientations;
    int i = 0;
    for (int yaw = 0; yaw < 12; ++yaw)
        for (const double pitch : {-1.3, -0.5, 0.2, 0.9})
            orientations.push_back({yaw * 0.5236 + 0.05, pitch, (i++ % 3) * 0.4});
    return orientations;
}

// Random fans and the faces of cube views, each cut into its triangles.
std::vector<std::vector<WarpVertex>> ComparisonTriangles(std::int32_t width, std::int32_t height,
                                                         double textureSize) {
    std::vector<std::vector<WarpVertex>> polygons;
    std::mt19937 rng(1234);
    for (int i = 0; i < 40; ++i)
        polygons.push_back(RandomPlanarPolygon(rng, width, height, textureSize));
    for (const Orientation& o : ManyOrientations()) {
        if (static_cast<int>(o.yaw * 10) % 2 != 0)
            continue; // half the orientations keep the sanitizer build quick
        for (auto& face : CubeView(o.yaw, o.pitch, o.roll, width, width / 2.0, height / 2.0))
            polygons.push_back(face);
    }
    std::vector<std::vector<WarpVertex>> triangles;
    for (const auto& polygon : polygons)
        for (std::size_t k = 2; k < polygon.size(); ++k)
            triangles.push_back({polygon[0], polygon[k - 1], polygon[k]});
    return triangles;
}

// The rows the setup handed its walker: first, middle and end row of each triangle.
struct RowSplit {
    std::int32_t first, middle, end;
    bool operator==(const RowSplit&) const = default;
};
std::vector<RowSplit>* gRowSplits = nullptr;
RasterRoutine gWalker = nullptr;
void RecordRowSplit() {
    gRowSplits->push_back({gSpanState.FirstRow, gSpanState.MiddleRow, gSpanState.EndRow});
    gWalker();
}

// One triangle drawn by a renderer of the given kind, with its spans recorded and drawn.
struct Drawing {
    std::map<std::int32_t, std::pair<std::int32_t, std::int32_t>> spans; // row -> [start, end)
    std::vector<RowSplit> rows;
};

// bind: binds the renderer's surfaces; the target keeps what earlier drawings left, only the pixels
// of the recorded spans are this drawing's.
template <class Bind>
Drawing Draw(WarpCpuKind kind, std::span<const WarpVertex> triangle, Bind bind) {
    ResetRasterState();
    gSpanState = SpanState{};
    Drawing drawing;
    CWarpRenderer renderer(kind);
    bind(renderer);
    renderer.SelectVariant(0);
    std::vector<WarpSpanCall> calls;
    if (kind == WarpCpuKind::C) {
        CWarpSpanRecorder recorder(true);
        WarpDrawPolygon(triangle);
        calls = recorder.calls;
    } else {
        gRowSplits = &drawing.rows;
        gWalker = gRasterState.EdgeRoutine;
        gRasterState.EdgeRoutine = &RecordRowSplit;
        CWarpPentiumSpanRecorder recorder(true);
        WarpDrawPolygon(triangle);
        calls = recorder.calls;
        gRowSplits = nullptr;
    }
    for (const WarpSpanCall& call : calls) {
        EXPECT_EQ(drawing.spans.count(call.row), 0u) << "row " << call.row << " drawn twice";
        drawing.spans[call.row] = {call.start, call.end};
    }
    return drawing;
}

// The K6 drawing of a triangle against the PII one (rows exactly, span ends within a pixel; a row
// with a one-pixel span in one may be empty in the other) and the portable one (every pixel both
// draw, except on the last clip row, whose rule differs, goes to `pixel`).
template <class PixelCheck>
void Compare(const Drawing& portable, const Drawing& pii, const Drawing& k6, std::int32_t lastClipRow,
             PixelCheck pixel) {
    EXPECT_EQ(k6.rows, pii.rows);
    std::map<std::int32_t, bool> rows;
    for (const auto& [row, span] : pii.spans)
        rows[row] = true;
    for (const auto& [row, span] : k6.spans)
        rows[row] = true;
    for (const auto& [row, unused] : rows) {
        const auto p = pii.spans.find(row);
        const auto q = k6.spans.find(row);
        if (p == pii.spans.end() || q == k6.spans.end()) {
            const auto& only = p == pii.spans.end() ? q->second : p->second;
            EXPECT_LE(only.second - only.first, 1) << "row " << row << " drawn by one only";
            continue;
        }
        EXPECT_LE(std::abs(p->second.first - q->second.first), 1) << "row " << row;
        EXPECT_LE(std::abs(p->second.second - q->second.second), 1) << "row " << row;
    }
    for (const auto& [row, span] : k6.spans) {
        const auto p = portable.spans.find(row);
        if (row == lastClipRow || p == portable.spans.end())
            continue;
        const std::int32_t from = std::max(p->second.first, span.first);
        const std::int32_t to = std::min(p->second.second, span.second);
        for (std::int32_t x = from; x < to; ++x)
            pixel(x, row);
    }
}

int PlainDistance(int a, int b) {
    return std::abs(a - b);
}

// The distance of two texel numbers on a circle of 256.
int CircularDistance(int a, int b) {
    const int d = std::abs(a - b) % 256;
    return std::min(d, 256 - d);
}

// Whether a K6 sample (column and row) stays with the portable one: within one texel of it on each
// axis; or, where the portable sample strays (under steep texture gradients, where its linear steps
// fall short of the exact coordinates), no farther than it from the exact sample.
bool NearPortable(std::uint32_t portable, std::uint32_t k6, const CWarpReference& reference, std::int32_t x,
                  std::int32_t y, int (*distance)(int, int)) {
    const int pc = CoordinateColumn(portable), pr = CoordinateRow(portable);
    const int kc = CoordinateColumn(k6), kr = CoordinateRow(k6);
    if (distance(pc, kc) <= 1 && distance(pr, kr) <= 1)
        return true;
    const auto exact = reference.Sample(x, y);
    if (!exact)
        return false;
    const int ec = static_cast<int>(std::floor(exact->column)) & 255;
    const int er = static_cast<int>(std::floor(exact->row)) & 255;
    return distance(kc, ec) <= distance(pc, ec) && distance(kr, er) <= distance(pr, er);
}

TEST_F(WarpK63DTest, ColourSpansMatchThePentiumRowsAndSampleWithinOneTexelOfThePortableRoutines) {
    constexpr std::int32_t kWidth = 128, kHeight = 96;
    struct Format {
        PixelFormatId format;
        std::uint32_t textureBits;
        std::uint32_t mask;
    };
    const Format formats[] = {
        {PixelFormatId::R5G6B5, 16, 0xFFFF},
        {PixelFormatId::X8R8G8B8, 32, 0xFFFFFFFF},
        {PixelFormatId::R8G8B8, 32, 0xFFFFFF},
    };
    const std::int32_t clip[4] = {0, kHeight - 1, kWidth - 1, 0};
    const auto triangles = ComparisonTriangles(kWidth, kHeight, 256);
    for (const Format& f : formats) {
        SCOPED_TRACE(std::to_string(f.textureBits) + " " + std::to_string(static_cast<int>(f.format)));
        auto texture = MakeCoordinateTexture(256, f.textureBits);
        CWarpTestImage portableTarget(kWidth, kHeight, f.format), piiTarget(kWidth, kHeight, f.format),
            k6Target(kWidth, kHeight, f.format);
        for (const auto& triangle : triangles) {
            const auto bindTo = [&](CWarpTestImage& target) {
                return [&](CWarpRenderer& renderer) { WarpBindFullTarget(renderer, &target, texture.get()); };
            };
            const Drawing portable = Draw(WarpCpuKind::C, triangle, bindTo(portableTarget));
            const Drawing pii = Draw(WarpCpuKind::PII, triangle, bindTo(piiTarget));
            const Drawing k6 = Draw(WarpCpuKind::K63D, triangle, bindTo(k6Target));
            const CWarpReference reference(triangle, 256, 256, clip);
            Compare(portable, pii, k6, kHeight - 1, [&](std::int32_t x, std::int32_t y) {
                const std::uint32_t expected = portableTarget.GetPixel(x, y) & f.mask;
                const std::uint32_t actual = k6Target.GetPixel(x, y) & f.mask;
                EXPECT_TRUE(NearPortable(expected, actual, reference, x, y, PlainDistance))
                    << x << "," << y << std::hex << " portable " << expected << " K6 " << actual;
            });
            if (HasFailure())
                return;
        }
        EXPECT_TRUE(k6Target.BorderIntact());
    }
}

// A 512 x 512 depth texture whose texels name their column and row (mod 256) in both halves: the
// portable depth spans read the upper half, the others the lower one.
std::unique_ptr<CWarpTestImage> MakeDepthCoordinateTexture(std::uint32_t width, std::uint32_t height) {
    auto texture = std::make_unique<CWarpTestImage>(width, height, PixelFormatId::D32);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t h = (y & 255u) << 8 | (x & 255u);
            texture->SetPixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), h << 16 | h);
        }
    return texture;
}

TEST_F(WarpK63DTest, DepthSpansMatchThePentiumRowsAndSampleWithinOneTexelOfThePortableRoutines) {
    constexpr std::int32_t kWidth = 128, kHeight = 96;
    auto depthTexture = MakeDepthCoordinateTexture(512, 512);
    const std::int32_t clip[4] = {0, kHeight - 1, kWidth - 1, 0};
    const auto triangles = ComparisonTriangles(kWidth, kHeight, 512);
    for (const PixelFormatId format : {PixelFormatId::D16, PixelFormatId::D32}) {
        SCOPED_TRACE(static_cast<int>(format));
        CWarpTestImage portableZ(kWidth, kHeight, format), piiZ(kWidth, kHeight, format),
            k6Z(kWidth, kHeight, format);
        for (const auto& triangle : triangles) {
            const auto bindTo = [&](CWarpTestImage& z) {
                return [&](CWarpRenderer& renderer) { BindDepth(renderer, z, *depthTexture); };
            };
            const Drawing portable = Draw(WarpCpuKind::C, triangle, bindTo(portableZ));
            const Drawing pii = Draw(WarpCpuKind::PII, triangle, bindTo(piiZ));
            const Drawing k6 = Draw(WarpCpuKind::K63D, triangle, bindTo(k6Z));
            // The depth words repeat with the texture: a sample a little left of column 0 is column 511
            // for them where the portable span clamps it to 0, one texel apart on the circle.
            const CWarpReference reference(triangle, 512, 512, clip);
            Compare(portable, pii, k6, kHeight - 1, [&](std::int32_t x, std::int32_t y) {
                const std::uint32_t expected = portableZ.GetPixel(x, y) & 0xFFFF;
                const std::uint32_t actual = k6Z.GetPixel(x, y) & 0xFFFF;
                EXPECT_TRUE(NearPortable(expected, actual, reference, x, y, CircularDistance))
                    << x << "," << y << std::hex << " portable " << expected << " K6 " << actual;
            });
            if (HasFailure())
                return;
        }
        EXPECT_TRUE(k6Z.BorderIntact());
    }
}

// ---------------------------------------------------------------------------------------------------
// Reads stay inside the textures.

TEST_F(WarpK63DTest, ColourReadsStayInsideTheTexture) {
    // Odd textures, one bottom-up, sampled from -0.7 to 1.7 of their size: every pixel is one of their
    // texels, none from the guard border around them.
    struct Case {
        PixelFormatId target;
        PixelFormatId texture;
        std::uint32_t mask;
    };
    const Case cases[] = {
        {PixelFormatId::R5G6B5, PixelFormatId::R5G6B5, 0xFFFF},
        {PixelFormatId::X8R8G8B8, PixelFormatId::X8R8G8B8, 0xFFFFFFFF},
        {PixelFormatId::R8G8B8, PixelFormatId::X8R8G8B8, 0xFFFFFF},
    };
    struct Shape {
        std::uint32_t width, height;
        bool bottomUp;
    };
    const Shape shapes[] = {{37, 19, false}, {1, 1, false}, {16, 8, true}, {512, 3, false}};
    for (const Case& c : cases) {
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(std::to_string(shape.width) + "x" + std::to_string(shape.height));
            ResetRasterState();
            CWarpTestImage texture(shape.width, shape.height, c.texture, 8, shape.bottomUp);
            const std::uint32_t texels = shape.width * shape.height;
            for (std::uint32_t i = 0; i < texels; ++i)
                texture.SetPixel(static_cast<std::int32_t>(i % shape.width),
                                 static_cast<std::int32_t>(i / shape.width), 0x1000 + i);
            CWarpTestImage target(90, 50, c.target);
            target.FillWith(0);
            CWarpRenderer renderer(WarpCpuKind::K63D);
            WarpBindFullTarget(renderer, &target, &texture);
            renderer.SelectVariant(0);
            const WarpVertex quad[4] = {Vertex(-3, -2, 1.0f, -0.7f, -0.7f), Vertex(95, 1, 0.4f, 1.7f, -0.7f),
                                        Vertex(88, 55, 0.7f, 1.7f, 1.7f), Vertex(2, 47, 1.5f, -0.7f, 1.7f)};
            WarpDrawPolygon(quad);
            int drawn = 0;
            for (std::int32_t y = 0; y < 50; ++y)
                for (std::int32_t x = 0; x < 90; ++x) {
                    const std::uint32_t value = target.GetPixel(x, y) & c.mask;
                    if (value == 0)
                        continue;
                    ++drawn;
                    ASSERT_GE(value, 0x1000u) << x << "," << y;
                    ASSERT_LT(value, 0x1000u + texels) << x << "," << y;
                }
            EXPECT_GT(drawn, 90 * 50 * 3 / 4);
            EXPECT_TRUE(target.BorderIntact());
            EXPECT_TRUE(texture.BorderIntact());
        }
    }
}

TEST_F(WarpK63DTest, DepthReadsStayInsideTexturesOfOtherWidths) {
    // The depth spans take a column and row as the word >> 7, for 512 texels: narrower and wider
    // textures are read inside, at their last column and row for the words beyond them.
    struct Shape {
        std::uint32_t width, height;
    };
    const Shape shapes[] = {{100, 60}, {1024, 8}, {1, 1}, {512, 512}};
    for (const Shape& shape : shapes) {
        for (const PixelFormatId format : {PixelFormatId::D16, PixelFormatId::D32}) {
            SCOPED_TRACE(std::to_string(shape.width) + "x" + std::to_string(shape.height));
            ResetRasterState();
            // Low halves 1 .. W x H, high halves a pattern no texel of the border has.
            CWarpTestImage texture(shape.width, shape.height, PixelFormatId::D32);
            const std::uint32_t texels = shape.width * shape.height;
            for (std::uint32_t i = 0; i < texels; ++i)
                texture.SetPixel(static_cast<std::int32_t>(i % shape.width),
                                 static_cast<std::int32_t>(i / shape.width), (1 + i) & 0xFFFF);
            CWarpTestImage z(70, 40, format);
            z.FillWith(0);
            CWarpRenderer renderer(WarpCpuKind::K63D);
            BindDepth(renderer, z, texture);
            renderer.SelectVariant(0);
            ASSERT_EQ(gRasterState.SpanRoutine, format == PixelFormatId::D16 ? &SpanK63DZ16 : &SpanK63DZ32);
            const WarpVertex quad[4] = {Vertex(-3, -2, 1.0f, -0.4f, -0.4f), Vertex(75, 1, 0.4f, 1.4f, -0.4f),
                                        Vertex(72, 45, 0.7f, 1.4f, 1.4f), Vertex(2, 43, 1.5f, -0.4f, 1.4f)};
            WarpDrawPolygon(quad);
            int drawn = 0;
            for (std::int32_t y = 0; y < 40; ++y)
                for (std::int32_t x = 0; x < 70; ++x) {
                    const std::uint32_t value = z.GetPixel(x, y) & 0xFFFF;
                    if (value == 0)
                        continue;
                    ++drawn;
                    ASSERT_LE(value, std::min(texels, 0xFFFFu)) << x << "," << y;
                }
            EXPECT_GT(drawn, 70 * 40 * 3 / 4);
            EXPECT_TRUE(z.BorderIntact());
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Degenerate input.

TEST_F(WarpK63DTest, EqualSlopesGiveZeroGradientsAndNonFiniteVerticesSkipTheirTriangles) {
    auto texture = MakeCoordinateTexture(256, 16);
    // Collinear vertices whose slopes are exactly equal: no reciprocal of zero, zero gradients.
    {
        CWarpTestImage target(40, 40, PixelFormatId::R5G6B5);
        CWarpRenderer renderer(WarpCpuKind::K63D);
        WarpBindFullTarget(renderer, &target, texture.get());
        renderer.SelectVariant(0);
        gRasterState.UStepX = gRasterState.VStepX = gRasterState.ZStepX = 123.0f;
        const WarpVertex line[3] = {Vertex(10, 10, 1, 0, 0), Vertex(14, 18, 0.5f, 1, 0),
                                    Vertex(18, 26, 0.25f, 1, 1)};
        WarpDrawPolygon(line);
        EXPECT_EQ(gRasterState.UStepX, 0.0f);
        EXPECT_EQ(gRasterState.VStepX, 0.0f);
        EXPECT_EQ(gRasterState.ZStepX, 0.0f);
        EXPECT_TRUE(target.BorderIntact());
    }
    // Slivers whose slopes differ in the last bits: gradients saturate, nothing leaves the buffers.
    {
        CWarpTestImage target(40, 40, PixelFormatId::R5G6B5);
        CWarpRenderer renderer(WarpCpuKind::K63D);
        WarpBindFullTarget(renderer, &target, texture.get());
        renderer.SelectVariant(0);
        for (int i = 0; i < 50; ++i) {
            const float e = std::ldexp(1.0f, -10 - i % 14);
            const WarpVertex sliver[3] = {Vertex(1, 1, 1, 0, 0), Vertex(30 + e, 35, 0.01f, 1e6f, -1e6f),
                                          Vertex(31, 36.2f, 3, 1, 1)};
            WarpDrawPolygon(sliver);
            EXPECT_TRUE(std::isfinite(gRasterState.UStepX32));
            EXPECT_TRUE(std::isfinite(gRasterState.ZStepX32));
        }
        EXPECT_TRUE(target.BorderIntact());
    }
    // A quad whose last vertex is not finite draws its first triangle alone.
    const WarpVertex triangle[3] = {Vertex(2, 2, 1, 0, 0), Vertex(37, 4, 0.5f, 1, 0),
                                    Vertex(30, 36, 0.8f, 1, 1)};
    CWarpTestImage alone(40, 40, PixelFormatId::R5G6B5);
    {
        alone.FillWith(0);
        CWarpRenderer renderer(WarpCpuKind::K63D);
        WarpBindFullTarget(renderer, &alone, texture.get());
        renderer.SelectVariant(0);
        WarpDrawPolygon(triangle);
    }
    const WarpVertex bad[] = {Vertex(kInf, 36, 1, 0, 1), Vertex(4, kNaN, 1, 0, 1), Vertex(4, 36, kInf, 0, 1),
                              Vertex(4, 36, 1, kNaN, 1), Vertex(4, 36, 1, 0, -kInf)};
    for (const WarpVertex& last : bad) {
        CWarpTestImage target(40, 40, PixelFormatId::R5G6B5);
        target.FillWith(0);
        CWarpRenderer renderer(WarpCpuKind::K63D);
        WarpBindFullTarget(renderer, &target, texture.get());
        renderer.SelectVariant(0);
        const WarpVertex quad[4] = {triangle[0], triangle[1], triangle[2], last};
        WarpDrawPolygon(quad);
        for (std::int32_t y = 0; y < 40; ++y)
            for (std::int32_t x = 0; x < 40; ++x)
                ASSERT_EQ(target.GetPixel(x, y), alone.GetPixel(x, y)) << x << "," << y;
        // With the bad vertex first, no triangle of the fan is drawn.
        target.FillWith(0);
        const WarpVertex first[4] = {last, triangle[0], triangle[1], triangle[2]};
        WarpDrawPolygon(first);
        for (std::int32_t y = 0; y < 40; ++y)
            for (std::int32_t x = 0; x < 40; ++x)
                ASSERT_EQ(target.GetPixel(x, y), 0u) << x << "," << y;
        EXPECT_TRUE(target.BorderIntact());
    }
}

TEST_F(WarpK63DTest, MaskedWalkerDrawsOnlyTheAllowedBlocks) {
    CWarpTestImage depthTexture(4, 4, PixelFormatId::D32);
    depthTexture.FillWith(0x12341234);
    CWarpTestImage z(64, 8, PixelFormatId::D32);
    z.FillWith(0);
    CWarpRenderer renderer(WarpCpuKind::K63D);
    BindDepth(renderer, z, depthTexture);
    // Blocks of 8 columns; row r allows blocks 0 and 3 to 5, and block 7 on odd rows.
    std::uint64_t rows[8];
    for (int r = 0; r < 8; ++r)
        rows[r] = (1ull << 63) | (7ull << 58) | (r % 2 ? 1ull << 56 : 0);
    renderer.SetBlockMask(rows, 3, ~7u, 256);
    renderer.SetMaskedZ(true);
    renderer.SelectVariant(0);
    ASSERT_EQ(gRasterState.EdgeRoutine, &EdgeWalkMaskedK63D);
    const WarpVertex quad[4] = {Vertex(-1, -1, 1, 0.01f, 0.01f), Vertex(65, -1, 1, 0.99f, 0.01f),
                                Vertex(65, 9, 1, 0.99f, 0.99f), Vertex(-1, 9, 1, 0.01f, 0.99f)};
    WarpDrawPolygon(quad);
    for (std::int32_t y = 0; y < 8; ++y)
        for (std::int32_t x = 0; x < 64; ++x) {
            const int block = x / 8;
            const bool allowed = block == 0 || (block >= 3 && block <= 5) || (block == 7 && y % 2 == 1);
            EXPECT_EQ(z.GetPixel(x, y) != 0, allowed) << x << "," << y;
        }
    EXPECT_TRUE(z.BorderIntact());
}

} // namespace
