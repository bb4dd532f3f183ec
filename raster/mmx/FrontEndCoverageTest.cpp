// Every processor family against the portable row, through the checked entry: random polygons
// around and across the clip's edges and corners light the same pixels in every family, up to the
// rounding each family is allowed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "raster/core/PolyRenderer.h"
#include "raster/core/RasterSetters.h"
#include "raster/testing/RasterTestSupport.h"

namespace {

constexpr std::int32_t kWidth = 112;
constexpr std::int32_t kHeight = 80;
// The clip, well inside the target so that nothing may be written around it.
constexpr std::int32_t kClipTop = 18;
constexpr std::int32_t kClipBottom = 58;
constexpr std::int32_t kClipLeft = 26;
constexpr std::int32_t kClipRight = 90;

// One unit in the last place of a float, relative to its magnitude: 2^-23.
constexpr double kUnit = 1.0 / 8388608.0;

// The processor kinds FindRow takes for each family.
struct Family {
    const char* name;
    std::uint32_t kind;
};
constexpr Family kPortable{"portable", 1};
constexpr Family kFamilies[] = {{"MMX", 4}, {"Pentium II", 8}, {"K6-3D", 16}};

// A mode of every kind of setup the families have, with 16-bit texels where they texture. (The
// shadow rows are left out: what they light depends on their shadow map.)
constexpr std::uint32_t kModes[] = {
    0x00000008, // linear
    0x00100008, // linear, mono Gouraud
    0x0020000A, // fast perspective
    0x0030000A, // fast perspective, mono Gouraud
    0x0000010E, // 32-bit Z, linear
    0x0010010E, // 32-bit Z, linear, mono Gouraud
    0x0020010E, // 32-bit Z, fast perspective
    0x0030010E, // 32-bit Z, fast perspective, mono Gouraud
    0x00000106, // 32-bit Z only
};

struct Point {
    double x;
    double y;
};

// Where the polygons lie: around the middle of each clip edge and around each corner.
struct Focus {
    const char* name;
    double x;
    double y;
};
constexpr Focus kFoci[] = {
    {"top", (kClipLeft + kClipRight) / 2.0, kClipTop},
    {"bottom", (kClipLeft + kClipRight) / 2.0, kClipBottom},
    {"left", kClipLeft, (kClipTop + kClipBottom) / 2.0},
    {"right", kClipRight, (kClipTop + kClipBottom) / 2.0},
    {"top left", kClipLeft, kClipTop},
    {"top right", kClipRight, kClipTop},
    {"bottom left", kClipLeft, kClipBottom},
    {"bottom right", kClipRight, kClipBottom},
};

// A random fan around the focus: 3 to 6 vertices at random angles (in order, so that the fan is
// the polygon they enclose) and at distances from a pixel to several hundred, so that a polygon
// may reach far beyond the clip on one side and barely into it on another. Every third polygon
// is a triangle of vertices scattered in a box around the focus, its fan order taken as it comes.
std::vector<Point> RandomPolygon(std::mt19937& random, const Focus& focus, int index) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto distance = [&] { return std::exp(unit(random) * std::log(500.0)); }; // 1 .. 500
    std::vector<Point> points;
    if (index % 3 == 2) {
        const double size = distance();
        for (int i = 0; i < 3; ++i)
            points.push_back(
                {focus.x + (2.0 * unit(random) - 1.0) * size, focus.y + (2.0 * unit(random) - 1.0) * size});
    } else {
        const int count = 3 + static_cast<int>(unit(random) * 4.0);
        std::vector<double> angles;
        for (int i = 0; i < count; ++i)
            angles.push_back(unit(random) * 2.0 * std::numbers::pi);
        std::sort(angles.begin(), angles.end());
        for (const double a : angles) {
            const double r = distance();
            points.push_back({focus.x + r * std::cos(a), focus.y + r * std::sin(a)});
        }
    }
    // The vertices as the rasterizer takes them, in single precision.
    for (Point& p : points)
        p = {static_cast<float>(p.x), static_cast<float>(p.y)};
    return points;
}

// The pixels of the clip that the fan's triangles cover by the pixel-centre rule, computed in
// double precision from the vertices, and the pixels whose coverage the rounding may decide.
//
// The tolerance. The portable setup and walker store every value in single precision, rounded to
// nearest; the Pentium II setups round every stored float toward zero instead; the K6-3D setups
// form every product and sum in single precision and divide by multiplying with a reciprocal
// (correctly rounded here). Each of these is one unit in the last place (u = 2^-23 relative) of a value per
// operation, and the families are allowed to differ by them. An edge's X on a row is the vertex's X plus its
// slope times the distance from the vertex to the row, formed once and then stepped row by row,
// each step stored. So the X of an edge from vertex a with slope s, on a row k rows into the clip,
// may differ between two families by at most
//     u x [ (k + 4) x M + (4 |yc - a.y| + |a.y| + 4) x |s| ]
// with M the largest |X| of the polygon (+1): k + 4 stored sums of values up to M, and the slope's
// few roundings and the vertex's Y (its + 0.5 stored) carried over the distance to the row. Twice
// that bound is the tolerance: a pixel whose centre lies that close to a triangle's border on its
// row may be lit by one family and not by another. Rows: a row whose centre lies within
// 4 u (|y| + 1) of a vertex's Y may be drawn by one family and not by another.
struct Coverage {
    std::vector<std::uint8_t> lit;
    std::vector<std::uint8_t> near;
    bool Near(std::int32_t x, std::int32_t y) const { return near[Index(x, y)] != 0; }
    static std::size_t Index(std::int32_t x, std::int32_t y) {
        return static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x);
    }
};

void CoverTriangle(const Point& p0, const Point& p1, const Point& p2, double largestX, Coverage& out) {
    const Point* corners[3] = {&p0, &p1, &p2};
    const double yTop = std::min({p0.y, p1.y, p2.y});
    const double yBottom = std::max({p0.y, p1.y, p2.y});
    for (std::int32_t y = kClipTop; y < kClipBottom; ++y) {
        const double yc = y + 0.5;
        const double rows = static_cast<double>(y - kClipTop) + 1.0;
        bool nearRow = false;
        for (const Point* p : corners)
            nearRow = nearRow || std::abs(yc - p->y) <= 4.0 * kUnit * (std::abs(p->y) + 1.0);
        if (nearRow) {
            for (std::int32_t x = kClipLeft; x < kClipRight; ++x)
                out.near[Coverage::Index(x, y)] = 1;
        }
        if (!(yTop < yc && yc <= yBottom))
            continue;
        // The triangle's extent on the line through the row's centres, and each border's tolerance.
        double xl = INFINITY;
        double xr = -INFINITY;
        double tl = 0.0;
        double tr = 0.0;
        for (int i = 0; i < 3; ++i) {
            const Point& a = *corners[i];
            const Point& b = *corners[(i + 1) % 3];
            if (a.y == b.y || yc < std::min(a.y, b.y) || yc > std::max(a.y, b.y))
                continue;
            const double s = (b.x - a.x) / (b.y - a.y);
            const double x = a.x + (yc - a.y) * s;
            const Point& upper = a.y < b.y ? a : b;
            const double tolerance = 2.0 * kUnit *
                                     ((rows + 4.0) * largestX +
                                      (4.0 * std::abs(yc - upper.y) + std::abs(upper.y) + 4.0) * std::abs(s));
            if (x < xl) {
                xl = x;
                tl = tolerance;
            }
            if (x > xr) {
                xr = x;
                tr = tolerance;
            }
        }
        if (!(xl <= xr))
            continue;
        for (std::int32_t x = kClipLeft; x < kClipRight; ++x) {
            const double xc = x + 0.5;
            const std::size_t i = Coverage::Index(x, y);
            if (std::abs(xc - xl) <= tl || std::abs(xc - xr) <= tr)
                out.near[i] = 1;
            if (xl < xc && xc <= xr)
                out.lit[i] = 1;
        }
    }
}

Coverage ReferenceOf(const std::vector<Point>& polygon) {
    Coverage out;
    out.lit.assign(static_cast<std::size_t>(kWidth) * kHeight, 0);
    out.near.assign(static_cast<std::size_t>(kWidth) * kHeight, 0);
    double largestX = 1.0;
    for (const Point& p : polygon)
        largestX = std::max(largestX, std::abs(p.x) + 1.0);
    for (std::size_t i = 2; i < polygon.size(); ++i)
        CoverTriangle(polygon[0], polygon[i - 1], polygon[i], largestX, out);
    return out;
}

class FrontEndCoverageTest : public testing::Test {
protected:
    void SetUp() override {
        ResetRasterState();
        BindRasterTarget(m_target);
        BindRasterZBuffer(m_z);
        SetRasterClip(kClipTop, kClipBottom, kClipLeft, kClipRight);
        SetRasterPixelLayout(RasterPixelLayout::Rgb565);
        m_texture.FillPixels(0xFFFF);
        ASSERT_TRUE(SetRasterTexture(m_texture));
    }
    void TearDown() override { ResetRasterState(); }

    // Draws the polygon with the row into a cleared target and Z buffer; which pixels it lit (1).
    void Draw(const PolyRendererRecord* row, const std::vector<Point>& polygon,
              std::vector<std::uint8_t>& lit) {
        std::vector<RasterVertex> vertices;
        for (const Point& p : polygon)
            vertices.push_back(
                MakeVertex(static_cast<float>(p.x), static_cast<float>(p.y), 0.5f, 0.25f, 0.75f, 1.0f));
        for (std::int32_t y = 0; y < kHeight; ++y) {
            std::fill_n(TargetRow(y), kWidth, std::uint16_t{0});
            std::fill_n(ZRow(y), kWidth, std::uint32_t{0});
        }
        EXPECT_TRUE(CPolyRenderer::DrawPolygon(row, vertices));
        lit.resize(static_cast<std::size_t>(kWidth) * kHeight);
        for (std::int32_t y = 0; y < kHeight; ++y) {
            const std::uint16_t* pixels = TargetRow(y);
            const std::uint32_t* depths = ZRow(y);
            for (std::int32_t x = 0; x < kWidth; ++x)
                lit[Coverage::Index(x, y)] = (pixels[x] | depths[x]) != 0 ? 1 : 0;
        }
    }

    std::uint16_t* TargetRow(std::int32_t y) { return reinterpret_cast<std::uint16_t*>(m_target.Row(y)); }
    std::uint32_t* ZRow(std::int32_t y) { return reinterpret_cast<std::uint32_t*>(m_z.Row(y)); }

    CRasterTestImage m_target{kWidth, kHeight, PixelFormatId::R5G6B5};
    CRasterTestImage m_z{kWidth, kHeight, PixelFormatId::Z32};
    CRasterTestImage m_texture{8, 8, PixelFormatId::R5G6B5, 0};
};

// Compares what a row lit with what is expected, outside the pixels the rounding may decide;
// nothing may be lit outside the clip. The number of pixels that differ.
int Differences(const std::vector<std::uint8_t>& lit, const std::vector<std::uint8_t>& expected,
                const Coverage& reference) {
    int differences = 0;
    for (std::int32_t y = 0; y < kHeight; ++y) {
        for (std::int32_t x = 0; x < kWidth; ++x) {
            const bool inClip = y >= kClipTop && y < kClipBottom && x >= kClipLeft && x < kClipRight;
            const std::size_t i = Coverage::Index(x, y);
            if (!inClip) {
                differences += lit[i];
                continue;
            }
            if (lit[i] != expected[i] && !reference.Near(x, y))
                ++differences;
        }
    }
    return differences;
}

TEST_F(FrontEndCoverageTest, EveryFamilyLightsThePortablePixelsAroundEveryClipEdge) {
    std::vector<std::pair<std::string, std::vector<Point>>> polygons;
    // Two lower vertices below the clip on different rows, the lower one further left although
    // its edge lies right of the other inside the clip.
    polygons.emplace_back("two vertices below the clip", std::vector<Point>{{50, 0}, {40, 60}, {20, 400}});
    // A sliver whose two bottom vertices share a row, the higher one further left although its
    // edge lies right of the other's: it covers pixel (31, 27).
    polygons.emplace_back("a sliver on one bottom row",
                          std::vector<Point>{{29.96f, 20.0f}, {31.96f, 29.6f}, {32.06f, 30.4f}});
    std::mt19937 random(73); // a fixed seed: a failure repeats
    for (const Focus& focus : kFoci) {
        for (int i = 0; i < 30; ++i)
            polygons.emplace_back(std::string(focus.name) + " " + std::to_string(i),
                                  RandomPolygon(random, focus, i));
    }

    int portableLit[std::size(kModes)] = {};
    int compared[std::size(kFamilies)] = {};
    std::vector<std::uint8_t> expected;
    std::vector<std::uint8_t> lit;
    for (const auto& [name, polygon] : polygons) {
        const Coverage reference = ReferenceOf(polygon);
        for (std::size_t m = 0; m < std::size(kModes); ++m) {
            const PolyRendererRecord* portable = CPolyRenderer::FindRow(kPortable.kind, 4, kModes[m]);
            ASSERT_NE(portable, nullptr) << std::hex << kModes[m];
            SCOPED_TRACE(testing::Message() << portable->Name << ", polygon " << name);
            Draw(portable, polygon, expected);
            EXPECT_EQ(Differences(expected, reference.lit, reference), 0) << "the portable row";
            portableLit[m] += static_cast<int>(std::count(expected.begin(), expected.end(), std::uint8_t{1}));
            for (const Family& family : kFamilies) {
                const PolyRendererRecord* row = CPolyRenderer::FindRow(family.kind, 4, kModes[m]);
                // The MMX group has no row of 32-bit Z only, and a row whose span is not built yet
                // draws nothing: there is nothing to compare.
                if (row == nullptr || row->Span == &CPolyRenderer::UnbuiltRoutine)
                    continue;
                ++compared[&family - kFamilies];
                Draw(row, polygon, lit);
                EXPECT_EQ(Differences(lit, expected, reference), 0) << row->Name;
            }
        }
    }
    for (std::size_t m = 0; m < std::size(kModes); ++m)
        EXPECT_GT(portableLit[m], 0) << std::hex << kModes[m];
    // Every family draws at least the textured modes.
    for (std::size_t f = 0; f < std::size(kFamilies); ++f)
        EXPECT_GE(compared[f], 8 * static_cast<int>(polygons.size())) << kFamilies[f].name;
    // Nothing was written around the target and the Z buffer.
    EXPECT_TRUE(m_target.CanariesIntact());
    EXPECT_TRUE(m_z.CanariesIntact());
}

} // namespace
