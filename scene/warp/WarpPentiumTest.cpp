#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/FloatToInt.h"
#include "raster/SpanState.h"
#include "scene/warp/WarpPentium.h"
#include "scene/warp/WarpRenderer.h"
#include "scene/warp/WarpVariants.h"
#include "scene/warp/testing/WarpPentiumTestSupport.h"
#include "scene/warp/testing/WarpTestSupport.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

WarpVertex Vertex(float x, float y, float w = 1.0f, float u = 0.0f, float v = 0.0f) {
    WarpVertex vertex{};
    vertex.X = x;
    vertex.Y = y;
    vertex.InvZ = w;
    vertex.U = u;
    vertex.V = v;
    return vertex;
}

class WarpPentiumTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRasterState();
        gSpanState = SpanState{};
    }
    void TearDown() override { ResetRasterState(); }
};

// A random convex polygon of 3 to 7 vertices inside (and somewhat beyond) a width x height target,
// with its own depths and texture coordinates in the given range.
std::vector<WarpVertex> RandomPolygon(std::mt19937& rng, float width, float height, float uvLow,
                                      float uvHigh) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const int count = 3 + static_cast<int>(rng() % 5);
    const float cx = -0.1f * width + 1.2f * width * unit(rng);
    const float cy = -0.1f * height + 1.2f * height * unit(rng);
    const float rx = 2.0f + 0.6f * width * unit(rng);
    const float ry = 2.0f + 0.6f * height * unit(rng);
    std::vector<float> angles;
    for (int i = 0; i < count; ++i)
        angles.push_back(6.2831853f * unit(rng));
    std::sort(angles.begin(), angles.end());
    std::vector<WarpVertex> polygon;
    for (float a : angles) {
        const float w = 0.2f + 2.0f * unit(rng);
        polygon.push_back(Vertex(cx + rx * std::cos(a), cy + ry * std::sin(a), w,
                                 uvLow + (uvHigh - uvLow) * unit(rng), uvLow + (uvHigh - uvLow) * unit(rng)));
    }
    return polygon;
}

// A texture of random texels.
std::unique_ptr<CWarpTestImage> RandomTexture(std::mt19937& rng, std::uint32_t width, std::uint32_t height,
                                              PixelFormatId format, bool bottomUp = false,
                                              std::uint32_t border = 8) {
    auto texture = std::make_unique<CWarpTestImage>(width, height, format, border, bottomUp);
    const std::size_t bytes = std::size_t{width} * texture->BytesPerPixel();
    std::uint32_t state = static_cast<std::uint32_t>(rng()) | 1u;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = texture->Row(y);
        for (std::size_t i = 0; i < bytes; ++i) {
            state = state * 1664525u + 1013904223u;
            row[i] = static_cast<std::uint8_t>(state >> 24);
        }
    }
    return texture;
}

// Every pixel of the image proper set to 0, and the comparison of two images of one size.
void Clear(CWarpTestImage& image) {
    const std::size_t bytes = std::size_t{image.width} * image.BytesPerPixel();
    for (std::uint32_t y = 0; y < image.height; ++y)
        std::memset(image.Row(y), 0, bytes);
}
bool SameImage(const CWarpTestImage& a, const CWarpTestImage& b) {
    const std::size_t bytes = std::size_t{a.width} * a.BytesPerPixel();
    for (std::uint32_t y = 0; y < a.height; ++y)
        if (std::memcmp(a.Row(y), b.Row(y), bytes) != 0)
            return false;
    return true;
}

std::vector<std::uint32_t> Pixels(const CWarpTestImage& image) {
    std::vector<std::uint32_t> pixels;
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 0; x < image.width; ++x)
            pixels.push_back(image.GetPixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)));
    return pixels;
}

// ---------------------------------------------------------------------------------------------------
// The SIMD spans against their scalar forms.

struct SimdCase {
    const char* name;
    RasterRoutine simd;
    RasterRoutine scalar;
    PixelFormatId target; // colour target, or the Z buffer's format for a depth span
    PixelFormatId texture;
    bool depth;
};

const SimdCase kSimdCases[] = {
    {"SpanMMX16", &SpanMMX16, &SpanMMX16Scalar, PixelFormatId::R5G6B5, PixelFormatId::R5G6B5, false},
    {"SpanMMX16BF", &SpanMMX16BF, &SpanMMX16BFScalar, PixelFormatId::R5G6B5, PixelFormatId::R5G6B5, false},
    {"SpanMMX16BF 555", &SpanMMX16BF, &SpanMMX16BFScalar, PixelFormatId::R5G5B5, PixelFormatId::R5G5B5,
     false},
    {"SpanPII32", &SpanPII32, &SpanPII32Scalar, PixelFormatId::X8R8G8B8, PixelFormatId::X8R8G8B8, false},
    {"SpanPII24", &SpanPII24, &SpanPII24Scalar, PixelFormatId::R8G8B8, PixelFormatId::X8R8G8B8, false},
    {"SpanPII32BF", &SpanPII32BF, &SpanPII32BFScalar, PixelFormatId::X8R8G8B8, PixelFormatId::X8R8G8B8,
     false},
    {"SpanPII24BF", &SpanPII24BF, &SpanPII24BFScalar, PixelFormatId::R8G8B8, PixelFormatId::X8R8G8B8, false},
    {"SpanMMXZ16", &SpanMMXZ16, &SpanMMXZ16Scalar, PixelFormatId::D16, PixelFormatId::D32, true},
    {"SpanPIVZ16", &SpanPIVZ16, &SpanPIVZ16Scalar, PixelFormatId::D16, PixelFormatId::D32, true},
    {"SpanMMXZ32", &SpanMMXZ32, &SpanMMXZ32Scalar, PixelFormatId::D32, PixelFormatId::D32, true},
    {"SpanMMXZ32Copy", &SpanMMXZ32Copy, &SpanMMXZ32CopyScalar, PixelFormatId::D32, PixelFormatId::D32, true},
};

// Binds a PII renderer to a target (or, for a depth span, a Z buffer) and a texture, selects its
// variant and puts the given span in the slot.
void BindPII(CWarpRenderer& renderer, CWarpTestImage& target, CWarpTestImage& texture, bool depth,
             RasterRoutine span, std::uint32_t flags = 0) {
    const std::int32_t clip[4] = {0, static_cast<std::int32_t>(target.height) - 1,
                                  static_cast<std::int32_t>(target.width) - 1, 0};
    renderer.SetClip(clip);
    if (depth) {
        renderer.SetTarget(nullptr);
        renderer.SetZBuffer(&target);
        renderer.Begin();
        renderer.SetTexture(nullptr);
        renderer.SetTexture2(&texture);
        renderer.SetDepthCoefficients(1.0f / 3e6f, 1.0f / 5e6f, 1.0f / 4096);
        renderer.SetDepth16Coefficients(-1.0f / 7e6f, 1.0f / 2e6f, 1.0f / 9000, 0x1234);
    } else {
        WarpBindFullTarget(renderer, &target, &texture);
    }
    renderer.SelectVariant(flags);
    ASSERT_NE(gRasterState.SetupRoutine, nullptr);
    gRasterState.SpanRoutine = span;
}

// The SIMD spans' widest vectors for the life of a scope: each level this processor runs, the
// SSE2 baseline and AVX2 where the processor has it.
class CSimdLevelScope {
public:
    explicit CSimdLevelScope(WarpSimd level) : m_saved(WarpSimdLevel()) {
        EXPECT_EQ(SetWarpSimdLevel(level), level);
    }
    ~CSimdLevelScope() { SetWarpSimdLevel(m_saved); }
    CSimdLevelScope(const CSimdLevelScope&) = delete;
    CSimdLevelScope& operator=(const CSimdLevelScope&) = delete;

private:
    WarpSimd m_saved;
};

bool HasAvx512() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl");
}

std::vector<WarpSimd> SimdLevels() {
    std::vector<WarpSimd> levels{WarpSimd::Sse2};
    if (__builtin_cpu_supports("avx2"))
        levels.push_back(WarpSimd::Avx2);
    if (HasAvx512())
        levels.push_back(WarpSimd::Avx512);
    return levels;
}

const char* SimdName(WarpSimd level) {
    return level == WarpSimd::Avx512 ? "avx512" : level == WarpSimd::Avx2 ? "avx2" : "sse2";
}

TEST_F(WarpPentiumTest, SimdLevelIsTheWidestTheProcessorRuns) {
    const WarpSimd widest = HasAvx512()                      ? WarpSimd::Avx512
                            : __builtin_cpu_supports("avx2") ? WarpSimd::Avx2
                                                             : WarpSimd::Sse2;
    EXPECT_EQ(WarpSimdLevel(), widest);
    {
        const CSimdLevelScope sse2(WarpSimd::Sse2);
        EXPECT_EQ(WarpSimdLevel(), WarpSimd::Sse2);
    }
    // A level the processor lacks gives the widest it has.
    EXPECT_EQ(SetWarpSimdLevel(WarpSimd::Avx512), widest);
    EXPECT_EQ(WarpSimdLevel(), widest);
    EXPECT_EQ(SetWarpSimdLevel(WarpSimd::Avx2), std::min(widest, WarpSimd::Avx2));
    SetWarpSimdLevel(widest);
}

TEST_F(WarpPentiumTest, SimdSpansEqualTheirScalarFormsOnRandomPolygons) {
    struct TextureShape {
        std::uint32_t width, height;
        bool bottomUp;
    };
    // Whole textures, odd sizes, one and two texels across, a bottom-up one, and one whose pitch is
    // too wide for the 16-bit multiply-add.
    const TextureShape shapes[] = {{64, 64, false}, {37, 19, false}, {1, 1, false},    {2, 3, false},
                                   {16, 8, true},   {128, 4, false}, {40000, 2, false}};
    for (const WarpSimd level : SimdLevels()) {
        const CSimdLevelScope scope(level);
        int seed = 1;
        for (const SimdCase& c : kSimdCases) {
            for (const TextureShape& shape : shapes) {
                SCOPED_TRACE(std::string(c.name) + " " + SimdName(level) + " " + std::to_string(shape.width) +
                             "x" + std::to_string(shape.height));
                std::mt19937 rng(static_cast<unsigned>(seed++));
                auto texture = RandomTexture(rng, shape.width, shape.height, c.texture, shape.bottomUp);
                CWarpTestImage targets[2] = {CWarpTestImage(80, 40, c.target),
                                             CWarpTestImage(80, 40, c.target)};
                for (int i = 0; i < 40; ++i) {
                    // Mostly coordinates well beyond the texture, so that the words wrap and get clamped;
                    // every fourth polygon inside it, where whole stretches need no clamping.
                    const std::vector<WarpVertex> polygon = i % 4 == 3
                                                                ? RandomPolygon(rng, 80, 40, 0.0f, 1.0f)
                                                                : RandomPolygon(rng, 80, 40, -1.5f, 2.5f);
                    for (int form = 0; form < 2; ++form) {
                        ResetRasterState();
                        CWarpRenderer renderer(WarpCpuKind::PIV);
                        Clear(targets[form]);
                        BindPII(renderer, targets[form], *texture, c.depth, form == 0 ? c.simd : c.scalar);
                        WarpDrawPolygon(polygon);
                    }
                    ASSERT_TRUE(SameImage(targets[0], targets[1])) << "polygon " << i;
                }
                EXPECT_TRUE(targets[0].BorderIntact());
                EXPECT_TRUE(targets[1].BorderIntact());
            }
        }
    }
}

// One row of `length` pixels drawn by `span` from a hand-made left edge and gradients.
struct HandMadeStretch {
    float u, v, w, dudx, dvdx, dwdx;
    std::int32_t length;
};

std::vector<std::uint32_t> DrawStretch(const SimdCase& c, RasterRoutine span, CWarpTestImage& texture,
                                       const HandMadeStretch& h) {
    ResetRasterState();
    CWarpRenderer renderer(WarpCpuKind::PIV);
    CWarpTestImage target(160, 1, c.target);
    BindPII(renderer, target, texture, c.depth, span);
    WarpEdge edge{};
    edge.X = 1.0f;
    edge.U = h.u;
    edge.V = h.v;
    edge.InvZ = h.w;
    RasterState& s = gRasterState;
    s.UStepX = h.dudx;
    s.VStepX = h.dvdx;
    s.ZStepX = h.dwdx;
    s.UStepX32 = 32 * h.dudx;
    s.VStepX32 = 32 * h.dvdx;
    s.ZStepX32 = 32 * h.dwdx;
    SpanState& ss = gSpanState;
    ss.SpanEdge = &edge;
    ss.FirstX = 0;
    ss.EndX = h.length;
    ss.PixelRow = target.pixels;
    ss.DepthRow = target.pixels;
    s.SpanRoutine();
    EXPECT_TRUE(target.BorderIntact());
    return Pixels(target);
}

TEST_F(WarpPentiumTest, SimdSpansEqualTheirScalarFormsOnHandMadeStretches) {
    // Steps of every size and sign on a 512 x 512 texture, from a start left of it to one right of it.
    for (const WarpSimd level : SimdLevels()) {
        const CSimdLevelScope scope(level);
        SCOPED_TRACE(SimdName(level));
        std::mt19937 rng(7);
        for (const SimdCase& c : kSimdCases) {
            auto texture = RandomTexture(rng, 512, 512, c.texture);
            for (int i = 0; i < 100; ++i) {
                std::uniform_real_distribution<float> start(-600.0f, 1100.0f);
                std::uniform_real_distribution<float> step(-40.0f, 40.0f);
                const float scale = c.depth ? 4194304.0f : 2097152.0f;
                HandMadeStretch h{};
                h.u = start(rng) * scale;
                h.v = start(rng) * scale;
                h.w = 0.5f + static_cast<float>(rng() % 100) / 50.0f;
                h.dudx = step(rng) * scale * (rng() % 4 == 0 ? 0.01f : 1.0f);
                h.dvdx = step(rng) * scale;
                h.dwdx = (static_cast<float>(rng() % 200) - 100.0f) * 1e-5f;
                h.length = 1 + static_cast<std::int32_t>(rng() % 150);
                ASSERT_EQ(DrawStretch(c, c.simd, *texture, h), DrawStretch(c, c.scalar, *texture, h))
                    << c.name << " stretch " << i;
            }
        }
    }
}

TEST_F(WarpPentiumTest, SimdSpansEqualTheirScalarFormsAtEveryLength) {
    // Every length of one to three runs, magnified as a panorama's faces are, starting well inside
    // the texture, running into its last column and row, and starting left of and above it: the
    // pixels that do not fill a whole vector are drawn like the others.
    const float scale = 2097152.0f; // one texel
    const HandMadeStretch starts[] = {
        {100.0f * scale, 80.0f * scale, 1.0f, 0.23f * scale, 0.05f * scale, 0.0f, 0},
        {505.0f * scale, 509.5f * scale, 1.0f, 0.21f * scale, 0.03f * scale, 0.0f, 0},
        {-3.0f * scale, -2.0f * scale, 1.0f, 0.3f * scale, 0.07f * scale, 0.0f, 0},
        {300.0f * scale, 40.0f * scale, 1.0f, -0.9f * scale, 0.4f * scale, 1e-4f, 0},
    };
    for (const WarpSimd level : SimdLevels()) {
        const CSimdLevelScope scope(level);
        SCOPED_TRACE(SimdName(level));
        std::mt19937 rng(11);
        for (const SimdCase& c : kSimdCases) {
            if (c.depth)
                continue;
            auto texture = RandomTexture(rng, 512, 512, c.texture);
            for (const HandMadeStretch& start : starts) {
                for (std::int32_t length = 1; length <= 3 * kSpanRunLength; ++length) {
                    HandMadeStretch h = start;
                    h.length = length;
                    ASSERT_EQ(DrawStretch(c, c.simd, *texture, h), DrawStretch(c, c.scalar, *texture, h))
                        << c.name << " from " << start.u / scale << ", length " << length;
                }
            }
        }
    }
}

TEST_F(WarpPentiumTest, SimdSpansEqualTheirScalarFormsWhereTheFaceIsMinified) {
    // A face seen whole, one to four texels a pixel, as the panorama's large faces are: steps on
    // either side of the sixteen pixels' 30 and 62 columns and of their one row, forwards and
    // backwards, from well inside the texture, into its last column and row and from its first, at
    // every length of one to three runs, on a texture stored top-down and one stored bottom-up. The
    // textures have no border, so that a read past a last row or column is caught by the address
    // checks of the sanitised build.
    const float scale = 2097152.0f; // one texel
    struct Minified {
        float u, v, dudx, dvdx;
    };
    const Minified cases[] = {
        {100.0f, 80.0f, 1.25f, 0.01f},   {100.0f, 80.0f, 1.99f, 0.06f}, {100.0f, 80.0f, 2.01f, -0.06f},
        {40.0f, 300.0f, 4.1f, 0.0f},     {40.0f, 300.0f, 4.2f, 0.0f},   {400.0f, 200.0f, -1.6f, 0.03f},
        {500.0f, 200.0f, -3.3f, -0.02f}, {100.0f, 80.0f, 1.5f, 0.07f},  {300.0f, 509.6f, 1.3f, 0.05f},
        {200.0f, 510.2f, 2.7f, 0.0f},    {420.0f, 100.0f, 1.9f, 0.02f}, {0.3f, 0.4f, 1.1f, 0.01f},
        {-2.0f, 60.0f, 1.7f, 0.0f},      {480.0f, 10.0f, 3.0f, 0.001f}, {511.4f, 10.0f, -2.2f, 0.0f},
        {490.0f, 510.5f, 1.2f, 0.0f},    {470.0f, 510.5f, 2.5f, 0.0f},
    };
    for (const WarpSimd level : SimdLevels()) {
        const CSimdLevelScope scope(level);
        SCOPED_TRACE(SimdName(level));
        std::mt19937 rng(13);
        for (const SimdCase& c : kSimdCases) {
            if (c.depth)
                continue;
            for (const bool bottomUp : {false, true}) {
                auto texture = RandomTexture(rng, 512, 512, c.texture, bottomUp, 0);
                for (const Minified& m : cases) {
                    for (std::int32_t length = 1; length <= 3 * kSpanRunLength; ++length) {
                        const HandMadeStretch h{m.u * scale,    m.v * scale, 1.0f,  m.dudx * scale,
                                                m.dvdx * scale, 0.0f,        length};
                        ASSERT_EQ(DrawStretch(c, c.simd, *texture, h), DrawStretch(c, c.scalar, *texture, h))
                            << c.name << (bottomUp ? " bottom-up" : "") << " from " << m.u << ", " << m.v
                            << " by " << m.dudx << ", " << m.dvdx << ", length " << length;
                    }
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Against the portable routines.

// One triangle drawn by a renderer of the given kind, with the spans recorded and drawn.
struct Drawing {
    std::map<std::int32_t, std::pair<std::int32_t, std::int32_t>> spans; // row -> [start, end)
    const CWarpTestImage* target;
};

// Draws into a target of the caller's, which keeps what earlier drawings left: only the pixels of
// the recorded spans are this drawing's.
Drawing Draw(WarpCpuKind kind, CWarpTestImage& target, CWarpTestImage& texture,
             std::span<const WarpVertex> polygon, const std::int32_t clip[4], std::uint32_t flags = 0) {
    ResetRasterState();
    Drawing drawing;
    drawing.target = &target;
    CWarpRenderer renderer(kind);
    WarpBindFullTarget(renderer, &target, &texture);
    renderer.SetClip(clip);
    renderer.SelectVariant(flags);
    std::vector<WarpSpanCall> calls;
    if (kind == WarpCpuKind::C) {
        CWarpSpanRecorder recorder(true);
        WarpDrawPolygon(polygon);
        calls = recorder.calls;
    } else {
        CWarpPentiumSpanRecorder recorder(true);
        WarpDrawPolygon(polygon);
        calls = recorder.calls;
    }
    for (const WarpSpanCall& call : calls) {
        EXPECT_EQ(drawing.spans.count(call.row), 0u) << "row " << call.row << " drawn twice";
        drawing.spans[call.row] = {call.start, call.end};
    }
    return drawing;
}

// How a Pentium-class drawing of one triangle differs from the portable one: rows other than the
// last clip row are the same and span ends move by at most a pixel (a row whose span is one pixel
// in one drawing may be empty in the other); the pixels drawn by both are compared by `pixel`.
template <class PixelCheck>
void CompareTriangle(const Drawing& portable, const Drawing& pentium, std::int32_t lastClipRow,
                     PixelCheck pixel) {
    std::map<std::int32_t, bool> rows;
    for (const auto& [row, span] : portable.spans)
        rows[row] = true;
    for (const auto& [row, span] : pentium.spans)
        rows[row] = true;
    for (const auto& [row, unused] : rows) {
        if (row == lastClipRow)
            continue;
        const auto p = portable.spans.find(row);
        const auto q = pentium.spans.find(row);
        if (p == portable.spans.end() || q == pentium.spans.end()) {
            const auto& only = p == portable.spans.end() ? q->second : p->second;
            EXPECT_LE(only.second - only.first, 1) << "row " << row << " drawn by one only";
            continue;
        }
        EXPECT_LE(std::abs(p->second.first - q->second.first), 1) << "row " << row;
        EXPECT_LE(std::abs(p->second.second - q->second.second), 1) << "row " << row;
        const std::int32_t from = std::max(p->second.first, q->second.first);
        const std::int32_t to = std::min(p->second.second, q->second.second);
        for (std::int32_t x = from; x < to; ++x)
            pixel(portable.target->GetPixel(x, row), pentium.target->GetPixel(x, row), x, row);
    }
}

// A random convex polygon on a plane seen in perspective, as the panorama's faces are: 3 to 7
// vertices on a circle of the plane, tilted up to 60 degrees from the view, textured at 0.3 to 1
// texel of a 256-texel texture per pixel at its centre (the panorama magnifies its faces).
std::vector<WarpVertex> RandomPlanarPolygon(std::mt19937& rng, std::int32_t width, std::int32_t height) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double focal = width * 0.6, cx = width / 2.0, cy = height / 2.0;
    for (;;) {
        const double z = 2.5 + 5.5 * unit(rng);
        const double px = (-0.1 + 1.2 * unit(rng)) * width, py = (-0.1 + 1.2 * unit(rng)) * height;
        const double centre[3] = {(px - cx) * z / focal, (py - cy) * z / focal, z};
        const double tilt = 1.05 * unit(rng), turn = 6.2831853 * unit(rng);
        const double normal[3] = {std::sin(tilt) * std::cos(turn), std::sin(tilt) * std::sin(turn),
                                  -std::cos(tilt)};
        // Two unit vectors across the plane.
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
        const double radius = (5 + 75 * unit(rng)) * z / focal;
        const double density = 0.3 + 0.7 * unit(rng);
        const double perUnit = density * focal / z / 256; // texture widths per unit of the plane
        const double u0 = unit(rng), v0 = unit(rng);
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
            inFront = inFront && p[2] > 1.0;
            polygon.push_back(ProjectWarpVertex(p[0], p[1], p[2], static_cast<float>(u0 + ca * perUnit),
                                                static_cast<float>(v0 + sa * perUnit), focal, cx, cy));
        }
        if (inFront)
            return polygon;
    }
}

// The polygons of the comparisons: random fans and the faces of a cube seen from its centre, each
// cut into its triangles.
std::vector<std::vector<WarpVertex>> ComparisonTriangles(std::int32_t width, std::int32_t height) {
    std::vector<std::vector<WarpVertex>> polygons;
    std::mt19937 rng(99);
    for (int i = 0; i < 50; ++i)
        polygons.push_back(RandomPlanarPolygon(rng, width, height));

    // The cube's faces turned, the view magnifying them a little, as the game's does.
    for (const double yaw : {0.3, 1.1, 2.5, 4.0})
        for (const double pitch : {-0.6, 0.3})
            for (auto& face : CubeView(yaw, pitch, 0.0, width, width / 2.0, height / 2.0))
                polygons.push_back(face);
    std::vector<std::vector<WarpVertex>> triangles;
    for (const auto& polygon : polygons)
        for (std::size_t k = 2; k < polygon.size(); ++k)
            triangles.push_back({polygon[0], polygon[k - 1], polygon[k]});
    return triangles;
}

TEST_F(WarpPentiumTest, UnfilteredFamiliesSampleWithinOneTexelOfThePortableRoutines) {
    constexpr std::int32_t kWidth = 128, kHeight = 96;
    const std::int32_t clip[4] = {0, kHeight - 1, kWidth - 1, 0};
    struct Family {
        WarpCpuKind kind;
        PixelFormatId format;
        std::uint32_t textureBits;
        const char* name;
    };
    const Family families[] = {
        {WarpCpuKind::P5, PixelFormatId::R5G6B5, 16, "warpP5"},
        {WarpCpuKind::MMX, PixelFormatId::R5G6B5, 16, "warpMMX"},
        {WarpCpuKind::PIV, PixelFormatId::R5G6B5, 16, "warpPII"},
        {WarpCpuKind::PII, PixelFormatId::X8R8G8B8, 32, "warp32PII"},
        {WarpCpuKind::PII, PixelFormatId::R8G8B8, 32, "warp24PII"},
    };
    const auto triangles = ComparisonTriangles(kWidth, kHeight);
    for (const Family& family : families) {
        SCOPED_TRACE(family.name);
        auto texture = MakeCoordinateTexture(256, family.textureBits);
        const std::uint32_t mask = family.format == PixelFormatId::R8G8B8 ? 0xFFFFFFu : 0xFFFFFFFFu;
        int worst = 0;
        CWarpTestImage targets[2] = {CWarpTestImage(kWidth, kHeight, family.format),
                                     CWarpTestImage(kWidth, kHeight, family.format)};
        for (const auto& triangle : triangles) {
            const Drawing portable = Draw(WarpCpuKind::C, targets[0], *texture, triangle, clip);
            const Drawing pentium = Draw(family.kind, targets[1], *texture, triangle, clip);
            EXPECT_STREQ(gRasterState.variantName, family.name);
            CompareTriangle(
                portable, pentium, kHeight - 1,
                [&](std::uint32_t expected, std::uint32_t actual, std::int32_t x, std::int32_t y) {
                    expected &= mask;
                    actual &= mask;
                    const int dc = std::abs(CoordinateColumn(expected) - CoordinateColumn(actual));
                    const int dr = std::abs(CoordinateRow(expected) - CoordinateRow(actual));
                    worst = std::max({worst, dc, dr});
                    EXPECT_LE(dc, 1) << x << "," << y;
                    EXPECT_LE(dr, 1) << x << "," << y;
                });
            if (HasFailure())
                return;
        }
        EXPECT_TRUE(targets[0].BorderIntact());
        EXPECT_TRUE(targets[1].BorderIntact());
        RecordProperty(std::string("worst ") + family.name, worst);
    }
}

// A texture whose neighbouring texels differ by at most one level in every channel.
std::unique_ptr<CWarpTestImage> SmoothTexture(PixelFormatId format) {
    const auto wave = [](int n, int top) {
        const int period = 2 * top;
        const int m = n % period;
        return m <= top ? m : period - m;
    };
    auto texture = std::make_unique<CWarpTestImage>(256, 256, format);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            std::uint32_t texel;
            if (format == PixelFormatId::R5G6B5)
                texel = static_cast<std::uint32_t>(wave(x + y, 31) << 11 | wave(x, 63) << 5 | wave(y, 31));
            else
                texel = static_cast<std::uint32_t>(wave(x + y, 255) << 16 | wave(x + 90, 255) << 8 |
                                                   wave(y, 255));
            texture->SetPixel(x, y, texel);
        }
    }
    return texture;
}

TEST_F(WarpPentiumTest, BilinearSpansStayWithinTwoLevelsOfThePortableFilter) {
    constexpr std::int32_t kWidth = 128, kHeight = 96;
    const std::int32_t clip[4] = {0, kHeight - 1, kWidth - 1, 0};
    struct Family {
        WarpCpuKind kind;
        PixelFormatId format;
        const char* name;
    };
    const Family families[] = {
        {WarpCpuKind::PIV, PixelFormatId::R5G6B5, "warpBFPII"},
        {WarpCpuKind::PII, PixelFormatId::X8R8G8B8, "warp32BFPII"},
        {WarpCpuKind::PII, PixelFormatId::R8G8B8, "warp24BFPII"},
    };
    const auto triangles = ComparisonTriangles(kWidth, kHeight);
    for (const Family& family : families) {
        SCOPED_TRACE(family.name);
        const PixelFormatId textureFormat =
            family.format == PixelFormatId::R5G6B5 ? PixelFormatId::R5G6B5 : PixelFormatId::X8R8G8B8;
        auto texture = SmoothTexture(textureFormat);
        const bool sixteen = family.format == PixelFormatId::R5G6B5;
        CWarpTestImage targets[2] = {CWarpTestImage(kWidth, kHeight, family.format),
                                     CWarpTestImage(kWidth, kHeight, family.format)};
        for (const auto& triangle : triangles) {
            const Drawing portable =
                Draw(WarpCpuKind::C, targets[0], *texture, triangle, clip, kWarpFlagBilinear);
            const Drawing pentium =
                Draw(family.kind, targets[1], *texture, triangle, clip, kWarpFlagBilinear);
            EXPECT_STREQ(gRasterState.variantName, family.name);
            CompareTriangle(
                portable, pentium, kHeight - 1,
                [&](std::uint32_t expected, std::uint32_t actual, std::int32_t x, std::int32_t y) {
                    const int shifts16[3] = {0, 5, 11}, widths16[3] = {31, 63, 31};
                    for (int ch = 0; ch < 3; ++ch) {
                        const int shift = sixteen ? shifts16[ch] : 8 * ch;
                        const std::uint32_t m = sixteen ? static_cast<std::uint32_t>(widths16[ch]) : 255u;
                        const int a = static_cast<int>(expected >> shift & m);
                        const int b = static_cast<int>(actual >> shift & m);
                        EXPECT_LE(std::abs(a - b), 2) << x << "," << y << " channel " << ch;
                    }
                });
            if (HasFailure())
                return;
        }
        EXPECT_TRUE(targets[0].BorderIntact());
        EXPECT_TRUE(targets[1].BorderIntact());
    }
}

// ---------------------------------------------------------------------------------------------------
// One span through a span routine, from a hand-made edge and gradients.

struct CSpanRig {
    CSpanRig(WarpCpuKind kind, PixelFormatId format, CWarpTestImage& texture, std::int32_t width = 160)
        : renderer(kind), target(width, 1, format) {
        WarpBindFullTarget(renderer, &target, &texture);
        target.FillWith(0xEEEEEEEEu);
    }
    // The first pixel samples (u, v, w) exactly; the gradients are per pixel.
    void Run(RasterRoutine span, std::int32_t length, double u, double v, double w, float dudx, float dvdx,
             float dwdx) {
        RasterState& s = gRasterState;
        edge = WarpEdge{};
        edge.X = 1.0f;
        edge.U = static_cast<float>(u);
        edge.V = static_cast<float>(v);
        edge.InvZ = static_cast<float>(w);
        s.UStepX = dudx;
        s.VStepX = dvdx;
        s.ZStepX = dwdx;
        s.UStepX32 = 32 * dudx;
        s.VStepX32 = 32 * dvdx;
        s.ZStepX32 = 32 * dwdx;
        // The portable routines read the render state, the others the span state.
        s.SpanEdge = &edge;
        s.SpanStartX = 0;
        s.SpanEndX = length;
        s.ColorRow = target.pixels;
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

TEST_F(WarpPentiumTest, SpanP5EqualsSpanC16WithinRuns) {
    // Exact arithmetic (w a power of two, coordinates with few fraction bits), so that both routines
    // meet the same exact samples; within the runs they share the pixels must be the same, clamped
    // columns and rows included.
    auto texture = MakeCoordinateTexture(256, 16);
    std::mt19937 rng(5);
    for (int i = 0; i < 300; ++i) {
        const double w = std::ldexp(1.0, static_cast<int>(rng() % 5) - 2);
        const double u = (static_cast<double>(rng() % 80000) - 8000.0) / 4 * w;
        const double v = (static_cast<double>(rng() % 80000) - 8000.0) / 4 * w;
        const float dudx = static_cast<float>((static_cast<double>(rng() % 4000) - 2000.0) / 8 * w);
        const float dvdx = static_cast<float>((static_cast<double>(rng() % 4000) - 2000.0) / 8 * w);
        const std::int32_t length = 33 + static_cast<std::int32_t>(rng() % 120);
        std::vector<std::uint32_t> rows[2];
        const RasterRoutine spans[2] = {&CWarpRenderer::SpanC16, &SpanP5};
        for (int form = 0; form < 2; ++form) {
            ResetRasterState();
            CSpanRig rig(form == 0 ? WarpCpuKind::C : WarpCpuKind::P5, PixelFormatId::R5G6B5, *texture);
            rig.Run(spans[form], length, u, v, w, dudx, dvdx, 0.0f);
            rows[form] = Pixels(rig.target);
        }
        // SpanP5 has (length - 1) / 32 runs, SpanC16 length / 32; the first of these are shared.
        const std::int32_t shared = (length - 1) / 32 * 32;
        for (std::int32_t x = 0; x < shared; ++x)
            ASSERT_EQ(rows[1][static_cast<std::size_t>(x)], rows[0][static_cast<std::size_t>(x)])
                << "span " << i << " pixel " << x;
    }
}

// The exact coordinate of pixel x of a rig's span, before and after truncation.
double ExactCoordinate(double u, double w, double dudx, double dwdx, std::int32_t x) {
    return (u + x * dudx) * (1.0 / (w + x * dwdx));
}
std::int32_t ExactWord(double u, double w, double dudx, double dwdx, std::int32_t x) {
    return FloatToInt32(ExactCoordinate(u, w, dudx, dwdx, x)) >> 15;
}

TEST_F(WarpPentiumTest, RestsEndOnTheirLastPixelAndRunsOnTheNext) {
    // A strongly perspective span on a 256-wide coordinate texture (words of 6 fraction bits).
    auto texture = MakeCoordinateTexture(256, 16);
    const double w = 1.0, dwdx = 1.0 / 8, u = 12.5 * 2097152.0, dudx = 8 * 2097152.0;
    const auto columnOf = [&](std::int32_t x) { return ExactWord(u, w, dudx, dwdx, x) >> 6; };
    struct Case {
        std::int32_t length;
        std::vector<std::int32_t> exactPixels; // pixels whose column is the exact one
    };
    const Case cases[] = {
        {1, {0}},
        {32, {0}}, // a rest of 32: ends on pixel 31, checked below
        {64, {0, 32}},
        {70, {0, 32, 64}},
    };
    for (const Case& c : cases) {
        ResetRasterState();
        CSpanRig rig(WarpCpuKind::PIV, PixelFormatId::R5G6B5, *texture);
        rig.Run(&SpanMMX16, c.length, u, 0, w, static_cast<float>(dudx), 0, static_cast<float>(dwdx));
        for (std::int32_t x : c.exactPixels)
            EXPECT_EQ(CoordinateColumn(rig.At(x)), columnOf(x)) << c.length << " pixel " << x;
        EXPECT_EQ(rig.At(c.length), 0xEEEEu) << c.length;
    }
    // A rest of 32 pixels steps by (end - start) / 31 toward its last pixel: the last pixel lies
    // within a texel of the exact one, where a step toward pixel 32 would fall short of it.
    ResetRasterState();
    CSpanRig rig(WarpCpuKind::PIV, PixelFormatId::R5G6B5, *texture);
    rig.Run(&SpanMMX16, 32, u, 0, w, static_cast<float>(dudx), 0, static_cast<float>(dwdx));
    const std::int32_t start = ExactWord(u, w, dudx, dwdx, 0);
    const double step31 = (ExactCoordinate(u, w, dudx, dwdx, 31) - ExactCoordinate(u, w, dudx, dwdx, 0)) *
                          static_cast<double>(1.0f / 31);
    const std::int32_t wordStep31 = FloatToInt32(step31) >> 15;
    const std::int32_t wordStep32 =
        static_cast<std::int32_t>((std::int64_t{FloatToInt32(ExactCoordinate(u, w, dudx, dwdx, 32))} -
                                   FloatToInt32(ExactCoordinate(u, w, dudx, dwdx, 0))) >>
                                  20);
    const std::int32_t towardLast = ((start + 31 * wordStep31) & 0xFFFF) >> 6;
    const std::int32_t towardNext = ((start + 31 * wordStep32) & 0xFFFF) >> 6;
    ASSERT_NE(towardLast, towardNext);
    EXPECT_EQ(CoordinateColumn(rig.At(31)), towardLast);
}

TEST_F(WarpPentiumTest, SinglePixelSpansDrawTheStartTexel) {
    auto texture16 = MakeCoordinateTexture(256, 16);
    auto texture32 = MakeCoordinateTexture(256, 32);
    struct Case {
        RasterRoutine span;
        WarpCpuKind kind;
        PixelFormatId format;
        double scale;
    };
    const Case cases[] = {
        {&SpanMMX16, WarpCpuKind::PIV, PixelFormatId::R5G6B5, 2097152.0},
        {&SpanMMX16Scalar, WarpCpuKind::PIV, PixelFormatId::R5G6B5, 2097152.0},
        {&SpanP5, WarpCpuKind::P5, PixelFormatId::R5G6B5, 256.0},
        {&SpanPII32, WarpCpuKind::PII, PixelFormatId::X8R8G8B8, 2097152.0},
        {&SpanPII24, WarpCpuKind::PII, PixelFormatId::R8G8B8, 2097152.0},
    };
    for (const Case& c : cases) {
        ResetRasterState();
        CSpanRig rig(c.kind, c.format, c.format == PixelFormatId::R5G6B5 ? *texture16 : *texture32);
        // Column 77.9 and row 140.2, with large steps that must not matter.
        rig.Run(c.span, 1, 77.9 * c.scale * 0.5, 140.2 * c.scale * 0.5, 0.5, 5e8f, -3e8f, 0.25f);
        EXPECT_EQ(CoordinateColumn(rig.At(0)), 77);
        EXPECT_EQ(CoordinateRow(rig.At(0) & 0xFFFFFF), 140);
        EXPECT_EQ(rig.At(1), c.format == PixelFormatId::R8G8B8
                                 ? 0xEEEEEEu
                                 : (c.format == PixelFormatId::R5G6B5 ? 0xEEEEu : 0xEEEEEEEEu));
    }
}

TEST_F(WarpPentiumTest, SpansLongerThanTheRunBufferAreDrawnInPieces) {
    // A 5000-pixel row: more than the 4096 pixels one pass can hold. Every pixel is drawn, within a
    // texel of the exact sample, and nothing past the row.
    constexpr std::int32_t kWidth = 5000;
    auto texture = MakeCoordinateTexture(256, 32);
    for (RasterRoutine span : {&SpanPII32, &SpanPII32Scalar}) {
        ResetRasterState();
        CSpanRig rig(WarpCpuKind::PII, PixelFormatId::X8R8G8B8, *texture, kWidth);
        const double scale = 256.0 * 2097152.0;
        // u from 0 to 1 across the row, w from 1 to 2.
        const double w = 1.0, dwdx = 1.0 / kWidth;
        const double dudx = 2.0 * scale / kWidth;
        // Row 128.5 everywhere: v / w constant.
        const double row = 128.5 * 2097152.0;
        rig.Run(span, kWidth, 0, row * w, w, static_cast<float>(dudx), static_cast<float>(row * dwdx),
                static_cast<float>(dwdx));
        for (std::int32_t x = 0; x < kWidth; ++x) {
            const double exact = (x * dudx) / (w + x * dwdx) / 2097152.0;
            ASSERT_LE(std::abs(CoordinateColumn(rig.At(x)) - static_cast<int>(exact)), 1) << x;
            ASSERT_EQ(CoordinateRow(rig.At(x)), 128) << x;
        }
        EXPECT_TRUE(rig.target.BorderIntact());
    }
}

// ---------------------------------------------------------------------------------------------------
// The bilinear spans at the texture's edges and in a 5-5-5 target.

TEST_F(WarpPentiumTest, BilinearSpansNeverReadPastTheLastColumnOrRow) {
    // A 4 x 2 texture in a guard border: samples in the last column and the last row, with fractions,
    // take the texture's own texels again, never the border.
    struct Case {
        PixelFormatId texture;
        PixelFormatId target;
        RasterRoutine span;
    };
    const Case cases[] = {
        {PixelFormatId::R5G6B5, PixelFormatId::R5G6B5, &SpanMMX16BF},
        {PixelFormatId::R5G6B5, PixelFormatId::R5G6B5, &SpanMMX16BFScalar},
        {PixelFormatId::X8R8G8B8, PixelFormatId::X8R8G8B8, &SpanPII32BF},
        {PixelFormatId::X8R8G8B8, PixelFormatId::X8R8G8B8, &SpanPII32BFScalar},
        {PixelFormatId::X8R8G8B8, PixelFormatId::R8G8B8, &SpanPII24BF},
    };
    for (const Case& c : cases) {
        const bool sixteen = c.texture == PixelFormatId::R5G6B5;
        CWarpTestImage texture(4, 2, c.texture);
        const std::uint32_t left = sixteen ? 0x1082u : 0x00102030u;  // column 2
        const std::uint32_t right = sixteen ? 0x3186u : 0x00305070u; // column 3, the last
        for (std::int32_t y = 0; y < 2; ++y) {
            texture.SetPixel(2, y, left);
            texture.SetPixel(3, y, right);
        }
        struct Sample {
            double column, row;
            std::uint32_t expected;
        };
        const Sample samples[] = {
            {3.75, 0.5, right}, // last column: its right neighbour is itself
            {3.75, 1.5, right}, // last column and last row
            {2.5, 1.75, 0},     // last row: the row below is the row itself (filled in below)
            {-0.75, 1.9, 0},    // left of the first column, in the last row
        };
        for (const Sample& sample : samples) {
            ResetRasterState();
            CSpanRig rig(WarpCpuKind::PII, c.target, texture, 40);
            const double scale = 4 * 2097152.0;
            const double rowScale = 2 * 2097152.0;
            // Fifteen pixels at the same sample, to go through the SIMD loops too.
            rig.Run(c.span, 15, sample.column / 4 * scale, sample.row / 2 * rowScale, 1.0, 0, 0, 0);
            std::uint32_t expected = sample.expected;
            if (sample.column == 2.5) {
                // Half of column 2 and half of column 3, the rows alike.
                if (sixteen)
                    expected = (0x02u + 0x06u) / 2 | ((0x04u + 0x0Cu) / 2) << 5 | ((0x02u + 0x06u) / 2) << 11;
                else
                    expected = (0x30u + 0x70u) / 2 | ((0x20u + 0x50u) / 2) << 8 | ((0x10u + 0x30u) / 2) << 16;
            }
            for (std::int32_t x = 0; x < 15; ++x)
                ASSERT_EQ(rig.At(x), expected) << sample.column << "," << sample.row << " pixel " << x;
            EXPECT_TRUE(rig.target.BorderIntact());
        }
    }
}

TEST_F(WarpPentiumTest, SixteenBitBilinearFiltersEachChannelAtItsOwnWidth) {
    struct Case {
        PixelFormatId format;
        std::uint16_t texels[4]; // (0,0), (1,0), (0,1), (1,1)
        double s, t;             // texel units
        std::uint16_t result;
    };
    const Case cases[] = {
        // 5-5-5: red in bits 10 to 14, green 5 to 9, blue 0 to 4.
        {PixelFormatId::R5G5B5, {0x7C00, 0x7C00, 0x7C00, 0x7C00}, 0.5, 0.5, 0x7C00},
        {PixelFormatId::R5G5B5, {0x03E0, 0x03E0, 0x03E0, 0x03E0}, 0.25, 0.75, 0x03E0},
        {PixelFormatId::R5G5B5, {0x7FFF, 0x0000, 0x7FFF, 0x0000}, 0.5, 0.0, 0x3DEF}, // 15 in each channel
        {PixelFormatId::R5G5B5, {0x0000, 0x0000, 0x0000, 0x7C00}, 0.5, 0.5, 0x1C00}, // red 31 / 4 = 7
        {PixelFormatId::R5G5B5, {0x0000, 0x0000, 0x0000, 0x03E0}, 0.5, 0.5, 0x00E0}, // green 31 / 4 = 7
        // 5-6-5: six bits of green.
        {PixelFormatId::R5G6B5, {0x07E0, 0x0000, 0x0000, 0x0000}, 0.5, 0.0, 0x03E0}, // green 63 / 2 = 31
        {PixelFormatId::R5G6B5, {0xF800, 0xF800, 0xF800, 0xF800}, 0.9, 0.3, 0xF800},
        {PixelFormatId::R5G6B5, {0x0000, 0x001F, 0x0000, 0x001F}, 0.5, 0.0, 0x000F},
    };
    for (const Case& c : cases) {
        for (RasterRoutine span : {&SpanMMX16BF, &SpanMMX16BFScalar}) {
            ResetRasterState();
            CWarpTestImage texture(2, 2, c.format);
            texture.SetPixel(0, 0, c.texels[0]);
            texture.SetPixel(1, 0, c.texels[1]);
            texture.SetPixel(0, 1, c.texels[2]);
            texture.SetPixel(1, 1, c.texels[3]);
            CSpanRig rig(WarpCpuKind::PIV, c.format, texture, 40);
            const double scale = 2 * 2097152.0;
            rig.Run(span, 9, c.s / 2 * scale, c.t / 2 * scale, 1.0, 0, 0, 0);
            for (std::int32_t x = 0; x < 9; ++x)
                ASSERT_EQ(rig.At(x), c.result) << std::hex << c.texels[0] << " " << c.s << "," << c.t;
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Rows and the walkers.

TEST_F(WarpPentiumTest, TopVertexOnTheLastClipRowIsDrawn) {
    // Rows 0 to 9. The portable setup draws nothing of an edge that begins on row 9; these setups
    // draw that row.
    auto texture = MakeCoordinateTexture(256, 16);
    const WarpVertex triangle[3] = {Vertex(2, 9.2f), Vertex(12, 9.2f), Vertex(7, 15)};
    for (WarpCpuKind kind : {WarpCpuKind::P5, WarpCpuKind::MMX, WarpCpuKind::PIV}) {
        ResetRasterState();
        CWarpRenderer renderer(kind);
        CWarpTestImage target(16, 10, PixelFormatId::R5G6B5);
        WarpBindFullTarget(renderer, &target, texture.get());
        renderer.SelectVariant(0);
        CWarpPentiumSpanRecorder recorder;
        WarpDrawPolygon(triangle);
        ASSERT_EQ(recorder.calls.size(), 1u);
        EXPECT_EQ(recorder.calls[0].row, 9);
        EXPECT_EQ(recorder.calls[0].start, 2);
        EXPECT_EQ(recorder.calls[0].end, 12);
    }
    ResetRasterState();
    CWarpRenderer renderer(WarpCpuKind::C);
    CWarpTestImage target(16, 10, PixelFormatId::R5G6B5);
    WarpBindFullTarget(renderer, &target, texture.get());
    renderer.SelectVariant(0);
    CWarpSpanRecorder recorder;
    WarpDrawPolygon(triangle);
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(WarpPentiumTest, RowsRunFromTopRowToBottomRowCutToTheClip) {
    auto texture = MakeCoordinateTexture(256, 16);
    struct Case {
        std::vector<WarpVertex> triangle;
        std::int32_t clip[4];
        std::vector<std::int32_t> rows;
    };
    const Case cases[] = {
        // An edge ending on the last clip row does not draw it (rows 3 to 8 of 0 to 9).
        {{Vertex(8, 2.2f), Vertex(3, 8.7f), Vertex(13, 8.7f)}, {0, 9, 15, 0}, {3, 4, 5, 6, 7, 8}},
        // Cut at the top and the bottom of the clip; the middle vertex above the clip.
        {{Vertex(8, -5.2f), Vertex(1, 1.1f), Vertex(14, 12.3f)}, {2, 7, 15, 0}, {2, 3, 4, 5, 6, 7}},
        // The middle vertex on the clip's end row: the upper part only.
        {{Vertex(8, 1.2f), Vertex(1, 5.6f), Vertex(14, 12.3f)}, {0, 5, 15, 0}, {2, 3, 4, 5}},
        // Within one row: nothing.
        {{Vertex(1, 3.1f), Vertex(14, 3.3f), Vertex(7, 3.45f)}, {0, 9, 15, 0}, {}},
    };
    for (const Case& c : cases) {
        ResetRasterState();
        CWarpRenderer renderer(WarpCpuKind::PIV);
        CWarpTestImage target(16, 16, PixelFormatId::R5G6B5);
        WarpBindFullTarget(renderer, &target, texture.get());
        renderer.SetClip(c.clip);
        renderer.SelectVariant(0);
        CWarpPentiumSpanRecorder recorder;
        WarpDrawPolygon(c.triangle);
        std::vector<std::int32_t> rows;
        for (const WarpSpanCall& call : recorder.calls)
            rows.push_back(call.row);
        EXPECT_EQ(rows, c.rows) << c.triangle[0].Y;
    }
}

TEST_F(WarpPentiumTest, DepthRowAdvancesOnEveryRowInEveryMode) {
    auto texture = MakeCoordinateTexture(256, 16);
    CWarpRenderer renderer(WarpCpuKind::PIV);
    CWarpTestImage target(16, 16, PixelFormatId::R5G6B5);
    CWarpTestImage z(16, 16, PixelFormatId::D32);
    WarpBindFullTarget(renderer, &target, texture.get());
    renderer.SelectVariant(0);
    // A colour variant, with a Z buffer's address in the state all the same.
    gRasterState.ZBase = z.pixels;
    gRasterState.ZPitch = 4 * z.pitch;
    CWarpPentiumSpanRecorder recorder;
    const WarpVertex triangle[3] = {Vertex(2.3f, 1.2f), Vertex(14.6f, 6.4f), Vertex(5.1f, 13.8f)};
    WarpDrawPolygon(triangle);
    ASSERT_FALSE(recorder.calls.empty());
    for (const WarpSpanCall& call : recorder.calls)
        EXPECT_EQ(call.zRow, z.Row(call.row)) << call.row;
}

TEST_F(WarpPentiumTest, NonFiniteVerticesAndParallelEdges) {
    auto texture = MakeCoordinateTexture(256, 16);
    CWarpRenderer renderer(WarpCpuKind::P5);
    CWarpTestImage target(32, 32, PixelFormatId::R5G6B5);
    WarpBindFullTarget(renderer, &target, texture.get());
    renderer.SelectVariant(0);
    {
        // Vertex 3 is not a number: triangles (0, 2, 3) and (0, 3, 4) are skipped, (0, 1, 2) drawn.
        CWarpPentiumSpanRecorder recorder;
        const WarpVertex fan[5] = {Vertex(16, 1.2f), Vertex(30, 8.3f), Vertex(28, 28.1f), Vertex(kNaN, 30),
                                   Vertex(2, 10.4f)};
        WarpDrawPolygon(fan);
        ASSERT_FALSE(recorder.calls.empty());
        const CWarpReference first(std::span(fan, 3), 256, 256,
                                   std::array<std::int32_t, 4>{0, 31, 31, 0}.data());
        int outside = 0;
        for (const WarpSpanCall& call : recorder.calls)
            for (std::int32_t x = call.start; x < call.end; ++x)
                outside += first.Sample(x, call.row).has_value() ? 0 : 1;
        EXPECT_LE(outside, static_cast<int>(recorder.calls.size()));
    }
    // Three points on one line: no area, no division by zero, zero gradients.
    RasterState& s = gRasterState;
    s.UStepX = s.VStepX = s.ZStepX = 123.0f;
    const WarpVertex line[3] = {Vertex(0.25f, 0.25f, 1, 0, 0), Vertex(4.25f, 4.25f, 0.5f, 0.5f, 0.25f),
                                Vertex(8.25f, 8.25f, 0.25f, 1, 1)};
    WarpDrawPolygon(line);
    EXPECT_EQ(s.UStepX, 0.0f);
    EXPECT_EQ(s.VStepX, 0.0f);
    EXPECT_EQ(s.ZStepX, 0.0f);
    EXPECT_TRUE(target.BorderIntact());
}

TEST_F(WarpPentiumTest, DegenerateInputStaysInsideEveryBuffer) {
    const float huge = 1e30f;
    const std::vector<std::vector<WarpVertex>> polygons = {
        {Vertex(-huge, -huge), Vertex(huge, -huge), Vertex(huge, huge), Vertex(-huge, huge)},
        {Vertex(1e9f, 1e9f), Vertex(-1e9f, 12), Vertex(5, -1e9f)},
        {Vertex(3, 3, 0), Vertex(30, 5, 0), Vertex(15, 30, 0)},
        {Vertex(3, 3, -1, 0.5f, 0.5f), Vertex(30, 5, 1, 1, 0), Vertex(15, 30, 1e-30f, 0, 1)},
        {Vertex(0, 0, 1, -1e9f, 1e9f), Vertex(32, 0, 1e-6f, 1e9f, 0), Vertex(16, 32, 1, 0, -1e9f)},
        {Vertex(0, 0, 1, -3, -3), Vertex(32, 0, 1, 4, -3), Vertex(32, 32, 1, 4, 4), Vertex(0, 32, 1, -3, 4)},
    };
    for (const SimdCase& c : kSimdCases) {
        for (const auto& polygon : polygons) {
            ResetRasterState();
            CWarpRenderer renderer(WarpCpuKind::PIV);
            CWarpTestImage target(32, 32, c.target);
            CWarpTestImage texture(16, 8, c.texture);
            BindPII(renderer, target, texture, c.depth, c.simd);
            WarpDrawPolygon(polygon);
            EXPECT_TRUE(target.BorderIntact()) << c.name << " " << polygon[0].X;
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// The block-masked walkers.

struct MaskedCase {
    const char* name;
    std::uint64_t mask;
    std::int32_t start, end; // the row's span
    std::vector<std::pair<std::int32_t, std::int32_t>> spans;
};

TEST_F(WarpPentiumTest, MaskedWalkersDrawOnlyTheAllowedBlocks) {
    // Blocks of 8 columns; block b is bit 63 - b.
    const auto bits = [](std::initializer_list<int> blocks) {
        std::uint64_t mask = 0;
        for (int b : blocks)
            mask |= std::uint64_t{1} << (63 - b);
        return mask;
    };
    const MaskedCase cases[] = {
        {"no block", 0, 5, 100, {}},
        {"every block", ~std::uint64_t{0}, 5, 100, {{5, 100}}},
        {"some blocks", bits({0, 2, 3, 4, 10, 12}), 5, 100, {{5, 8}, {16, 40}, {80, 88}, {96, 100}}},
        {"first block only", bits({0}), 5, 100, {{5, 8}}},
        {"blocks outside the span", bits({0, 20}), 20, 100, {}},
        // 300 columns are 37 blocks: examined in the mask's two halves.
        {"long span, every block", ~std::uint64_t{0}, 5, 300, {{5, 256}, {256, 300}}},
        {"long span, across the halves", bits({30, 31, 32, 33}), 5, 300, {{240, 256}, {256, 272}}},
        {"long span, some blocks", bits({1, 36, 37}), 5, 300, {{8, 16}, {288, 300}}},
        {"long span, no block", 0, 5, 300, {}},
    };
    for (WarpCpuKind kind : {WarpCpuKind::MMX, WarpCpuKind::PII, WarpCpuKind::PIV}) {
        for (const MaskedCase& c : cases) {
            SCOPED_TRACE(c.name);
            ResetRasterState();
            CWarpRenderer renderer(kind);
            CWarpTestImage z(320, 4, PixelFormatId::D32);
            CWarpTestImage depth(8, 8, PixelFormatId::D32);
            const std::int32_t clip[4] = {0, 3, c.end - 1, c.start};
            renderer.SetClip(clip);
            renderer.SetTarget(nullptr);
            renderer.SetZBuffer(&z);
            renderer.Begin();
            renderer.SetTexture(nullptr);
            renderer.SetTexture2(&depth);
            const std::uint64_t rows[4] = {c.mask, c.mask, c.mask, c.mask};
            renderer.SetBlockMask(rows, 3, ~std::uint32_t{7}, 256);
            renderer.SetMaskedZ(true);
            renderer.SelectVariant(0);
            ASSERT_EQ(gRasterState.EdgeRoutine,
                      WarpFamilyTable(kind == WarpCpuKind::MMX ? WarpFamily::P5 : WarpFamily::PII)
                          .maskedEdgeWalker);
            CWarpPentiumSpanRecorder recorder;
            // One triangle over the whole clip from row 1 on: the clip makes the row's span.
            const WarpVertex triangle[3] = {Vertex(-100, 0.7f), Vertex(1000, 0.7f), Vertex(-100, 50)};
            WarpDrawPolygon(triangle);
            std::vector<std::pair<std::int32_t, std::int32_t>> row1;
            for (const WarpSpanCall& call : recorder.calls)
                if (call.row == 1)
                    row1.push_back({call.start, call.end});
            EXPECT_EQ(row1, c.spans);
        }
    }
}

TEST_F(WarpPentiumTest, MaskedWalkerWritesOnlyAllowedColumns) {
    CWarpRenderer renderer(WarpCpuKind::PIV);
    CWarpTestImage z(64, 4, PixelFormatId::D32);
    z.FillWith(0xDEADBEEF);
    CWarpTestImage depth(4, 4, PixelFormatId::D32);
    depth.FillWith(0x00050003);
    const std::int32_t clip[4] = {0, 3, 63, 0};
    renderer.SetClip(clip);
    renderer.SetTarget(nullptr);
    renderer.SetZBuffer(&z);
    renderer.Begin();
    renderer.SetTexture(nullptr);
    renderer.SetTexture2(&depth);
    renderer.SetDepthCoefficients(0, 0, 0.25f); // E = 4
    // Blocks of 4 columns: row 1 allows blocks 1 and 2, row 2 every block but 0.
    const std::uint64_t rows[4] = {0, std::uint64_t{3} << 61, ~std::uint64_t{0} >> 1, 0};
    renderer.SetBlockMask(rows, 2, ~std::uint32_t{3}, 128);
    renderer.SetMaskedZ(true);
    renderer.SelectVariant(0);
    ASSERT_STREQ(gRasterState.variantName, "warpZPII");
    const WarpVertex quad[4] = {Vertex(-0.5f, -0.5f), Vertex(63.5f, -0.5f), Vertex(63.5f, 3.5f),
                                Vertex(-0.5f, 3.5f)};
    WarpDrawPolygon(quad);
    for (std::int32_t y = 0; y < 4; ++y) {
        for (std::int32_t x = 0; x < 64; ++x) {
            const bool allowed = (y == 1 && x >= 4 && x < 12) || (y == 2 && x >= 4);
            EXPECT_EQ(z.GetPixel(x, y), allowed ? 12u : 0xDEADBEEFu) << x << "," << y;
        }
    }
    EXPECT_TRUE(z.BorderIntact());
}

// ---------------------------------------------------------------------------------------------------
// The depth spans.

TEST_F(WarpPentiumTest, DepthSpansScaleTheLowHalfOfTheDepthTexel) {
    struct Case {
        RasterRoutine span;
        PixelFormatId z;
        std::uint32_t texel;
        std::uint32_t expected;
    };
    // E = trunc(1 / (1/65536)) = 65536 everywhere.
    const Case cases[] = {
        {&SpanMMXZ32, PixelFormatId::D32, 0xDEAD1234, 0x12340000},
        {&SpanMMXZ32, PixelFormatId::D32, 0x0000F000, 0xF0000000},
        {&SpanMMXZ16, PixelFormatId::D16, 0xDEAD1234, 0x1234 + 0x100},
        {&SpanPIVZ16, PixelFormatId::D16, 0x0000F000, (0xFFFFF000u + 0x100) & 0xFFFF}, // negative product
        {&SpanMMXZ32Copy, PixelFormatId::D32, 0xDEAD1234, 0xDEAD1234},
    };
    for (const Case& c : cases) {
        for (bool scalar : {false, true}) {
            ResetRasterState();
            CWarpRenderer renderer(WarpCpuKind::PIV);
            CWarpTestImage depth(4, 4, PixelFormatId::D32);
            depth.FillWith(c.texel);
            CWarpTestImage z(40, 1, c.z);
            BindPII(renderer, z, depth, true, c.span);
            renderer.SetDepthCoefficients(0, 0, 1.0f / 65536);
            renderer.SetDepth16Coefficients(0, 0, 1.0f / 65536, 0x100);
            if (scalar)
                gRasterState.SpanRoutine = c.span == &SpanMMXZ32   ? &SpanMMXZ32Scalar
                                           : c.span == &SpanMMXZ16 ? &SpanMMXZ16Scalar
                                           : c.span == &SpanPIVZ16 ? &SpanPIVZ16Scalar
                                                                   : &SpanMMXZ32CopyScalar;
            const WarpVertex quad[4] = {Vertex(-0.5f, -0.5f, 1, 0, 0), Vertex(34.5f, -0.5f, 1, 1, 0),
                                        Vertex(34.5f, 0.5f, 1, 1, 1), Vertex(-0.5f, 0.5f, 1, 0, 1)};
            WarpDrawPolygon(quad);
            for (std::int32_t x = 0; x < 35; ++x)
                ASSERT_EQ(z.GetPixel(x, 0), c.expected) << std::hex << c.texel << " " << x;
            EXPECT_EQ(z.GetPixel(35, 0), 0u);
            EXPECT_TRUE(z.BorderIntact());
        }
    }
}

TEST_F(WarpPentiumTest, DepthWordsRepeatWithTheTexture) {
    // A depth texture whose texel names its column; u from -1 to 1 across 64 pixels goes over the
    // texture twice, and a texture 6 wide (not a power of two) keeps its last column for the words
    // of columns 6 and 7.
    for (std::uint32_t width : {8u, 6u}) {
        ResetRasterState();
        CWarpRenderer renderer(WarpCpuKind::PIV);
        CWarpTestImage depth(width, 1, PixelFormatId::D32);
        for (std::uint32_t x = 0; x < width; ++x)
            depth.SetPixel(static_cast<std::int32_t>(x), 0, x);
        CWarpTestImage z(64, 1, PixelFormatId::D32);
        BindPII(renderer, z, depth, true, &SpanMMXZ32Copy);
        // From -1 to 1 round the 8-column word space: twice round it.
        // (A hundredth of a texture on, so that no pixel samples a column's edge.)
        const float u1 = 8 / static_cast<float>(width);
        const float a = -u1 + 0.01f, b = u1 + 0.01f;
        const WarpVertex quad[4] = {Vertex(-0.5f, -0.5f, 1, a, 0), Vertex(63.5f, -0.5f, 1, b, 0),
                                    Vertex(63.5f, 0.5f, 1, b, 1), Vertex(-0.5f, 0.5f, 1, a, 1)};
        WarpDrawPolygon(quad);
        for (std::int32_t x = 0; x < 64; ++x) {
            const std::uint32_t column = static_cast<std::uint32_t>((x + 1) / 4) % 8;
            EXPECT_EQ(z.GetPixel(x, 0), std::min(column, width - 1)) << width << " pixel " << x;
        }
    }
}

} // namespace
