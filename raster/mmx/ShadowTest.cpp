#include "raster/mmx/Shadow.h"

#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "host/FloatToInt.h"
#include "raster/SpanState.h"
#include "raster/core/PolyRenderer.h"
#include "raster/mmx/FrontEnd.h"
#include "raster/testing/RasterTestSupport.h"

namespace {

const PolyRendererRecord* RowOf(std::uint32_t target, std::uint32_t mode) {
    for (const PolyRendererRecord& row : PolyRendererTable) {
        if (row.Target == target && row.Mode == mode)
            return &row;
    }
    return nullptr;
}

constexpr std::uint32_t kShadowMode = 0x00010117;
// The stored Z at which d = ShadowDepthScale / Z is exactly 1.
constexpr std::uint32_t kUnitDepth = 2147483520u;
constexpr std::uint16_t kShade = 0x1234;
constexpr std::uint16_t kLit = 0xBEEF;

TEST(ShadowRowsTest, TheRowsAreBoundToTheirWalkerAndSpans) {
    const PolyRendererRecord* pii = RowOf(0x2008, kShadowMode);
    const PolyRendererRecord* piii = RowOf(0x2020, kShadowMode);
    ASSERT_NE(pii, nullptr);
    ASSERT_NE(piii, nullptr);
    EXPECT_EQ(pii->Setup, SetupPIIShadow);
    EXPECT_EQ(pii->EdgeWalker, &EdgePIIShadow);
    EXPECT_EQ(pii->Span, &ShadowFlatPII);
    EXPECT_EQ(piii->Setup, SetupPIIShadow);
    EXPECT_EQ(piii->EdgeWalker, &EdgePIIShadow);
    EXPECT_EQ(piii->Span, &ShadowFlatPIII);
    for (const std::uint32_t target : {0x0604u, 0x0628u}) {
        const PolyRendererRecord* b15 = RowOf(target, 0x00000806);
        ASSERT_NE(b15, nullptr);
        EXPECT_EQ(b15->Span, &Zi32b15AsmMMX3);
    }
    const PolyRendererRecord* b32 = RowOf(0x0628, 0x00000106);
    ASSERT_NE(b32, nullptr);
    EXPECT_EQ(b32->Span, &Zi32b32AsmMMX3);
    EXPECT_EQ(b32->EdgeWalker, EdgePIIZOnly);
}

TEST(ShadowMapSetterTest, DerivesShiftAndMasksForPowerOfTwoMapsOnly) {
    ResetRasterState();
    std::vector<std::uint16_t> map(64 * 32);
    ASSERT_TRUE(SetRasterShadowMap(map.data(), 16, 8, 32));
    EXPECT_EQ(gRasterState.ShadowMapPitchShift, 6u); // 64 bytes a row
    EXPECT_EQ(gRasterState.ShadowMapColumnMask, ~15u);
    EXPECT_EQ(gRasterState.ShadowMapRowMask, ~7u);
    for (const auto& [w, h, pitch] : {std::tuple{12, 8, 16}, {16, 6, 16}, {16, 8, 24}}) {
        ASSERT_TRUE(SetRasterShadowMap(map.data(), w, h, pitch));
        EXPECT_EQ(gRasterState.ShadowMapColumnMask, 0xFFFFFFFFu) << w << " " << h << " " << pitch;
        EXPECT_EQ(gRasterState.ShadowMapRowMask, 0xFFFFFFFFu);
    }
    EXPECT_FALSE(SetRasterShadowMap(nullptr, 8, 8, 8));
    EXPECT_EQ(gRasterState.ShadowMapColumnMask, 0xFFFFFFFFu);
}

// An 8 x 8 target over an 8 x 8 map with the light-space functions chosen so that pixel (x, y)
// looks up map element (y, x) at depth factor 1 (k = 32767), the x87 span exactly and the SSE span
// within its estimate's error: U = x + 0.5, V = y + 0.5, W = 1.
class ShadowTest : public testing::Test {
protected:
    ShadowTest() : m_target(8, 8, PixelFormatId::R5G6B5), m_z(8, 8, PixelFormatId::Z32), m_map(64, 0) {}

    void SetUp() override {
        ResetRasterState();
        gSpanState = SpanState{};
        BindRasterTarget(m_target);
        BindRasterZBuffer(m_z);
        m_target.FillPixels(kLit);
        m_z.FillPixels(kUnitDepth);
        ASSERT_TRUE(SetRasterShadowMap(m_map.data(), 8, 8, 8));
        RasterState& rs = gRasterState;
        rs.FlatColor = kShade;
        rs.ShadowStepX = {0.0f, 0.0f, 1.0f, 0.0f};
        rs.ShadowStepY = {0.0f, 0.0f, 0.0f, 1.0f};
        rs.ShadowBase = {1.0f, 0.0f, 0.5f, 0.5f};
        rs.ShadowRow = {1.0f, 0.0f, 0.5f, 0.5f};
        rs.ShadowOffset = {0.0f, 0.0f, 0.0f, 0.0f};
        rs.ShadowMapOrigin[0] = 0.0f;
        rs.ShadowMapOrigin[1] = 0.0f;
        rs.ShadowDepthBias = 0;
    }

    // The span over row y, columns xs .. xe - 1, with ShadowRow at row y.
    void Span(RasterRoutine span, std::int32_t y, std::int32_t xs, std::int32_t xe) {
        RasterState& rs = gRasterState;
        rs.ShadowRow.V = static_cast<float>(y) + 0.5f;
        SpanState& s = gSpanState;
        s.FirstX = xs;
        s.EndX = xe;
        s.PixelRow = rs.ColorBase + static_cast<std::int64_t>(y) * rs.ColorPitch;
        s.DepthRow = rs.ZBase + static_cast<std::int64_t>(y) * rs.ZPitch;
        const CRoundTowardZero guard;
        span();
    }

    std::uint16_t& Map(std::int32_t row, std::int32_t column) {
        return m_map[static_cast<std::size_t>(row * 8 + column)];
    }
    std::uint32_t Pixel(std::int32_t x, std::int32_t y) const { return m_target.Get(x, y); }

    CRasterTestImage m_target;
    CRasterTestImage m_z;
    std::vector<std::uint16_t> m_map;
};

TEST_F(ShadowTest, TheBiasIsTheLastDifferenceLeftLit) {
    // x87: m - 32767 equal to the bias stays, one more darkens. SSE: the same away from the
    // threshold (its estimate moves k by a few units).
    for (const std::int32_t bias : {0, 100, -5000}) {
        SetUp();
        gRasterState.ShadowDepthBias = bias;
        const std::uint32_t atBias = static_cast<std::uint32_t>(32767 + bias);
        Map(2, 3) = static_cast<std::uint16_t>(atBias);
        Map(2, 4) = static_cast<std::uint16_t>(atBias + 1);
        Map(2, 5) = static_cast<std::uint16_t>(atBias - 200);
        Map(2, 6) = static_cast<std::uint16_t>(atBias + 200);
        Span(&ShadowFlatPII, 2, 0, 8);
        EXPECT_EQ(Pixel(3, 2), kLit) << bias;
        EXPECT_EQ(Pixel(4, 2), kShade) << bias;
        EXPECT_EQ(Pixel(5, 2), kLit) << bias;
        EXPECT_EQ(Pixel(6, 2), kShade) << bias;
        m_target.FillPixels(kLit);
        Span(&ShadowFlatPIII, 2, 0, 8);
        EXPECT_EQ(Pixel(5, 2), kLit) << bias;
        EXPECT_EQ(Pixel(6, 2), kShade) << bias;
    }
}

TEST_F(ShadowTest, PixelsOffTheMapOrWithoutDepthStayAsTheyWere) {
    std::fill(m_map.begin(), m_map.end(), 0xFFFF); // everything on the map is in shadow
    for (const RasterRoutine span : {&ShadowFlatPII, &ShadowFlatPIII}) {
        SetUp();
        std::fill(m_map.begin(), m_map.end(), 0xFFFF);
        // A row below the map, a row above it, columns left and right of it.
        gRasterState.ShadowStepY.V = 0.0f;
        for (const float v : {8.5f, 100.5f, -1.5f, -3.0e9f}) {
            SpanState& s = gSpanState;
            s.FirstX = 0;
            s.EndX = 8;
            s.PixelRow = gRasterState.ColorBase;
            s.DepthRow = gRasterState.ZBase;
            gRasterState.ShadowRow.V = v;
            const CRoundTowardZero guard;
            span();
        }
        for (std::int32_t x = 0; x < 8; ++x)
            EXPECT_EQ(Pixel(x, 0), kLit) << x;
        gRasterState.ShadowRow.U = -8.5f; // columns -8 .. -1
        Span(span, 1, 0, 8);
        gRasterState.ShadowRow.U = 8.5f; // columns 8 .. 15
        Span(span, 2, 0, 8);
        gRasterState.ShadowRow.U = 0.5f;
        // A stored Z of 0: infinite depth factor, no element.
        for (std::int32_t x = 0; x < 8; ++x)
            m_z.Put(x, 3, 0);
        Span(span, 3, 0, 8);
        for (std::int32_t y = 1; y < 4; ++y)
            for (std::int32_t x = 0; x < 8; ++x)
                EXPECT_EQ(Pixel(x, y), kLit) << x << " " << y;
        // The same row on the map darkens.
        Span(span, 4, 0, 8);
        for (std::int32_t x = 0; x < 8; ++x)
            EXPECT_EQ(Pixel(x, 4), kShade) << x;
    }
}

TEST_F(ShadowTest, TheX87AndSseSpansAgreeAwayFromThresholds) {
    // Depth factors 4/3 .. 2 through the stored Z, a light-space W of 1.5 .. 1.57 and random map
    // elements; pixels near a map cell's border or near their depth threshold are not compared.
    std::mt19937 random(5);
    int compared = 0;
    int dark = 0;
    for (int trial = 0; trial < 20; ++trial) {
        SetUp();
        RasterState& rs = gRasterState;
        rs.ShadowStepX = {0.01f, 0.0f, 1.0f, 0.0f};
        for (std::uint16_t& m : m_map)
            m = static_cast<std::uint16_t>(8000 + random() % 10000);
        for (std::int32_t y = 0; y < 8; ++y)
            for (std::int32_t x = 0; x < 8; ++x)
                m_z.Put(x, y, kUnitDepth / 2 + random() % (kUnitDepth / 4));
        rs.ShadowRow.W = 1.5f;
        for (std::int32_t y = 0; y < 8; ++y)
            Span(&ShadowFlatPII, y, 0, 8);
        const CRasterTestImage x87(m_target);
        m_target.FillPixels(kLit);
        for (std::int32_t y = 0; y < 8; ++y)
            Span(&ShadowFlatPIII, y, 0, 8);
        for (std::int32_t y = 0; y < 8; ++y)
            for (std::int32_t x = 0; x < 8; ++x) {
                const double d = 2147483520.0 / m_z.Get(x, y);
                const double w = (1.5 + 0.01 * x) * d;
                const double column = (x + 0.5) * d / w;
                const double row = (y + 0.5) * d / w;
                const double k = 32767.0 / w;
                const double m = Map(static_cast<int>(row), static_cast<int>(column));
                const double fu = column - static_cast<int>(column);
                const double fv = row - static_cast<int>(row);
                if (fu < 0.05 || fu > 0.95 || fv < 0.05 || fv > 0.95 || std::abs(m - k) < 200.0)
                    continue;
                ++compared;
                dark += m - k > 0 ? 1 : 0;
                EXPECT_EQ(x87.Get(x, y), m - k > 0 ? kShade : kLit) << trial << ": " << x << " " << y;
                EXPECT_EQ(m_target.Get(x, y), x87.Get(x, y)) << trial << ": " << x << " " << y;
            }
    }
    EXPECT_GT(compared, 400);
    EXPECT_GT(dark, 100);
    EXPECT_LT(dark, compared - 100);
}

// Through the checked entry: a triangle whose left edge changes at its middle row; map rows of odd
// number are in shadow, so every drawn row shows whether it used its own light-space values.
TEST_F(ShadowTest, TheWalkerHandsEveryRowItsOwnLightSpaceValues) {
    for (std::int32_t row = 0; row < 8; ++row)
        for (std::int32_t column = 0; column < 8; ++column)
            Map(row, column) = row % 2 != 0 ? 40000 : 0;
    for (const std::uint32_t target : {0x2008u, 0x2020u}) {
        SetUp();
        const int savedRound = std::fegetround();
        const unsigned savedCsr = _mm_getcsr() & 0x6000u; // the rounding bits
        // Setup adds 0.5: the top vertex at row 0, the middle (left) at row 4, the bottom at row 7.
        const RasterVertex triangle[3] = {MakeVertex(5.6f, -0.5f), MakeVertex(7.4f, 6.9f),
                                          MakeVertex(0.0f, 3.5f)};
        ASSERT_TRUE(CPolyRenderer::DrawPolygon(RowOf(target, kShadowMode), triangle));
        EXPECT_EQ(std::fegetround(), savedRound);
        EXPECT_EQ(_mm_getcsr() & 0x6000u, savedCsr);
        int drawnRows = 0;
        for (std::int32_t y = 0; y < 8; ++y) {
            int shaded = 0;
            int lit = 0;
            for (std::int32_t x = 0; x < 8; ++x) {
                shaded += Pixel(x, y) == kShade ? 1 : 0;
                lit += Pixel(x, y) == kLit ? 1 : 0;
            }
            EXPECT_EQ(shaded + lit, 8);
            if (y % 2 == 0) {
                EXPECT_EQ(shaded, 0) << target << " row " << y;
            }
            drawnRows += shaded > 0 ? 1 : 0;
        }
        EXPECT_GE(drawnRows, 3) << target;
        EXPECT_TRUE(m_target.CanariesIntact());
    }
}

TEST_F(ShadowTest, TheProcessorRowsRefuseAMapWithoutTheSettersAddressing) {
    const RasterVertex triangle[3] = {MakeVertex(0.0f, 0.0f), MakeVertex(7.0f, 0.0f), MakeVertex(0.0f, 7.0f)};
    EXPECT_TRUE(CPolyRenderer::DrawPolygon(RowOf(0x2008, kShadowMode), triangle));
    gRasterState.ShadowMapColumnMask = ~63u; // a client's mask wider than the map
    EXPECT_FALSE(CPolyRenderer::DrawPolygon(RowOf(0x2008, kShadowMode), triangle));
    EXPECT_FALSE(CPolyRenderer::DrawPolygon(RowOf(0x2020, kShadowMode), triangle));
    ASSERT_TRUE(SetRasterShadowMap(m_map.data(), 6, 8, 8));
    EXPECT_FALSE(CPolyRenderer::DrawPolygon(RowOf(0x2008, kShadowMode), triangle));
    EXPECT_TRUE(CPolyRenderer::DrawPolygon(RowOf(0x2001, kShadowMode), triangle)); // the portable row
}

// Z-only spans over one row of entries from a constant Z of 0x12345678 (edge InvZ already x 2^31).
TEST(ZOnlySpanTest, EntriesReachedOrPassedTakeTheNewZ) {
    ResetRasterState();
    gSpanState = SpanState{};
    RasterEdge edge{};
    edge.X = 0.5f;
    edge.InvZ = static_cast<float>(0x12345678);
    const auto z = static_cast<std::uint32_t>(FloatToInt32(static_cast<float>(0x12345678)));
    std::vector<std::uint32_t> entries32 = {z - 1, z, z + 1, 0, 0xFFFFFFFFu, 7};
    std::vector<std::uint16_t> entries16 = {static_cast<std::uint16_t>((z >> 16) - 1),
                                            static_cast<std::uint16_t>(z >> 16),
                                            static_cast<std::uint16_t>((z >> 16) + 1),
                                            0,
                                            0xFFFF,
                                            7};
    SpanState& s = gSpanState;
    s.SpanEdge = &edge;
    s.ZStep = 0;
    s.FirstX = 0;
    s.EndX = 5; // the last entry stays outside
    s.DepthRow = reinterpret_cast<std::uint8_t*>(entries32.data());
    {
        const CRoundTowardZero guard;
        Zi32b32AsmMMX3();
    }
    EXPECT_EQ(entries32, (std::vector<std::uint32_t>{z, z, z + 1, z, 0xFFFFFFFFu, 7}));
    s.FirstX = 0;
    s.DepthRow = reinterpret_cast<std::uint8_t*>(entries16.data());
    {
        const CRoundTowardZero guard;
        Zi32b15AsmMMX3();
    }
    const auto upper = static_cast<std::uint16_t>(z >> 16);
    EXPECT_EQ(entries16, (std::vector<std::uint16_t>{upper, upper, static_cast<std::uint16_t>(upper + 1),
                                                     upper, 0xFFFF, 7}));
}

// Through the checked entry, the MMX and Pentium II Z-only rows of the 16-bit buffer write the same
// entries, and the 32-bit row writes the upper halves of those into its own buffer.
TEST(ZOnlySpanTest, TheRowsFillTheirBuffersAlike) {
    constexpr std::uint32_t kW = 40, kH = 30;
    const RasterVertex quad[4] = {MakeVertex(3.3f, 2.7f, 0.8f), MakeVertex(36.1f, 6.2f, 0.3f),
                                  MakeVertex(30.4f, 27.9f, 0.2f), MakeVertex(1.2f, 20.5f, 0.7f)};
    std::vector<std::uint32_t> b15[2];
    for (int family = 0; family < 2; ++family) {
        ResetRasterState();
        gSpanState = SpanState{};
        CRasterTestImage z(kW, kH, PixelFormatId::Z16);
        z.FillPixels(0x3000);
        BindRasterZBuffer(z);
        SetRasterClip(0, kH, 0, kW);
        ASSERT_TRUE(CPolyRenderer::DrawPolygon(RowOf(family == 0 ? 0x0604 : 0x0628, 0x00000806), quad));
        EXPECT_TRUE(z.CanariesIntact());
        for (std::uint32_t y = 0; y < kH; ++y)
            for (std::uint32_t x = 0; x < kW; ++x)
                b15[family].push_back(z.Get(x, y));
    }
    EXPECT_EQ(b15[0], b15[1]);
    ResetRasterState();
    gSpanState = SpanState{};
    CRasterTestImage z32(kW, kH, PixelFormatId::Z32);
    z32.FillPixels(0x30000000);
    BindRasterZBuffer(z32);
    SetRasterClip(0, kH, 0, kW);
    ASSERT_TRUE(CPolyRenderer::DrawPolygon(RowOf(0x0628, 0x00000106), quad));
    int written = 0;
    for (std::uint32_t y = 0; y < kH; ++y)
        for (std::uint32_t x = 0; x < kW; ++x) {
            const std::uint32_t e = z32.Get(x, y);
            EXPECT_EQ(e >> 16, b15[1][y * kW + x]) << x << " " << y;
            written += e != 0x30000000 ? 1 : 0;
        }
    EXPECT_GT(written, 400);
}

} // namespace
