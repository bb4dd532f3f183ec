// The K6-3D spans: bound to every row of their groups, equal to their Pentium II twins where the
// start values are exact, and their own in the FastPerspective stepping, the second intensity
// word, the saturating conversions, the shadow and Z-only rows.
#include "raster/k63d/K63DSpans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "raster/SpanState.h"
#include "raster/core/PolyRenderer.h"
#include "raster/core/RasterSetters.h"
#include "raster/core/RasterTexture8.h"
#include "raster/mmx/FrontEnd.h"
#include "raster/mmx/Shadow.h"
#include "raster/testing/RasterTestSupport.h"

namespace {

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

const PolyRendererRecord* RowOf(std::uint32_t target, std::uint32_t mode) {
    for (const PolyRendererRecord& row : PolyRendererTable) {
        if (row.Target == target && row.Mode == mode)
            return &row;
    }
    return nullptr;
}

TEST(K63DRowsTest, EveryRowHasTheK63DPairOfItsKindAndItsOwnSpan) {
    int rows = 0;
    for (const PolyRendererRecord& row : PolyRendererTable) {
        if ((row.Target & RendererClassK63D) == 0)
            continue;
        ++rows;
        const FrontPair pair = FrontPairOf(FrontKindOfMode(row.Mode), FrontFamily::K63D);
        EXPECT_EQ(row.Setup, pair.Setup) << row.Name;
        EXPECT_EQ(row.EdgeWalker, pair.Walker) << row.Name;
        ASSERT_NE(row.Span, nullptr) << row.Name;
        EXPECT_NE(row.Span, &CPolyRenderer::UnbuiltRoutine) << row.Name;
        EXPECT_EQ(row.Span, SpanK63DOf(row.Target, row.Mode)) << row.Name;
        const std::string name = row.Name;
        const std::uint32_t target = row.Target & RendererTargetMask;
        if (target == RendererTarget24) {
            EXPECT_TRUE(name.ends_with("24AsmK63D")) << name;
        } else if (target == RendererTarget32) {
            EXPECT_TRUE(name.ends_with("32AsmK63D")) << name;
        }
        // A twin in the Pentium II groups has the same mode.
        if ((row.Mode & RenderModeTexture) != 0 && target != RendererTargetShadow) {
            EXPECT_NE(RowOf(target | 0x28u, row.Mode), nullptr) << name;
        }
    }
    EXPECT_EQ(rows, 139);
    // The four rows named "1516II" inside the group are K6-3D rows all the same.
    int namedII = 0;
    for (const PolyRendererRecord& row : PolyRendererTable)
        if (row.Target == 0x0610 && std::string(row.Name).ends_with("1516II"))
            ++namedII;
    EXPECT_EQ(namedII, 4);
    EXPECT_EQ(SpanK63DOf(0x0610, 0x00000806), &Zi32b15AsmK63D);
    EXPECT_EQ(SpanK63DOf(0x0610, 0x00000106), &Zi32b32AsmK63D);
    EXPECT_EQ(SpanK63DOf(0x2010, 0x00010117), &ShadowFlatK63D);
    EXPECT_NE(SpanK63DOf(0x0810, 0x0020400A), SpanK63DOf(0x1010, 0x0020400A));
}

// ---------------------------------------------------------------------------------------------
// Whole polygons through the table: the K6-3D rows against their Pentium II twins.

constexpr int kSize = 64;

std::uint32_t Texel32(int i) {
    return (static_cast<std::uint32_t>(i) * 0x01030507u) ^ 0xA5C3E1F0u;
}

class K63DTwinTest : public testing::Test {
protected:
    void SetUp() override {
        for (int r = 0; r < 16; ++r) {
            for (int c = 0; c < 16; ++c) {
                m_texture16.Put(c, r, (Texel32(r * 16 + c) >> 3) & 0xFFFF);
                m_texture32.Put(c, r, Texel32(r * 16 + c));
            }
        }
        m_texture8 = CRasterTexture8::Create(16, 16);
        ASSERT_NE(m_texture8, nullptr);
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c)
                m_texture8->Texels()[r * 16 + c] = static_cast<std::uint8_t>(Texel32(r * 16 + c));
        auto* table = m_texture8->Palette();
        for (std::uint32_t row = 0; row < CRasterTexture8::kTableRows; ++row)
            for (std::uint32_t e = 0; e < 256; ++e)
                table[row][e] = static_cast<std::uint16_t>((row * 256 + e) * 0x9E37 + 0x7F4A);
    }
    void TearDown() override { ResetRasterState(); }

    // Draws the polygon with the row into a fresh target and Z buffer; the target's pixels and
    // canaries, and the Z entries.
    std::vector<std::uint32_t> Draw(const PolyRendererRecord& row, const std::vector<RasterVertex>& polygon) {
        const std::uint32_t target = row.Target & RendererTargetMask;
        const PixelFormatId format = target == RendererTarget32   ? PixelFormatId::X8R8G8B8
                                     : target == RendererTarget24 ? PixelFormatId::R8G8B8
                                                                  : PixelFormatId::R5G6B5;
        CRasterTestImage image(kSize, kSize, format);
        CRasterTestImage z(kSize, kSize, PixelFormatId::Z32);
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                image.Put(x, y, (static_cast<std::uint32_t>(y * kSize + x) * 0x2F6B3D41u) & 0xFFFFFF);
                z.Put(x, y, (x + y) % 3 == 0 ? 0xFFFFFFFFu : 0u);
            }
        }
        ResetRasterState();
        BindRasterTarget(image);
        BindRasterZBuffer(z);
        SetRasterPixelLayout(target == RendererTarget1516 ? RasterPixelLayout::Rgb565
                                                          : RasterPixelLayout::Rgb888);
        EXPECT_TRUE(SetRasterVarFactors(9000, 4000, 12000));
        if (row.Mode & RenderModeTexel8) {
            EXPECT_TRUE(SetRasterTexture(*m_texture8));
            SetRasterColorKey(Texel32(5) & 0xFF);
        } else if (row.Mode & RenderModeTexel32) {
            EXPECT_TRUE(SetRasterTexture(m_texture32));
            SetRasterColorKey(Texel32(5));
        } else {
            EXPECT_TRUE(SetRasterTexture(m_texture16));
            SetRasterColorKey((Texel32(5) >> 3) & 0xFFFF);
        }
        EXPECT_TRUE(CPolyRenderer::DrawPolygon(&row, polygon)) << row.Name;
        std::vector<std::uint32_t> out;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                out.push_back(image.Get(x, y));
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                out.push_back(z.Get(x, y));
        out.push_back(image.CanariesIntact() ? 1u : 0u);
        out.push_back(z.CanariesIntact() ? 1u : 0u);
        return out;
    }

    CRasterTestImage m_texture16{16, 16, PixelFormatId::R5G6B5, 0};
    CRasterTestImage m_texture32{16, 16, PixelFormatId::X8R8G8B8, 0};
    std::unique_ptr<CRasterTexture8> m_texture8;
};

// Exact in binary: a 1/8 grid, power-of-two heights and a power-of-two difference of the x steps,
// texture coordinates and intensities of few bits.
std::vector<RasterVertex> ExactPolygon() {
    return {MakeVertex(8.125f, 0, 0.5f, 0, 0.25f, 1.0f), MakeVertex(40.125f, 16, 0.5f, 1, 0, 0.5f),
            MakeVertex(8.125f, 32, 0.5f, 0.5f, 1, 0.25f), MakeVertex(-7.875f, 16, 0.5f, 0, 0.5f, 0.5f)};
}

TEST_F(K63DTwinTest, LinearRowsDrawWhatTheirPentiumIITwinsDraw) {
    int compared = 0;
    for (const PolyRendererRecord& row : PolyRendererTable) {
        if ((row.Target & RendererClassK63D) == 0 || (row.Mode & RenderModeTexture) == 0 ||
            (row.Mode & RenderModeFastPerspective) != 0)
            continue;
        const std::uint32_t target = row.Target & RendererTargetMask;
        const PolyRendererRecord* twin = RowOf(target | 0x28, row.Mode);
        ASSERT_NE(twin, nullptr) << row.Name;
        const auto expected = Draw(*twin, ExactPolygon());
        const auto actual = Draw(row, ExactPolygon());
        EXPECT_EQ(actual, expected) << row.Name << " " << Hex(row.Mode);
        EXPECT_EQ(actual.back(), 1u) << row.Name;
        EXPECT_EQ(actual[actual.size() - 2], 1u) << row.Name;
        ++compared;
    }
    EXPECT_EQ(compared, 52 + 2 * 8);
}

TEST_F(K63DTwinTest, PerspectiveRowsStayInsideTheirPixels) {
    // Not exact: the rows only have to cover the twin's pixels and nothing else.
    for (const PolyRendererRecord& row : PolyRendererTable) {
        if ((row.Target & RendererClassK63D) == 0 || (row.Mode & RenderModeFastPerspective) == 0)
            continue;
        std::vector<RasterVertex> polygon = ExactPolygon();
        polygon[1].InvZ = 0.25f;
        polygon[2].InvZ = 0.125f;
        const auto actual = Draw(row, polygon);
        EXPECT_EQ(actual.back(), 1u) << row.Name;
        EXPECT_EQ(actual[actual.size() - 2], 1u) << row.Name;
    }
}

TEST_F(K63DTwinTest, ZLinearRowsWriteZeroForInvZZeroAndSaturateFromOne) {
    const PolyRendererRecord* row = RowOf(0x0610, 0x0000010E);
    ASSERT_NE(row, nullptr);
    struct Case {
        float invZ;
        std::uint32_t z;
    };
    for (const Case c :
         {Case{0.0f, 0u}, Case{1.0f, 0x7FFFFFFFu}, Case{3.0f, 0x7FFFFFFFu}, Case{0.5f, 0x40000000u}}) {
        std::vector<RasterVertex> polygon = ExactPolygon();
        for (RasterVertex& v : polygon)
            v.InvZ = c.invZ;
        const auto out = Draw(*row, polygon);
        // Pixel (8, 16) is inside the polygon; its Z entry started at 0 or all ones.
        const std::size_t entry = kSize * kSize + 16 * kSize + 9;
        EXPECT_TRUE(out[entry] == c.z || out[entry] == 0xFFFFFFFFu) << c.invZ << " " << Hex(out[entry]);
        const std::size_t drawn = kSize * kSize + 16 * kSize + 8; // (8 + 16) % 3 == 0: all ones
        const std::size_t passed = kSize * kSize + 16 * kSize + 10;
        EXPECT_EQ(out[drawn], c.z == 0xFFFFFFFFu ? c.z : 0xFFFFFFFFu) << c.invZ;
        EXPECT_EQ(out[passed], c.z) << c.invZ << " " << Hex(out[passed]);
    }
}

TEST_F(K63DTwinTest, CheckedEntryRefusesAClipPairOutsideTheClip) {
    const PolyRendererRecord* row = RowOf(0x0610, 0x00000008);
    ASSERT_NE(row, nullptr);
    CRasterTestImage image(kSize, kSize, PixelFormatId::R5G6B5);
    ResetRasterState();
    BindRasterTarget(image);
    ASSERT_TRUE(SetRasterTexture(m_texture16));
    const auto polygon = ExactPolygon();
    gRasterState.ClipXPair[0] = kSize + 1.0f;
    EXPECT_FALSE(CPolyRenderer::DrawPolygon(row, polygon));
    gRasterState.ClipXPair[0] = kSize;
    gRasterState.ClipXPair[1] = 1.0f; // a left clip of -1
    EXPECT_FALSE(CPolyRenderer::DrawPolygon(row, polygon));
    gRasterState.ClipXPair[1] = -2.0f;
    EXPECT_TRUE(CPolyRenderer::DrawPolygon(row, polygon));
    EXPECT_TRUE(image.CanariesIntact());
}

// ---------------------------------------------------------------------------------------------
// Spans called directly, as the K6-3D walkers call them: a row of 3- or 4-byte pixels with guard
// bytes after it, its Z entries, and a 64 x 64 texture whose texel i is i | 0x5A000000, so that
// bits 0-5 of a pixel are trunc(U) AND 63 (no fraction bits) and bits 6-11 (trunc(V) >> 6) AND 63.

class K63DSpanTest : public testing::Test {
protected:
    static constexpr std::int32_t kRow = 200;
    static constexpr std::size_t kGuard = 16;
    static constexpr std::uint8_t kFill = 0xA5;

    void SetUp() override {
        ResetRasterState();
        gSpanState = SpanState{};
        SetRasterPixelLayout(RasterPixelLayout::Rgb888);
        Depth(4);
        m_depths.assign(kRow, 0);
        m_texels.resize(4096);
        for (std::uint32_t i = 0; i < 4096; ++i)
            m_texels[i] = i | 0x5A000000u;
        RasterState& rs = gRasterState;
        rs.TextureBase = reinterpret_cast<const std::uint8_t*>(m_texels.data());
        rs.UMask = 0xFFFu;
        rs.VMask = 0x3Fu << 12;
        rs.TexelShift = 6;
    }

    // Per-pixel gradients and the steps as the walkers pack them; W constant at 1 unless set.
    void Gradients(float du, float dv, float dz, float di, bool perspective) {
        SetSpanGradients(du, dv, dz, di, perspective);
    }
    // The edge whose values are taken at t = 0.5 from the first pixel xs.
    void Edge(std::int32_t xs, float u, float v, float invZ = 1.0f, float intensity = 0.0f) {
        m_edge = RasterEdge{};
        m_edge.X = static_cast<float>(xs) + 0.5f;
        m_edge.U = u;
        m_edge.V = v;
        m_edge.InvZ = invZ;
        m_edge.Color2 = intensity;
    }
    void Depth(std::uint32_t bytes) {
        m_bytes = bytes;
        m_pixels.assign(kRow * bytes + kGuard, kFill);
    }
    void Run(RasterRoutine span, std::int32_t xs, std::int32_t xe) {
        ASSERT_NE(span, nullptr);
        SpanState& s = gSpanState;
        s.FirstX = -5; // never read by these spans, never written
        s.PassedX = xs;
        s.EndX = xe;
        s.SpanEdge = &m_edge;
        s.PixelRow = m_pixels.data();
        s.DepthRow = reinterpret_cast<std::uint8_t*>(m_depths.data());
        span();
        EXPECT_EQ(s.FirstX, -5);
    }
    void Run32(std::uint32_t mode, std::int32_t xs, std::int32_t xe) {
        Run(SpanK63DOf(m_bytes == 3 ? 0x0810 : 0x1010, mode), xs, xe);
    }
    std::uint32_t Pixel(std::int32_t x) const {
        std::uint32_t p = 0;
        std::memcpy(&p, m_pixels.data() + static_cast<std::size_t>(x) * m_bytes, m_bytes);
        return p;
    }
    std::uint32_t Column(std::int32_t x) const { return Pixel(x) & 63u; }
    bool Untouched(std::int32_t x) const {
        for (std::uint32_t b = 0; b < m_bytes; ++b)
            if (m_pixels[static_cast<std::size_t>(x) * m_bytes + b] != kFill)
                return false;
        return true;
    }

    std::uint32_t m_bytes = 4;
    std::vector<std::uint8_t> m_pixels;
    std::vector<std::uint32_t> m_depths;
    std::vector<std::uint32_t> m_texels;
    RasterEdge m_edge{};
};

constexpr std::uint32_t kLinear = 0x00004008;
constexpr std::uint32_t kPerspective = 0x0020400A;
constexpr std::uint32_t kZLinear = 0x0000410E;
constexpr std::uint32_t kZPerspective = 0x0020410E;
constexpr std::uint32_t kShade = 0x00100000;

std::uint32_t Mod64(std::int64_t v) {
    return static_cast<std::uint32_t>(((v % 64) + 64) % 64);
}

TEST_F(K63DSpanTest, PerspectiveRunsStepByIntervalsAndEachStartsAtTheExactValue) {
    // W = 1: u is S itself. 1.5 a pixel: an interval's step is trunc(48) >> 5 = 1, and the next
    // interval starts at the exact 1 + 48, not at the 1 + 32 reached by stepping.
    for (const std::int32_t n : {1, 31, 32, 33, 64}) {
        SetUp();
        Gradients(1.5f, 0.0f, 0.0f, 0.0f, true);
        Edge(0, 1.0f - 0.75f, 0.0f);
        Run32(kPerspective, 0, n);
        for (std::int32_t x = 0; x < n; ++x) {
            std::int64_t expected;
            if (n >= 32 && x < 32)
                expected = 1 + x;
            else if (n >= 32 && x >= 32 && x < 64 && n >= 64)
                expected = 49 + (x - 32);
            else if (n == 33)
                expected = 49; // the rest of one pixel takes the exact value
            else
                expected = 1 + x * 1; // a rest of n < 32: trunc(1.5 (n - 1) / (n - 1)) = 1 a pixel
            ASSERT_EQ(Column(x), Mod64(expected)) << "n " << n << " pixel " << x;
        }
        EXPECT_TRUE(Untouched(n)) << n;
    }
}

TEST_F(K63DSpanTest, DecreasingCoordinatesFloorInIntervalsAndTruncateInTheRest) {
    // A difference of -33.5 over an interval: trunc -33, step floor(-33 / 32) = -2.
    Gradients(-33.5f / 32.0f, 0.0f, 0.0f, 0.0f, true);
    Edge(0, 40.0f + 0.5f * 33.5f / 32.0f, 0.0f);
    Run32(kPerspective, 0, 33);
    for (std::int32_t x = 0; x < 32; ++x)
        ASSERT_EQ(Column(x), Mod64(40 - 2 * x)) << x;
    EXPECT_EQ(Column(32), Mod64(6)); // trunc(40 - 33.5)

    // A difference of -31 over the 30 steps of a rest of 31: trunc(-31/30) = -1 a pixel.
    SetUp();
    Gradients(-31.0f / 30.0f, 0.0f, 0.0f, 0.0f, true);
    Edge(0, 40.25f + 0.5f * 31.0f / 30.0f, 0.0f);
    Run32(kPerspective, 0, 31);
    for (std::int32_t x = 0; x < 31; ++x)
        ASSERT_EQ(Column(x), Mod64(40 - x)) << x;
}

TEST_F(K63DSpanTest, PerspectiveZSaturatesFromWOfOneAndIsZeroForWZero) {
    struct Case {
        float w;
        std::uint32_t z;
    };
    for (const Case c :
         {Case{1.0f, 0x7FFFFFFFu}, Case{2.0f, 0x7FFFFFFFu}, Case{0.5f, 0x40000000u}, Case{0.0f, 0u}}) {
        SetUp();
        Gradients(0.0f, 0.0f, 0.0f, 0.0f, true);
        Edge(3, 0.0f, 0.0f, c.w);
        Run32(kZPerspective, 3, 5);
        EXPECT_EQ(m_depths[3], c.z) << c.w;
        EXPECT_EQ(m_depths[4], c.z) << c.w;
        EXPECT_EQ(m_depths[2], 0u);
    }
}

TEST_F(K63DSpanTest, ZEntriesOfTheFirstPixelAreAtDepthRowPlusFourX) {
    Gradients(0.0f, 0.0f, 1000.0f, 0.0f, false);
    Edge(7, 0.0f, 0.0f, 5000.0f);
    Run32(kZLinear, 7, 9);
    EXPECT_EQ(m_depths[6], 0u);
    EXPECT_EQ(m_depths[7], 5500u); // InvZ + ZStepX x 0.5
    EXPECT_EQ(m_depths[8], 6500u);
    EXPECT_EQ(m_depths[9], 0u);
}

TEST_F(K63DSpanTest, FullIntensityShadesAllFourBytesAndA24BitTargetDropsTheFourth) {
    std::fill(m_texels.begin(), m_texels.end(), 0xFFFFFFFFu);
    for (const std::uint32_t bytes : {4u, 3u}) {
        for (const std::uint32_t form : {kLinear, kPerspective}) {
            SetUp();
            std::fill(m_texels.begin(), m_texels.end(), 0xFFFFFFFFu);
            Depth(bytes);
            Gradients(0.0f, 0.0f, 0.0f, 0.0f, form == kPerspective);
            Edge(2, 0.0f, 0.0f, 1.0f, 32767.0f);
            Run32(form | kShade, 2, 6);
            for (std::int32_t x = 2; x < 6; ++x)
                EXPECT_EQ(Pixel(x), bytes == 4 ? 0xF7F7F7F7u : 0xF7F7F7u) << bytes << " " << x;
            // The guard: the pixels around keep every byte, the one after the last included.
            EXPECT_TRUE(Untouched(1));
            EXPECT_TRUE(Untouched(6));
            for (std::size_t b = 6 * bytes; b < m_pixels.size(); ++b)
                ASSERT_EQ(m_pixels[b], kFill) << bytes << " byte " << b;
        }
    }
}

TEST_F(K63DSpanTest, TheSecondIntensityWordSaturatesInPerspectiveRowsAndIsAllOnesAfterANegativeFirst) {
    std::fill(m_texels.begin(), m_texels.end(), 0x00FF00FFu);
    // FastPerspective: 32700 + 100 saturates at 32767 (k 31) where the 16-bit sum would be 0x8020.
    Gradients(0.0f, 0.0f, 0.0f, 100.0f, true);
    Edge(0, 0.0f, 0.0f, 1.0f, 32700.0f - 50.0f);
    Run32(kPerspective | kShade, 0, 2);
    EXPECT_EQ(Pixel(0), 0x00F700F7u);
    EXPECT_EQ(Pixel(1), 0x00F700F7u);

    // Linear 24/32-bit rows: a negative first intensity makes the second word 0xFFFF (k 63).
    SetUp();
    std::fill(m_texels.begin(), m_texels.end(), 0x00000001u);
    Gradients(0.0f, 0.0f, 0.0f, 10.0f, false);
    Edge(0, 0.0f, 0.0f, 1.0f, -5.0f - 5.0f);
    Run32(kLinear | kShade, 0, 2);
    EXPECT_EQ(Pixel(0), 1u); // 0xFFFB: k 63, 63 >> 5 = 1
    EXPECT_EQ(Pixel(1), 1u); // 0xFFFF, not the 5 of the 32-bit sum (k 0)
}

TEST_F(K63DSpanTest, ZOnlySpansRewriteEntriesTheyReachOrPass) {
    Gradients(0.0f, 0.0f, 65536.0f, 0.0f, false);
    Edge(0, 0.0f, 0.0f, 0x10000000 - 32768.0f);
    m_depths = {0x10000000u, 0x10010001u, 0x0FFFFFFFu, 0x20000000u, 7u};
    m_depths.resize(kRow, 0);
    Run(&Zi32b32AsmK63D, 0, 4);
    EXPECT_EQ(m_depths[0], 0x10000000u); // equal: rewritten the same
    EXPECT_EQ(m_depths[1], 0x10010001u); // above the new 0x10010000: kept
    EXPECT_EQ(m_depths[2], 0x10020000u);
    EXPECT_EQ(m_depths[3], 0x20000000u);
    EXPECT_EQ(m_depths[4], 7u); // past the span

    // The 16-bit buffer compares and takes the upper half.
    std::vector<std::uint16_t> z16 = {0x1000, 0x1002, 0x0FFF, 0x5555};
    gSpanState.DepthRow = reinterpret_cast<std::uint8_t*>(z16.data());
    gSpanState.PassedX = 0;
    gSpanState.EndX = 3;
    Zi32b15AsmK63D();
    EXPECT_EQ(z16[0], 0x1000);
    EXPECT_EQ(z16[1], 0x1002);
    EXPECT_EQ(z16[2], 0x1002);
    EXPECT_EQ(z16[3], 0x5555);
}

// The shadow span over a 4 x 4 map of all ones, every pixel mapping to element (origin): pixels
// whose Z entry is 0 are skipped, the others darkened; a mapping outside the masks darkens none.
TEST_F(K63DSpanTest, ShadowSkipsZeroDepthAndReadsOnlyInsideTheMasks) {
    std::vector<std::uint16_t> map(16, 0xFFFF);
    std::vector<std::uint16_t> pixels(8, 0x1111);
    RasterState& rs = gRasterState;
    rs.TextureBase = reinterpret_cast<const std::uint8_t*>(map.data());
    ShadowMapAddressing a{};
    ASSERT_TRUE(ShadowMapAddressingOf(4, 4, 4, a));
    rs.ShadowMapPitchShift = a.PitchShift;
    rs.ShadowMapColumnMask = a.ColumnMask;
    rs.ShadowMapRowMask = a.RowMask;
    rs.ShadowOffset = {1.0f, 0.0f, 0.0f, 0.0f};
    rs.FlatColor = 0x0842;
    rs.ShadowDepthBias = 0;
    m_depths = {1000u, 0u, 1000u, 0u, 5u, 1000u};
    m_depths.resize(kRow, 0);
    for (const float origin : {1.0f, 4.0f}) {
        std::fill(pixels.begin(), pixels.end(), 0x1111);
        rs.ShadowMapOrigin[0] = origin;
        rs.ShadowMapOrigin[1] = 2.0f;
        SpanState& s = gSpanState;
        s.PassedX = 0;
        s.EndX = 5;
        s.SpanEdge = &m_edge;
        s.PixelRow = reinterpret_cast<std::uint8_t*>(pixels.data());
        s.DepthRow = reinterpret_cast<std::uint8_t*>(m_depths.data());
        ShadowFlatK63D();
        const bool inside = origin < 4.0f;
        const std::uint16_t dark = inside ? 0x0842 : 0x1111;
        EXPECT_EQ(pixels[0], dark) << origin;
        EXPECT_EQ(pixels[1], 0x1111) << origin;
        EXPECT_EQ(pixels[2], dark) << origin;
        EXPECT_EQ(pixels[3], 0x1111) << origin;
        EXPECT_EQ(pixels[4], dark) << origin;
        EXPECT_EQ(pixels[5], 0x1111) << origin; // past the span
    }
}

} // namespace
