#include "raster/mmx/Span16.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/FloatToInt.h"
#include "raster/SpanState.h"
#include "raster/core/PolyRenderer.h"
#include "raster/core/RasterSetters.h"
#include "raster/core/RasterTexture8.h"
#include "raster/mmx/WordRecipes.h"
#include "raster/testing/RasterTestSupport.h"

namespace {

constexpr std::uint32_t kMmxTarget = 0x0604;
constexpr std::uint32_t kPentiumIITarget = 0x0628;
constexpr std::uint32_t kPortableTarget = 0x0601;

const PolyRendererRecord* RowOf(std::uint32_t target, std::uint32_t mode) {
    for (const PolyRendererRecord& row : PolyRendererTable) {
        if (row.Target == target && row.Mode == mode)
            return &row;
    }
    return nullptr;
}

std::vector<std::uint32_t> AllModes() {
    std::vector<std::uint32_t> modes;
    for (std::size_t i = 0; i < kSpan1516Count; ++i)
        modes.push_back(Span1516Mode(i));
    return modes;
}

bool Perspective(std::uint32_t mode) {
    return (mode & RenderModeFastPerspective) != 0;
}
bool Combines(std::uint32_t mode) {
    return (mode & (RenderModeAdd | RenderModeSrcSubDest | RenderModeDestSubSrc | RenderModeVar)) != 0;
}

std::string Hex(std::uint32_t mode) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", mode);
    return text;
}

TEST(Span1516RowsTest, EveryModeServesItsMmxRowAndItsPentiumIIRow) {
    for (const std::uint32_t mode : AllModes()) {
        const PolyRendererRecord* mmx = RowOf(kMmxTarget, mode);
        const PolyRendererRecord* pii = RowOf(kPentiumIITarget, mode);
        ASSERT_NE(mmx, nullptr) << Hex(mode);
        ASSERT_NE(pii, nullptr) << Hex(mode);
        EXPECT_NE(Span1516Of(mode), nullptr) << Hex(mode);
        EXPECT_EQ(mmx->Span, Span1516Of(mode)) << mmx->Name;
        EXPECT_EQ(pii->Span, Span1516Of(mode)) << pii->Name;
        EXPECT_TRUE(std::string(mmx->Name).ends_with("MX")) << mmx->Name;
        EXPECT_TRUE(std::string(pii->Name).ends_with("II")) << pii->Name;
    }
    EXPECT_EQ(Span1516Of(0x00000806), nullptr);
}

// A span called directly, as a walker calls it: one row of 4200 pixels and its Z entries, a 64 x 64
// texture whose 16-bit texels are their own index (column | row << 6), so that a copied pixel shows
// the texel it came from, and an 8-bit texture with its colour table. Texel index of (U, V), with f
// fraction bits (0 unless a test sets them): ((trunc(U) >> f) AND 63) | ((trunc(V) >> (f + 6)) AND
// 63) << 6.
class Span1516Test : public testing::Test {
protected:
    static constexpr std::int32_t kRow = 4200;

    void SetUp() override {
        ResetRasterState();
        gSpanState = SpanState{};
        m_pixels.assign(kRow, 0);
        m_depths.assign(kRow, 0);
        m_texels16.resize(4096);
        for (std::uint32_t i = 0; i < 4096; ++i)
            m_texels16[i] = static_cast<std::uint16_t>(i);
        m_texture8 = CRasterTexture8::Create(64, 64);
        std::mt19937 random(8);
        for (std::uint32_t e = 0; e < 256; ++e)
            m_texture8->Palette()[0][e] = static_cast<std::uint16_t>(random());
        for (std::uint32_t i = 0; i < 4096; ++i)
            m_texture8->Texels()[i] = static_cast<std::uint8_t>(random());
        Layout(RasterPixelLayout::Rgb565);
        ASSERT_TRUE(SetRasterVarFactors(32, 32, 32));
        Gradients(1.0, 64.0, 0.0, 0.0, false);
    }

    void Layout(RasterPixelLayout layout) {
        SetRasterPixelLayout(layout);
        m_texture8->BuildShadeRows(layout);
    }

    void Texture(std::uint32_t mode) {
        RasterState& rs = gRasterState;
        const bool eight = (mode & RenderModeTexel8) != 0;
        rs.TextureBase =
            eight ? m_texture8->Texels() : reinterpret_cast<const std::uint8_t*>(m_texels16.data());
        rs.Palette = eight ? m_texture8->Palette() : nullptr;
        rs.UMask = (1u << (12 + m_fractionBits)) - 1;
        rs.VMask = 0x3Fu << (12 + m_fractionBits);
        rs.TexelShift = 6 + m_fractionBits;
    }

    // Per-pixel gradients, and the integer steps as the walkers of both families pack them.
    void Gradients(double du, double dv, double dz, double di, bool perspective) {
        SetSpanGradients(du, dv, dz, di, perspective);
    }

    // The processor-specific span of `mode` over xs .. xe - 1.
    void Run(std::uint32_t mode, std::int32_t xs, std::int32_t xe) { Run(Span1516Of(mode), mode, xs, xe); }
    void Run(RasterRoutine span, std::uint32_t mode, std::int32_t xs, std::int32_t xe) {
        Texture(mode);
        SpanState& s = gSpanState;
        s.FirstX = xs;
        s.EndX = xe;
        s.SpanEdge = &m_edge;
        s.PixelRow = reinterpret_cast<std::uint8_t*>(m_pixels.data());
        s.DepthRow = reinterpret_cast<std::uint8_t*>(m_depths.data());
        const CRoundTowardZero guard;
        span();
    }
    // The portable row of the same mode over the same pixels.
    void RunPortable(std::uint32_t mode, std::int32_t xs, std::int32_t xe) {
        const PolyRendererRecord* row = RowOf(kPortableTarget, mode & ~RenderModeBlockPerspective);
        ASSERT_NE(row, nullptr) << Hex(mode);
        Texture(mode);
        RasterState& rs = gRasterState;
        rs.SpanStartX = xs;
        rs.SpanEndX = xe;
        rs.SpanEdge = &m_edge;
        rs.ColorRow = reinterpret_cast<std::uint8_t*>(m_pixels.data());
        rs.ZRow = reinterpret_cast<std::uint8_t*>(m_depths.data());
        const CRoundTowardZero guard;
        row->Span();
    }

    // The edge at the row's centre, so that the first pixel xs is sampled at X + 0.5 ... here t = 0.5.
    void Edge(std::int32_t xs, float u, float v, float invZ = 1.0f, float intensity = 0.0f) {
        m_edge = RasterEdge{};
        m_edge.X = static_cast<float>(xs) + 0.5f;
        m_edge.U = u;
        m_edge.V = v;
        m_edge.InvZ = invZ;
        m_edge.Color2 = intensity;
    }

    void Randomise(std::mt19937& random) {
        for (std::uint16_t& p : m_pixels)
            p = static_cast<std::uint16_t>(random());
        for (std::uint32_t& z : m_depths)
            z = random();
    }

    std::uint32_t Column(std::int32_t x) const { return m_pixels[static_cast<std::size_t>(x)] & 63u; }

    std::vector<std::uint16_t> m_pixels;
    std::vector<std::uint32_t> m_depths;
    std::vector<std::uint16_t> m_texels16;
    std::unique_ptr<CRasterTexture8> m_texture8;
    RasterEdge m_edge{};
    std::uint32_t m_fractionBits = 0; // of U and V below a texel
};

constexpr std::uint32_t kLinear16 = 0x00000008;
constexpr std::uint32_t kPerspective16 = 0x4020000A;

TEST_F(Span1516Test, BlockStepsAreTheDifferenceOfTheFlooredEnds) {
    // W = 1: ends 100 and 67 of the first block step by -1 a pixel, not by the floor of -33/32.
    Gradients(-1.03125, 0.0, 0.0, 0.0, true);
    Edge(10, 100.5f + 1.03125f * 0.5f, 0.0f); // t = 0.5: 100.5 at the first pixel
    Run(kPerspective16, 10, 10 + 40);
    for (std::int32_t j = 0; j < 32; ++j)
        EXPECT_EQ(Column(10 + j), static_cast<std::uint32_t>(100 - j) & 63u) << j;
    EXPECT_EQ(gSpanState.BlockEnds[0][0], 100);
    EXPECT_EQ(gSpanState.BlockEnds[1][0], 67);
    EXPECT_EQ(Column(10 + 32), 67u & 63u);
    EXPECT_EQ(gSpanState.FirstX, 11);
}

TEST_F(Span1516Test, TheLastRunsStepTruncatesTowardZero) {
    // Three pixels from 10.25 to 5.25: trunc(-5 x 1/2) = -2 whole units a pixel.
    Gradients(-2.5, 0.0, 0.0, 0.0, true);
    Edge(0, 11.5f, 0.0f); // 10.25 at the first pixel
    Run(kPerspective16, 0, 3);
    EXPECT_EQ(Column(0), 10u);
    EXPECT_EQ(Column(1), 8u);
    EXPECT_EQ(Column(2), 6u);
}

TEST_F(Span1516Test, PerspectiveIsExactAtBlockStartsAndWithinATexelBetween) {
    // A receding plane with values exact in binary: W = 0.75 - t/1024, U = (40 x W + t/8) x 256
    // with 8 fraction bits, t = x + 0.5 at pixel x.
    for (const std::int32_t n : {1, 2, 31, 32, 33, 64, 65, 100}) {
        SetUp();
        m_fractionBits = 8;
        Gradients(256.0 * (0.125 - 40.0 / 1024.0), 0.0, -1.0 / 1024.0, 0.0, true);
        Edge(0, 256.0f * 40.0f * 0.75f, 0.0f, 0.75f);
        Run(kPerspective16, 0, n);
        auto exact = [](std::int32_t x) {
            const double t = x + 0.5;
            const double w = 0.75 - t / 1024.0;
            return static_cast<std::int32_t>(256.0 * (40.0 * w + t / 8.0) / w);
        };
        for (std::int32_t k = 0; 32 * k < n; ++k) {
            EXPECT_EQ(gSpanState.BlockEnds[k][0], exact(32 * k)) << "n " << n << " block " << k;
            EXPECT_EQ(Column(32 * k), static_cast<std::uint32_t>(exact(32 * k) >> 8) & 63u) << "n " << n;
        }
        for (std::int32_t x = 0; x < n; ++x) {
            const std::uint32_t d = (Column(x) - static_cast<std::uint32_t>(exact(x) >> 8)) & 63u;
            EXPECT_TRUE(d <= 1 || d == 63) << "n " << n << " pixel " << x;
        }
    }
}

TEST_F(Span1516Test, APerspectiveSpanLongerThanBlockEndsHoldDrawsNothing) {
    Gradients(1.0, 0.0, 0.0, 0.0, true);
    Edge(0, 5.5f, 0.0f);
    std::fill(m_pixels.begin(), m_pixels.end(), 0xBEEF);
    Run(kPerspective16, 0, kSpanMaxPerspectiveColumns + 1);
    EXPECT_EQ(std::count(m_pixels.begin(), m_pixels.end(), 0xBEEF), kRow);
    Run(kPerspective16, 0, kSpanMaxPerspectiveColumns);
    EXPECT_EQ(std::count(m_pixels.begin(), m_pixels.end(), 0xBEEF), kRow - kSpanMaxPerspectiveColumns);
    // The last run starts exact at 6 + 4064.
    EXPECT_EQ(Column(kSpanMaxPerspectiveColumns - 32), (6u + kSpanMaxPerspectiveColumns - 32) & 63u);
}

TEST_F(Span1516Test, OnePixelSpansTakeTheFirstPixelsValues) {
    for (const std::uint32_t mode : {kLinear16, kPerspective16}) {
        Gradients(3.0, 64.0, 0.0, 0.0, Perspective(mode));
        Edge(7, 12.75f, 5.0f * 64.0f + 3.0f); // 14.25 and 5 x 64 + 35 at the first pixel
        Run(mode, 7, 8);
        EXPECT_EQ(m_pixels[7], 14u | 5u << 6) << Hex(mode);
        EXPECT_EQ(m_pixels[8], 0u);
    }
}

// The intensity words: pixel 2j takes word a of pair j, 2j + 1 word b, a last odd pixel word a; the
// words saturate at 32767 and a word of 0x8000 or more gives k of 32 or more.
TEST_F(Span1516Test, IntensityWordsRunInPairsAndSaturate) {
    // 8-bit texels through a table whose shade rows show their own number.
    for (std::uint32_t row = 3; row < 35; ++row)
        for (std::uint32_t e = 0; e < 256; ++e)
            m_texture8->Palette()[row][e] = static_cast<std::uint16_t>(row);
    const std::uint32_t shaded8 = 0x00108008;
    Gradients(0.0, 0.0, 0.0, 1024.0, false);
    Edge(0, 0.0f, 0.0f, 1.0f, 3.0f * 1024.0f);
    Run(shaded8, 0, 41);
    for (std::int32_t x = 0; x < 41; ++x)
        EXPECT_EQ(m_pixels[static_cast<std::size_t>(x)], 3u + std::min(3 + x, 31)) << x;

    // Saturation: a word that would pass 32767 stays there; 0xFFFF is level 31, -32768 level 0.
    // Words 30000 and 31000, then 32000 and 32767 (not 33000), then 32767 twice: levels 29, 30, 31.
    Gradients(0.0, 0.0, 0.0, 1000.0, false);
    Edge(0, 0.0f, 0.0f, 1.0f, 30000.0f - 500.0f);
    Run(shaded8, 0, 7);
    const std::uint32_t levels[7] = {29, 30, 31, 31, 31, 31, 31};
    for (std::int32_t x = 0; x < 7; ++x)
        EXPECT_EQ(m_pixels[static_cast<std::size_t>(x)], 3u + levels[x]) << x;
    Gradients(0.0, 0.0, 0.0, 0.0, false);
    Edge(0, 0.0f, 0.0f, 1.0f, -1.0f);
    Run(shaded8, 0, 1);
    EXPECT_EQ(m_pixels[0], 3u + 31u);
    Edge(0, 0.0f, 0.0f, 1.0f, -32768.0f);
    Run(shaded8, 0, 1);
    EXPECT_EQ(m_pixels[0], 3u);

    // 16-bit texels: k = 32 (word 0x8000) returns the texel on 565; k = 31 shades it.
    const std::uint32_t shaded16 = 0x00100008;
    m_texels16[5] = 0xFFFF;
    Gradients(0.0, 0.0, 0.0, 0.0, false);
    Edge(0, 5.0f, 0.0f, 1.0f, 32768.0f);
    Run(shaded16, 0, 3);
    EXPECT_EQ(m_pixels[0], 0xFFFFu);
    Edge(0, 5.0f, 0.0f, 1.0f, 32767.0f);
    Run(shaded16, 0, 3);
    EXPECT_EQ(m_pixels[2], 0xF7BEu);
}

TEST_F(Span1516Test, KeyedPixelsChangeNothingOfTheOthers) {
    // Pixel x shows texel x - 3 of row 0. A keyed pixel is left as it was; every other pixel gets
    // what it gets with a key that never matches (one above 0xFFFF), intensity included.
    for (const std::uint32_t mode : {0x00408008u, 0x10508008u, 0x00500008u, 0x10500008u, 0x0050810Eu}) {
        std::mt19937 random(mode);
        Randomise(random);
        std::fill(m_depths.begin(), m_depths.end(), 0u);
        ASSERT_TRUE(SetRasterVarFactors(20, 9, 27));
        Gradients(1.0, 0.0, 0.0, 700.0, false);
        Edge(3, 0.0f, 0.0f, 1.0f, 1000.0f);
        const bool eight = (mode & RenderModeTexel8) != 0;
        auto texel = [&](std::int32_t x) -> std::uint32_t {
            const auto index = static_cast<std::size_t>(x - 3) & 63u;
            return eight ? m_texture8->Texels()[index] : m_texels16[index];
        };
        const std::vector<std::uint16_t> before = m_pixels;
        gRasterState.ColorKey = 0x10000 | texel(13);
        Run(mode, 3, 60);
        const std::vector<std::uint16_t> unkeyed = m_pixels;
        m_pixels = before;
        gRasterState.ColorKey = texel(13);
        Run(mode, 3, 60);
        int keyed = 0;
        for (std::int32_t x = 3; x < 60; ++x) {
            const auto i = static_cast<std::size_t>(x);
            if (texel(x) == texel(13)) {
                ++keyed;
                EXPECT_EQ(m_pixels[i], before[i]) << Hex(mode) << " pixel " << x;
            } else {
                EXPECT_EQ(m_pixels[i], unkeyed[i]) << Hex(mode) << " pixel " << x;
            }
        }
        EXPECT_GE(keyed, 1) << Hex(mode);
    }
}

TEST_F(Span1516Test, EightBitCopiesKeepTheSpareBitAndCombiningClearsIt) {
    Layout(RasterPixelLayout::Rgb555);
    for (std::uint32_t e = 0; e < 256; ++e)
        m_texture8->Palette()[0][e] = 0x8000 | 0x1234;
    ASSERT_TRUE(SetRasterVarFactors(32, 32, 32));
    Gradients(1.0, 0.0, 0.0, 0.0, false);
    Edge(0, 0.0f, 0.0f);
    for (const std::uint32_t mode : {0x00008008u, 0x00408008u, 0x02008008u, 0x04008008u, 0x12008008u}) {
        gRasterState.ColorKey = 256; // above every 8-bit texel: every pixel is drawn
        m_pixels.assign(kRow, 0);
        Run(mode, 0, 10);
        for (std::size_t x = 0; x < 10; ++x) {
            const bool copy = !Combines(mode);
            EXPECT_EQ(m_pixels[x] & 0x8000u, copy ? 0x8000u : 0u) << Hex(mode);
            if (copy) {
                EXPECT_EQ(m_pixels[x], 0x9234u) << Hex(mode);
            }
        }
    }
}

// Z: Linear rows carry InvZ already times 2^31, FastPerspective rows scale single(W) by 2^31.
struct DepthCase {
    std::uint32_t Mode;
    float InvZ;
    double ZStepX;
    std::uint32_t Z0;
    std::uint32_t ZStep;
};

std::vector<DepthCase> DepthCases() {
    std::vector<DepthCase> cases;
    for (const std::uint32_t mode : AllModes()) {
        if ((mode & RenderModeZ32) == 0)
            continue;
        if (Perspective(mode))
            cases.push_back({mode, 0.25f, 1.0 / 4096.0, (1u << 29) + (1u << 18), 1u << 19});
        else
            cases.push_back({mode, 1000.0f, 3.0, 1001, 3});
    }
    return cases;
}

TEST_F(Span1516Test, DepthIsTestedFirstAndWrittenOnlyByCopies) {
    constexpr std::int32_t xs = 5;
    constexpr std::int32_t n = 65; // two blocks and a last run of one pixel in the perspective rows
    for (const DepthCase& c : DepthCases()) {
        const bool writes = !Combines(c.Mode);
        std::mt19937 random(c.Mode);
        Randomise(random);
        ASSERT_TRUE(SetRasterVarFactors(32, 32, 32));
        gRasterState.ColorKey = 0x10000;
        Gradients(1.0, 64.0, c.ZStepX, 0.0, Perspective(c.Mode));
        Edge(xs, 2.0f, 3.0f * 64.0f, c.InvZ, 31744.0f);
        const std::vector<std::uint16_t> before = m_pixels;
        auto z = [&](std::int32_t x) { return c.Z0 + static_cast<std::uint32_t>(x - xs) * c.ZStep; };

        // A buffer of 0 passes everything; copies leave one arithmetic sequence over the whole row.
        std::fill(m_depths.begin(), m_depths.end(), 0u);
        Run(c.Mode, xs, xs + n);
        const std::vector<std::uint16_t> drawn = m_pixels;
        for (std::int32_t x = xs; x < xs + n; ++x) {
            ASSERT_EQ(m_depths[static_cast<std::size_t>(x)], writes ? z(x) : 0u)
                << Hex(c.Mode) << " pixel " << x;
        }
        EXPECT_EQ(m_depths[xs - 1], 0u);
        EXPECT_EQ(m_depths[xs + n], 0u);
        EXPECT_NE(drawn, before) << Hex(c.Mode);

        // Equal depths pass again: the same pixels; a copy writes the same value back.
        m_pixels = before;
        for (std::int32_t x = xs; x < xs + n; ++x)
            m_depths[static_cast<std::size_t>(x)] = z(x);
        Run(c.Mode, xs, xs + n);
        EXPECT_EQ(m_pixels, drawn) << Hex(c.Mode);
        for (std::int32_t x = xs; x < xs + n; ++x)
            ASSERT_EQ(m_depths[static_cast<std::size_t>(x)], z(x)) << Hex(c.Mode);

        // All ones rejects every pixel.
        m_pixels = before;
        std::fill(m_depths.begin(), m_depths.end(), 0xFFFFFFFFu);
        Run(c.Mode, xs, xs + n);
        EXPECT_EQ(m_pixels, before) << Hex(c.Mode);
        EXPECT_EQ(std::count(m_depths.begin(), m_depths.end(), 0xFFFFFFFFu), kRow);

        // A pair whose first pixel fails: the second and all later pixels are as before.
        m_pixels = before;
        std::fill(m_depths.begin(), m_depths.end(), 0u);
        m_depths[xs + 2] = 0xFFFFFFFFu;
        Run(c.Mode, xs, xs + n);
        for (std::int32_t x = xs; x < xs + n; ++x) {
            const auto i = static_cast<std::size_t>(x);
            EXPECT_EQ(m_pixels[i], x == xs + 2 ? before[i] : drawn[i]) << Hex(c.Mode) << " pixel " << x;
            EXPECT_EQ(m_depths[i], x == xs + 2 ? 0xFFFFFFFFu
                                   : writes    ? z(x)
                                               : 0u)
                << Hex(c.Mode) << " pixel " << x;
        }
    }
}

TEST_F(Span1516Test, AKeyedPixelWritesNoDepth) {
    const std::uint32_t mode = 0x0040010E;
    Gradients(1.0, 0.0, 2.0, 0.0, false);
    Edge(0, 0.0f, 0.0f, 100.0f);
    gRasterState.ColorKey = 4;
    Run(mode, 0, 8);
    for (std::int32_t x = 0; x < 8; ++x)
        EXPECT_EQ(m_depths[static_cast<std::size_t>(x)],
                  x == 4 ? 0u : 101u + 2u * static_cast<std::uint32_t>(x))
            << x;
}

TEST_F(Span1516Test, AReciprocalDepthOfOneOrMoreStartsAt0x80000000) {
    // InvZ 1.0 in a perspective row (single(W) x 2^31 out of range), 2^31 in a Linear row.
    for (const auto& [mode, invZ] : {std::pair{0x4020010Eu, 1.0f}, std::pair{0x0000010Eu, 2147483648.0f}}) {
        std::fill(m_depths.begin(), m_depths.end(), 0u);
        Gradients(1.0, 0.0, 0.0, 0.0, Perspective(mode));
        gSpanState.ZStep = 5;
        Edge(0, 0.0f, 0.0f, invZ);
        Run(mode, 0, 3);
        for (std::uint32_t x = 0; x < 3; ++x)
            EXPECT_EQ(m_depths[x], 0x80000000u + 5u * x) << Hex(mode);
    }
    // 0 stays 0.
    std::fill(m_depths.begin(), m_depths.end(), 0u);
    Gradients(1.0, 0.0, 0.0, 0.0, true);
    Edge(0, 0.0f, 0.0f, 0.0f);
    m_pixels.assign(kRow, 0xBEEF);
    Run(0x4020010E, 0, 1);
    EXPECT_EQ(m_depths[0], 0u);
    EXPECT_NE(m_pixels[0], 0xBEEF);
}

// Which members equal the portable row of their mode on Linear rows: all but the Var forms of Add and
// the subtractions, except that the multiplying ones (shading of 16-bit texels, the blend) equal it
// on 565 only.
bool EqualsPortable(std::uint32_t mode, RasterPixelLayout layout) {
    const bool var = (mode & RenderModeVar) != 0;
    const bool blend = var && !(mode & (RenderModeAdd | RenderModeSrcSubDest | RenderModeDestSubSrc));
    if (var && !blend)
        return false;
    const bool multiplies = blend || ((mode & RenderModeGouraudMono) && !(mode & RenderModeTexel8));
    return !multiplies || layout == RasterPixelLayout::Rgb565;
}

TEST_F(Span1516Test, LinearMembersEqualThePortableRows) {
    for (const RasterPixelLayout layout : {RasterPixelLayout::Rgb565, RasterPixelLayout::Rgb555}) {
        Layout(layout);
        for (const std::uint32_t mode : AllModes()) {
            if (Perspective(mode) || !EqualsPortable(mode, layout) || RowOf(kPortableTarget, mode) == nullptr)
                continue;
            std::mt19937 random(mode);
            Randomise(random);
            for (std::uint32_t& z : m_depths)
                z = 1000000u + random() % 2000u; // about half the pixels pass
            ASSERT_TRUE(SetRasterVarFactors(random() % 33, random() % 33, random() % 33));
            gRasterState.ColorKey = (mode & RenderModeTexel8) ? m_texture8->Texels()[64 * 3 + 9] : 64 * 3 + 9;
            Gradients(1.37, 64.0 * 0.61, 3.0, 150.0, false);
            Edge(11, 5.0f, 64.0f * 3.0f, 1.0e6f, 2000.0f);
            const std::vector<std::uint16_t> pixels = m_pixels;
            const std::vector<std::uint32_t> depths = m_depths;
            Run(mode, 11, 211);
            const std::vector<std::uint16_t> oursPixels = m_pixels;
            const std::vector<std::uint32_t> oursDepths = m_depths;
            m_pixels = pixels;
            m_depths = depths;
            RunPortable(mode, 11, 211);
            EXPECT_EQ(oursPixels, m_pixels) << Hex(mode) << " layout " << static_cast<int>(layout);
            EXPECT_EQ(oursDepths, m_depths) << Hex(mode);
            EXPECT_NE(oursPixels, pixels) << Hex(mode);
        }
    }
}

TEST_F(Span1516Test, StatedDifferencesFromThePortableRows) {
    // Var Add scales red and blue to an even value: 16 of 16 on 0xFFFF gives 0xF7FE, not 0xFFFF.
    m_texels16[0] = 0xFFFF;
    ASSERT_TRUE(SetRasterVarFactors(16, 16, 16));
    Gradients(0.0, 0.0, 0.0, 0.0, false);
    Edge(0, 0.0f, 0.0f);
    Run(0x12000008, 0, 2);
    EXPECT_EQ(m_pixels[0], 0xF7FEu);
    m_pixels.assign(kRow, 0);
    RunPortable(0x12000008, 0, 2);
    EXPECT_EQ(m_pixels[0], 0xFFFFu);

    // 555 shading: the pair shift takes a red bit: 0x7C00 at k 31 gives 0x7400, the formula 0x7800.
    Layout(RasterPixelLayout::Rgb555);
    m_texels16[0] = 0x7C00;
    Edge(0, 0.0f, 0.0f, 1.0f, 31.0f * 1024.0f);
    Run(0x00100008, 0, 1);
    EXPECT_EQ(m_pixels[0], 0x7400u);
    RunPortable(0x00100008, 0, 1);
    EXPECT_EQ(m_pixels[0], 0x7800u);
    m_texels16[0] = 0;

    // Perspective: within one texel of the portable row, and Z within its last bits.
    Layout(RasterPixelLayout::Rgb565);
    const std::uint32_t mode = 0x4020010E;
    m_fractionBits = 8;
    Gradients(256.0 * (0.37 - 0.0005 * 13.0), 256.0 * 64.0 * 0.21, -0.0005, 0.0, true);
    Edge(0, 256.0f * 13.0f * 0.9f, 256.0f * 64.0f * 0.9f * 5.0f, 0.9f);
    std::fill(m_depths.begin(), m_depths.end(), 0u);
    Run(mode, 0, 1000);
    const std::vector<std::uint16_t> ours = m_pixels;
    const std::vector<std::uint32_t> oursDepths = m_depths;
    std::fill(m_depths.begin(), m_depths.end(), 0u);
    RunPortable(mode, 0, 1000);
    for (std::size_t x = 0; x < 1000; ++x) {
        const std::uint32_t du = (ours[x] - m_pixels[x]) & 63u;
        const std::uint32_t dv = ((ours[x] >> 6) - (m_pixels[x] >> 6)) & 63u;
        EXPECT_TRUE(du <= 1 || du == 63) << x;
        EXPECT_TRUE(dv <= 1 || dv == 63) << x;
        const auto dz = static_cast<std::int64_t>(oursDepths[x]) - m_depths[x];
        EXPECT_LE(std::abs(dz), 512) << x;
    }
}

// Through the checked entry, both rows of every mode draw the same polygons into the same buffers.
TEST(Span1516DrawTest, MmxAndPentiumIIRowsDrawIdenticalBuffers) {
    constexpr std::uint32_t kW = 90, kH = 70;
    for (const RasterPixelLayout layout : {RasterPixelLayout::Rgb565, RasterPixelLayout::Rgb555}) {
        for (const std::uint32_t mode : AllModes()) {
            std::vector<std::uint32_t> results[2];
            for (int family = 0; family < 2; ++family) {
                ResetRasterState();
                gSpanState = SpanState{};
                std::mt19937 random(mode);
                CRasterTestImage target(kW, kH, PixelFormatId::R5G6B5);
                CRasterTestImage z(kW, kH, PixelFormatId::Z32);
                for (std::uint32_t y = 0; y < kH; ++y)
                    for (std::uint32_t x = 0; x < kW; ++x) {
                        target.Put(x, y, random() & 0xFFFF);
                        z.Put(x, y, random() & 0x7FFFFFFF);
                    }
                BindRasterTarget(target);
                BindRasterZBuffer(z);
                SetRasterPixelLayout(layout);
                CRasterTestImage texture16(64, 32, PixelFormatId::R5G6B5, 0);
                auto texture8 = CRasterTexture8::Create(64, 32);
                for (std::uint32_t y = 0; y < 32; ++y)
                    for (std::uint32_t x = 0; x < 64; ++x)
                        texture16.Put(x, y, random() & 0xFFFF);
                for (std::uint32_t e = 0; e < 256; ++e)
                    texture8->Palette()[0][e] = static_cast<std::uint16_t>(random());
                for (std::uint32_t i = 0; i < 64 * 32; ++i)
                    texture8->Texels()[i] = static_cast<std::uint8_t>(random() % 40);
                texture8->BuildShadeRows(layout);
                const bool eight = (mode & RenderModeTexel8) != 0;
                ASSERT_TRUE(eight ? SetRasterTexture(*texture8) : SetRasterTexture(texture16));
                SetRasterColorKey(eight ? 7 : texture16.Get(5, 5));
                ASSERT_TRUE(SetRasterVarFactors(13, 29, 7));
                const RasterVertex quad[4] = {MakeVertex(3.3f, 2.7f, 0.8f, 0.1f, 0.2f, 0.9f),
                                              MakeVertex(86.1f, 6.2f, 0.3f, 2.3f, 0.1f, 0.4f),
                                              MakeVertex(80.4f, 67.9f, 0.2f, 2.1f, 1.9f, 0.0f),
                                              MakeVertex(1.2f, 60.5f, 0.7f, 0.3f, 1.7f, 1.0f)};
                const PolyRendererRecord* row = RowOf(family == 0 ? kMmxTarget : kPentiumIITarget, mode);
                const CRasterTestImage before(target);
                ASSERT_TRUE(CPolyRenderer::DrawPolygon(row, quad)) << row->Name;
                int changed = 0;
                for (std::uint32_t y = 0; y < kH; ++y)
                    for (std::uint32_t x = 0; x < kW; ++x)
                        changed += target.Get(x, y) != before.Get(x, y) ? 1 : 0;
                EXPECT_GT(changed, 500) << row->Name;
                EXPECT_TRUE(target.CanariesIntact()) << row->Name;
                EXPECT_TRUE(z.CanariesIntact()) << row->Name;
                for (std::uint32_t y = 0; y < kH; ++y)
                    for (std::uint32_t x = 0; x < kW; ++x) {
                        results[family].push_back(target.Get(x, y));
                        results[family].push_back(z.Get(x, y));
                    }
            }
            EXPECT_EQ(results[0], results[1]) << Hex(mode);
        }
    }
}

} // namespace
