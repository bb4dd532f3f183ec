#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/image/Image.h"
#include "raster/core/PolyRenderer.h"
#include "raster/portable/PortableSpans.h"
#include "raster/testing/RasterTestSupport.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

const PolyRendererRecord* Row(const char* name) {
    for (const PolyRendererRecord& row : PolyRendererTable) {
        if (std::string(row.Name) == name)
            return &row;
    }
    return nullptr;
}

// One 16-pixel row of target and Z buffer, and a span over part of it.
class SpanTest : public testing::Test {
protected:
    void SetUp() override {
        ResetRasterState();
        BindRasterTarget(m_target);
        BindRasterZBuffer(m_z32);
        RasterState& s = gRasterState;
        s.ColorRow = s.ColorBase;
        s.ZRow = s.ZBase;
        s.SpanEdge = &m_edge;
        s.FlatColor = 0xBEEF;
    }
    void TearDown() override { ResetRasterState(); }

    void Span(std::int32_t x0, std::int32_t x1) {
        gRasterState.SpanStartX = x0;
        gRasterState.SpanEndX = x1;
    }
    // Every pixel of the span takes Z = z: a start value of z at the first pixel's centre, no step.
    void ConstantZ(std::uint32_t z) {
        m_edge.X = static_cast<float>(gRasterState.SpanStartX) + 1.0f;
        m_edge.InvZ = static_cast<float>(z);
        gRasterState.ZStepX = 0.0f;
        gRasterState.ZStepXFixed = 0;
    }

    CRasterTestImage m_target{16, 1, PixelFormatId::R5G6B5};
    CRasterTestImage m_z32{16, 1, PixelFormatId::Z32};
    RasterEdge m_edge{};
};

TEST_F(SpanTest, FlatFillsTheSpanOnly) {
    Span(3, 11);
    FlatC();
    for (std::int32_t x = 0; x < 16; ++x)
        EXPECT_EQ(m_target.Get(x, 0), x >= 3 && x < 11 ? 0xBEEFu : 0u) << x;
    EXPECT_TRUE(m_target.CanariesIntact());
}

TEST_F(SpanTest, ZStartsAtTheFirstPixelCentreAndStepsModulo2To32) {
    // Z = trunc(((x0 + 1) - X) x ZStepX + InvZ), then + ZStepXFixed per pixel, wrapping.
    Span(12, 16);
    m_edge.X = 10.25f;
    m_edge.InvZ = 4026531840.0f; // 0xF0000000
    gRasterState.ZStepX = 1048576.0f;
    gRasterState.ZStepXFixed = 0x08000000;
    Zi32b32C();
    const std::uint32_t first = 0xF0000000u + 2883584u; // 2.75 x 2^20
    EXPECT_EQ(m_z32.Get(12, 0), first);
    EXPECT_EQ(m_z32.Get(13, 0), first + 0x08000000u);
    // The third value wraps past 2^32 (the start itself needs more than 31 bits).
    EXPECT_EQ(m_z32.Get(14, 0), first + 0x10000000u);
    EXPECT_LT(m_z32.Get(14, 0), 0x01000000u);
    EXPECT_EQ(m_z32.Get(15, 0), first + 0x18000000u);
    EXPECT_EQ(m_z32.Get(11, 0), 0u);
    EXPECT_EQ(m_target.Get(12, 0), 0u) << "Z only: the image is not touched";
    EXPECT_TRUE(m_z32.CanariesIntact());
}

TEST_F(SpanTest, ZSpansPassOnlyStrictlyGreaterValues) {
    const std::uint32_t z = 0x40001000;
    struct Case {
        std::uint32_t entry;
        bool passes;
    };
    const Case cases[] = {{0, true}, {z - 1, true}, {z, false}, {z + 1, false}, {0xFFFFFFFF, false}};

    // Zi32FlatC: pixel and entry together.
    for (std::int32_t i = 0; i < 5; ++i)
        m_z32.Put(i, 0, cases[i].entry);
    Span(0, 5);
    ConstantZ(z);
    Zi32FlatC();
    for (std::int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(cases[i].entry);
        EXPECT_EQ(m_z32.Get(i, 0), cases[i].passes ? z : cases[i].entry);
        EXPECT_EQ(m_target.Get(i, 0), cases[i].passes ? 0xBEEFu : 0u);
    }

    // Zi32b32C: the same test, the image untouched.
    m_target.FillPixels(0);
    for (std::int32_t i = 0; i < 5; ++i)
        m_z32.Put(i, 0, cases[i].entry);
    Zi32b32C();
    for (std::int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(m_z32.Get(i, 0), cases[i].passes ? z : cases[i].entry);
        EXPECT_EQ(m_target.Get(i, 0), 0u);
    }

    // A cleared buffer takes every Z but 0.
    m_z32.FillPixels(0);
    ConstantZ(0);
    Zi32FlatC();
    EXPECT_EQ(m_target.Get(0, 0), 0u);
    EXPECT_EQ(m_z32.Get(0, 0), 0u);
}

TEST_F(SpanTest, SixteenBitZCompareAndStoreTheHighHalf) {
    CRasterTestImage z16(16, 1, PixelFormatId::Z16);
    BindRasterZBuffer(z16);
    gRasterState.ZRow = gRasterState.ZBase;
    struct Case {
        std::uint32_t z;
        std::uint16_t entry;
        std::uint16_t after;
    };
    const Case cases[] = {
        {0x1234FFFF, 0x1234, 0x1234}, // differs only in the low half: equal, not written
        {0x12350000, 0x1234, 0x1235}, {0x12330000, 0x1234, 0x1234},
        {0x0000FFFF, 0x0000, 0x0000}, {0x80000000, 0x0000, 0x8000},
    };
    for (const Case& c : cases) {
        z16.Put(2, 0, c.entry);
        Span(2, 3);
        // Start exactly at c.z: InvZ alone cannot hold every 32-bit value, the step can.
        m_edge.InvZ = static_cast<float>(c.z & 0xFFFFFF00u);
        m_edge.X = 3.0f - static_cast<float>(c.z & 0xFFu);
        gRasterState.ZStepX = 1.0f;
        Zi32b15C();
        EXPECT_EQ(z16.Get(2, 0), c.after) << std::hex << c.z;
        EXPECT_EQ(z16.Get(1, 0), 0u);
        EXPECT_EQ(z16.Get(3, 0), 0u);
    }
    EXPECT_EQ(m_target.Get(2, 0), 0u);
    EXPECT_TRUE(z16.CanariesIntact());
}

// Depth through the walker: the nearer of two overlapping triangles wins in either order.
TEST(ZFlatTest, NearerTriangleWinsWhicheverComesFirst) {
    for (bool nearFirst : {true, false}) {
        ResetRasterState();
        CRasterTestImage target(20, 16, PixelFormatId::R5G6B5);
        CRasterTestImage z(20, 16, PixelFormatId::Z32);
        BindRasterTarget(target);
        BindRasterZBuffer(z);
        const std::vector<RasterVertex> nearTriangle = {MakeVertex(1, 1, 0.75f), MakeVertex(18, 2, 0.75f),
                                                        MakeVertex(4, 14, 0.75f)};
        const std::vector<RasterVertex> farTriangle = {MakeVertex(2, 0, 0.25f), MakeVertex(19, 12, 0.25f),
                                                       MakeVertex(3, 15, 0.25f)};
        auto draw = [&](const std::vector<RasterVertex>& t, std::uint16_t colour) {
            gRasterState.FlatColor = colour;
            ASSERT_TRUE(CPolyRenderer::DrawPolygon(Row("Zi32FlatC"), t));
        };
        draw(nearFirst ? nearTriangle : farTriangle, nearFirst ? 0x1111 : 0x2222);
        draw(nearFirst ? farTriangle : nearTriangle, nearFirst ? 0x2222 : 0x1111);
        // (6, 5) lies in both; (15, 10) in the far one only.
        EXPECT_EQ(target.Get(6, 5), 0x1111u);
        EXPECT_EQ(z.Get(6, 5), 0x60000000u);
        EXPECT_EQ(target.Get(15, 10), 0x2222u);
        EXPECT_EQ(z.Get(15, 10), 0x20000000u);
        EXPECT_TRUE(target.CanariesIntact() && z.CanariesIntact());
    }
}

// A 10 x 10 square over an 8 x 8 map, set up so that pixel (x, y) looks up map element (y, x) at
// light depth 1 (Z entries of 2^31) and compares m - 32767 with the bias.
class ShadowTest : public testing::Test {
protected:
    void SetUp() override {
        ResetRasterState();
        BindRasterTarget(m_target);
        BindRasterZBuffer(m_z);
        m_z.FillPixels(0x80000000u);
        RasterState& s = gRasterState;
        s.FlatColor = 0x0001;
        s.ShadowBase = {1.0f, 0.0f, 0.0f, 0.0f};
        s.ShadowStepX = {0.0f, 0.0f, 1.0f, 0.0f};
        s.ShadowStepY = {0.0f, 0.0f, 0.0f, 1.0f};
        s.ShadowOffset = {0.0f, 0.0f, 0.0f, 0.0f};
        s.ShadowMinU = s.ShadowMinV = -1.0f;
        s.ShadowMaxU = s.ShadowMaxV = 100.0f;
        s.ShadowDepthBias = 10;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x)
                m_map[y * 8 + x] =
                    static_cast<std::uint16_t>(32767 + 9 + (x + y) % 3); // bias - 1 .. bias + 1
        }
        m_map[2 * 8 + 3] = 0;
        ASSERT_TRUE(SetRasterShadowMap(m_map, 8, 8, 8));
    }
    void TearDown() override { ResetRasterState(); }

    void DrawSquare() {
        const RasterVertex square[] = {MakeVertex(0, 0), MakeVertex(10, 0), MakeVertex(10, 10),
                                       MakeVertex(0, 10)};
        ASSERT_TRUE(CPolyRenderer::DrawPolygon(Row("ShadowFlatC"), square));
    }

    CRasterTestImage m_target{12, 12, PixelFormatId::R5G6B5};
    CRasterTestImage m_z{12, 12, PixelFormatId::Z32};
    std::uint16_t m_map[64] = {};
};

TEST_F(ShadowTest, OccludersNearerByMoreThanTheBiasShadow) {
    m_z.Put(5, 6, 0); // infinite depth: the bounds fail
    DrawSquare();
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            bool shadowed = false;
            if (x < 8 && y < 8 && !(x == 5 && y == 6) && !(x == 3 && y == 2))
                shadowed = m_map[y * 8 + x] - 32767 > 10; // equal to the bias is not enough
            EXPECT_EQ(m_target.Get(x, y), shadowed ? 1u : 0u);
        }
    }
    EXPECT_TRUE(m_target.CanariesIntact());
    EXPECT_TRUE(m_z.CanariesIntact());
    EXPECT_EQ(m_z.Get(5, 6), 0u) << "the Z buffer is only read";
    EXPECT_EQ(m_z.Get(4, 4), 0x80000000u);
}

TEST_F(ShadowTest, ElementsOutsideTheMapAreNeverRead) {
    // The bounds let coordinates past the map through; such pixels are left. The map given is the
    // 8 x 8 corner of a larger block whose other elements would shadow.
    std::vector<std::uint16_t> bigger(12 * 12, 40000);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x)
            bigger[y * 12 + x] = 0;
    }
    ASSERT_TRUE(SetRasterShadowMap(bigger.data(), 8, 8, 12));
    gRasterState.ShadowOffset = {0.0f, 0.0f, 0.25f, 0.25f}; // row and column of x + 0.25: no rounding back
    DrawSquare();
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x)
            EXPECT_EQ(m_target.Get(x, y), 0u) << x << "," << y;
    }
}

TEST_F(ShadowTest, ANotANumberMapCoordinateLeavesThePixel) {
    gRasterState.ShadowMinU = kNaN;
    DrawSquare();
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x)
            EXPECT_EQ(m_target.Get(x, y), 0u);
    }
}

class WireframeTest : public testing::Test {
protected:
    void SetUp() override {
        ResetRasterState();
        BindRasterTarget(m_target);
    }
    void TearDown() override { ResetRasterState(); }

    // The image of the given segments drawn directly, clipped like the wireframe routine.
    CRasterTestImage Expected(const std::vector<std::array<int, 4>>& segments) {
        CRasterTestImage image(24, 20, PixelFormatId::R5G6B5);
        CImageRect clip;
        clip.top = gRasterState.ClipTop;
        clip.bottom = gRasterState.ClipBottom - 1;
        clip.right = gRasterState.ClipRight - 1;
        clip.left = static_cast<std::int32_t>(gRasterState.ClipLeft);
        const CColor white(0xFFFFFFFF);
        for (const auto& s : segments)
            CImage::DrawLine(image, s[0], s[1], s[2], s[3], clip, &white);
        return image;
    }
    void ExpectSameImage(const CRasterTestImage& expected) {
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 24; ++x)
                EXPECT_EQ(m_target.Get(x, y), expected.Get(x, y)) << x << "," << y;
        }
        EXPECT_TRUE(m_target.CanariesIntact());
    }

    CRasterTestImage m_target{24, 20, PixelFormatId::R5G6B5};
};

TEST_F(WireframeTest, DrawsThreeLinesPerTriangleOfTheFan) {
    const RasterVertex pentagon[] = {MakeVertex(11.7f, 1.2f), MakeVertex(21.9f, 7.5f),
                                     MakeVertex(17.3f, 18.8f), MakeVertex(5.5f, 18.1f),
                                     MakeVertex(1.9f, 7.0f)};
    ASSERT_TRUE(CPolyRenderer::DrawPolygon(Row("wireframe"), pentagon));
    // Points are the truncated coordinates as written: the routine does not adjust the vertices.
    ExpectSameImage(Expected({{11, 1, 21, 7},
                              {21, 7, 17, 18},
                              {17, 18, 11, 1},
                              {11, 1, 17, 18},
                              {17, 18, 5, 18},
                              {5, 18, 11, 1},
                              {11, 1, 5, 18},
                              {5, 18, 1, 7},
                              {1, 7, 11, 1}}));
    EXPECT_FLOAT_EQ(gRasterState.Vertices[0].X, 11.7f);
}

TEST_F(WireframeTest, KeepsToTheClipAndTheDirectionOfFarVertices) {
    SetRasterClip(3, 16, 4, 19);
    const RasterVertex far[] = {MakeVertex(8, 5), MakeVertex(1e12f, 5), MakeVertex(8, 1e12f)};
    ASSERT_TRUE(CPolyRenderer::DrawPolygon(Row("wireframe"), far));
    // Row 5 to the right of x = 8 and column 8 below row 5, as far as the clip goes; the long
    // side runs outside the clip.
    ExpectSameImage(Expected({{8, 5, 18, 5}, {8, 5, 8, 15}}));

    m_target.FillPixels(0);
    const RasterVertex nan[] = {MakeVertex(8, 5), MakeVertex(kNaN, 5), MakeVertex(8, 12)};
    ASSERT_TRUE(CPolyRenderer::DrawPolygon(Row("wireframe"), nan));
    ExpectSameImage(Expected({}));
}

TEST_F(WireframeTest, FewerThanThreeVerticesDrawNothing) {
    const RasterVertex two[] = {MakeVertex(2, 2), MakeVertex(20, 15)};
    gRasterState.Mode = RenderModeWireframe;
    std::copy(std::begin(two), std::end(two), gRasterState.Vertices);
    gRasterState.VertexEnd = gRasterState.Vertices + 2;
    CPolyRenderer::WireframeC();
    ExpectSameImage(Expected({}));
}

} // namespace
