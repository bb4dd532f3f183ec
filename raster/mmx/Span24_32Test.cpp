#include "raster/mmx/Span24_32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/FloatToInt.h"
#include "raster/SpanState.h"
#include "raster/core/PolyRenderer.h"
#include "raster/core/RasterSetters.h"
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

std::vector<std::uint32_t> AllModes() {
    std::vector<std::uint32_t> modes;
    for (std::size_t i = 0; i < kSpan2432Modes; ++i)
        modes.push_back(Span2432Mode(i));
    return modes;
}

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

bool Perspective(std::uint32_t mode) {
    return (mode & RenderModeFastPerspective) != 0;
}

TEST(Span2432RowsTest, EveryModeIsBoundToBothDepthsWithItsPentiumIIPair) {
    for (const std::uint32_t mode : AllModes()) {
        for (const auto& [target, bytes, suffix] :
             {std::tuple{0x0828u, 3u, "24AsmPII"}, {0x1028u, 4u, "32AsmPII"}}) {
            const PolyRendererRecord* row = RowOf(target, mode);
            ASSERT_NE(row, nullptr) << Hex(mode);
            EXPECT_NE(row->Span, nullptr);
            EXPECT_EQ(row->Span, Span2432Of(bytes, mode)) << row->Name;
            EXPECT_TRUE(std::string(row->Name).ends_with(suffix)) << row->Name;
            const FrontPair pair = FrontPairOf(FrontKindOfMode(mode), FrontFamily::PentiumII);
            EXPECT_EQ(row->Setup, pair.Setup) << row->Name;
            EXPECT_EQ(row->EdgeWalker, pair.Walker) << row->Name;
        }
    }
    EXPECT_NE(Span2432Of(3, 0x0020400A), Span2432Of(4, 0x0020400A));
    EXPECT_EQ(Span2432Of(4, 0x00000008), nullptr);
    EXPECT_EQ(Span2432Of(2, 0x00004008), nullptr);
}

// The shading of all four bytes: floor(b x k / 32) up to a word of 32767, and beyond it the byte
// results spill into the byte above them by OR, within each 16-bit half.
TEST(Span2432ShadeTest, FourBytesThroughSixteenBitWords) {
    struct Case {
        std::uint32_t Texel;
        std::uint16_t Word;
        std::uint32_t Expected;
    };
    const Case cases[] = {
        {0xFFFFFFFF, 32767, 0xF7F7F7F7},  // full intensity: 255 becomes 247, the fourth byte too
        {0x80402010, 16384, 0x40201008},  // half
        {0x12345678, 1023, 0x00000000},   // k = 0
        {0xFFFFFFFF, 0x8000, 0xFFFFFFFF}, // k 32: 510 in every byte, bit 8 ORed into the next byte
        {0x000000FF, 0x8400, 0x00000106}, // k 33: 262 spills 1 into green
        {0x00FF0000, 0xFC00, 0x01F60000}, // k 63: 502 = 0x1F6, red 0xF6 and 1 into the fourth byte
        {0xFF000000, 0xFC00, 0xF6000000}, // the fourth byte's spill leaves the word
        {0x0000FF00, 0xFC00, 0x0000F600}, // green's spill leaves the low half, not into red
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShadeTexel32(c.Texel, c.Word), c.Expected) << Hex(c.Texel) << " word " << c.Word;
    // Exhaustive agreement with the per-byte rule on the two channels of a half.
    for (std::uint32_t k = 0; k < 64; ++k) {
        for (std::uint32_t b = 0; b < 256; b += 5) {
            const std::uint32_t t = b | (b ^ 0x5A) << 8 | (255 - b) << 16 | (b * 3 & 0xFF) << 24;
            auto byteOf = [&](int i) { return (((t >> (8 * i)) & 0xFF) * k % 65536) >> 5; };
            const std::uint32_t low = (byteOf(0) | (byteOf(1) << 8)) & 0xFFFF;
            const std::uint32_t high = (byteOf(2) | (byteOf(3) << 8)) & 0xFFFF;
            ASSERT_EQ(ShadeTexel32(t, static_cast<std::uint16_t>(k << 10)), low | high << 16)
                << k << " " << b;
        }
    }
}

// A span called directly, as the Pentium II walkers call it: a row of 4200 pixels of 3 or 4 bytes
// with guard bytes after it, its Z entries, and a 64 x 64 texture whose texel i is i | 0x5A000000,
// so that bits 0-11 of a pixel name the texel it came from. With f fraction bits the texel of
// (U, V) is (trunc(U) >> f AND 63) | (trunc(V) >> (f + 6) AND 63) << 6.
class Span2432Test : public testing::Test {
protected:
    static constexpr std::int32_t kRow = 4200;
    static constexpr std::size_t kGuard = 16;
    static constexpr std::uint8_t kFill = 0xA5;

    void SetUp() override {
        ResetRasterState();
        gSpanState = SpanState{};
        SetRasterPixelLayout(RasterPixelLayout::Rgb888);
        m_bytes = 4;
        m_pixels.assign(kRow * 4 + kGuard, kFill);
        m_depths.assign(kRow, 0);
        m_texels.resize(4096);
        for (std::uint32_t i = 0; i < 4096; ++i)
            m_texels[i] = i | 0x5A000000u;
        m_fractionBits = 0;
        Gradients(1.0, 64.0, 0.0, 0.0, false);
    }

    void Texture() {
        RasterState& rs = gRasterState;
        rs.TextureBase = reinterpret_cast<const std::uint8_t*>(m_texels.data());
        rs.UMask = (1u << (12 + m_fractionBits)) - 1;
        rs.VMask = 0x3Fu << (12 + m_fractionBits);
        rs.TexelShift = 6 + m_fractionBits;
    }

    // Per-pixel gradients, and the integer steps as the Pentium II walkers pack them.
    void Gradients(double du, double dv, double dz, double di, bool perspective) {
        SetSpanGradients(du, dv, dz, di, perspective);
    }

    // The edge whose values the first pixel xs takes at its centre (t = 0.5).
    void Edge(std::int32_t xs, float u, float v, float invZ = 1.0f, float intensity = 0.0f) {
        m_edge = RasterEdge{};
        m_edge.X = static_cast<float>(xs) + 0.5f;
        m_edge.U = u;
        m_edge.V = v;
        m_edge.InvZ = invZ;
        m_edge.Color2 = intensity;
    }

    void Run(std::uint32_t mode, std::int32_t xs, std::int32_t xe) {
        Texture();
        SpanState& s = gSpanState;
        s.FirstX = xs;
        s.EndX = xe;
        s.SpanEdge = &m_edge;
        s.PixelRow = m_pixels.data();
        s.DepthRow = reinterpret_cast<std::uint8_t*>(m_depths.data());
        const RasterRoutine span = Span2432Of(m_bytes, mode);
        ASSERT_NE(span, nullptr);
        const CRoundTowardZero guard;
        span();
    }
    void RunPortable(std::uint32_t mode, std::int32_t xs, std::int32_t xe) {
        const PolyRendererRecord* row = RowOf(m_bytes == 3 ? 0x0801 : 0x1001, mode);
        ASSERT_NE(row, nullptr) << Hex(mode);
        Texture();
        RasterState& rs = gRasterState;
        rs.SpanStartX = xs;
        rs.SpanEndX = xe;
        rs.SpanEdge = &m_edge;
        rs.ColorRow = m_pixels.data();
        rs.ZRow = reinterpret_cast<std::uint8_t*>(m_depths.data());
        const CRoundTowardZero guard;
        row->Span();
    }

    void Depth(std::uint32_t bytes) {
        m_bytes = bytes;
        m_pixels.assign(kRow * bytes + kGuard, kFill);
    }
    std::uint32_t Pixel(std::int32_t x) const {
        std::uint32_t p = 0;
        std::memcpy(&p, m_pixels.data() + static_cast<std::size_t>(x) * m_bytes, m_bytes);
        return p;
    }
    std::uint32_t Texel(std::int32_t x) const { return Pixel(x) & 0xFFFu; }
    std::uint32_t Column(std::int32_t x) const { return Pixel(x) & 63u; }
    // The pixel's bytes are all still the fill.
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
    std::uint32_t m_fractionBits = 0;
};

constexpr std::uint32_t kLinear = 0x00004008;
constexpr std::uint32_t kPerspective = 0x0020400A;
constexpr std::uint32_t kZLinear = 0x0000410E;
constexpr std::uint32_t kZPerspective = 0x0020410E;
constexpr std::uint32_t kKey = 0x00400000;
constexpr std::uint32_t kShade = 0x00100000;

TEST_F(Span2432Test, PerspectiveIsExactAtEveryKnotAndWithinATexelBetween) {
    // A receding plane exact in binary: W = 0.75 - t/16384, U = (40 x W + t/8) x 256 with 8 fraction
    // bits, t = x + 0.5 at pixel x; Z the same W times 2^31.
    for (const std::uint32_t bytes : {3u, 4u}) {
        for (const std::int32_t n : {1, 32, 33, 64, 4096}) {
            SetUp();
            Depth(bytes);
            m_fractionBits = 8;
            Gradients(256.0 * (0.125 - 40.0 / 16384.0), 0.0, -1.0 / 16384.0, 0.0, true);
            Edge(0, 256.0f * 40.0f * 0.75f, 0.0f, 0.75f);
            Run(kZPerspective, 0, n);
            auto exact = [](std::int32_t x) {
                const double t = x + 0.5;
                const double w = 0.75 - t / 16384.0;
                return static_cast<std::int32_t>(256.0 * (40.0 * w + t / 8.0) / w);
            };
            const std::int32_t knots = n <= 32 ? 1 : (n - 1) / 32 + 1;
            for (std::int32_t k = 0; k < knots; ++k) {
                EXPECT_EQ(gSpanState.BlockEnds[k][0], exact(32 * k)) << "n " << n << " knot " << k;
                EXPECT_EQ(Column(32 * k), static_cast<std::uint32_t>(exact(32 * k) >> 8) & 63u) << n;
            }
            for (std::int32_t x = 0; x < n; ++x) {
                const std::uint32_t d = (Column(x) - static_cast<std::uint32_t>(exact(x) >> 8)) & 63u;
                ASSERT_TRUE(d <= 1 || d == 63) << "n " << n << " pixel " << x;
                // Z: trunc(W x 2^31) at the first pixel, then ZStep a pixel.
                const double w0 = static_cast<float>(0.75 - 0.5 / 16384.0);
                const auto z = static_cast<std::uint32_t>(w0 * 2147483648.0) +
                               static_cast<std::uint32_t>(x) * static_cast<std::uint32_t>(gSpanState.ZStep);
                ASSERT_EQ(m_depths[static_cast<std::size_t>(x)], z) << "n " << n << " pixel " << x;
            }
            // Nothing past the span, the guard bytes included.
            for (std::size_t b = static_cast<std::size_t>(n) * bytes; b < m_pixels.size(); ++b)
                ASSERT_EQ(m_pixels[b], kFill) << "n " << n << " byte " << b;
            EXPECT_EQ(gSpanState.FirstX, 1);
        }
    }
}

TEST_F(Span2432Test, ASpanLongerThanTheKnotsHoldDrawsNothing) {
    Gradients(1.0, 0.0, 0.0, 0.0, true);
    Edge(0, 5.5f, 0.0f);
    Run(kPerspective, 0, kSpanMaxPerspectiveColumns + 1);
    EXPECT_EQ(std::count(m_pixels.begin(), m_pixels.end(), kFill),
              static_cast<std::ptrdiff_t>(m_pixels.size()));
}

TEST_F(Span2432Test, AKeyedPixelKeepsItsColourAndZAndTheNextTakesItsOwnValues) {
    // The texel of pixel 5 of 9 becomes the key; every pixel passes its Z test.
    for (const std::uint32_t bytes : {3u, 4u}) {
        for (const std::uint32_t form : {kZLinear, kZPerspective}) {
            const std::uint32_t mode = form | kKey | kShade;
            const bool perspective = Perspective(mode);
            auto start = [&] {
                SetUp();
                Depth(bytes);
                Gradients(1.0, 0.0, perspective ? 1.0 / 65536.0 : 4096.0, 1024.0, perspective);
                Edge(0, 3.5f, 0.0f, perspective ? 0.25f : 1.0e6f, 20000.0f);
            };
            start();
            Run(form, 0, 9);
            const std::uint32_t keyed = Texel(5);
            ASSERT_NE(keyed, Texel(4));
            ASSERT_NE(keyed, Texel(6));
            start();
            gRasterState.ColorKey = 0x12345678u;
            Run(mode, 0, 9);
            const std::vector<std::uint8_t> expectedPixels = m_pixels;
            const std::vector<std::uint32_t> expectedDepths = m_depths;
            start();
            gRasterState.ColorKey = m_texels[keyed];
            Run(mode, 0, 9);
            for (std::int32_t x = 0; x < 9; ++x) {
                const auto i = static_cast<std::size_t>(x);
                if (x == 5) {
                    EXPECT_TRUE(Untouched(5)) << Hex(mode);
                    EXPECT_EQ(m_depths[5], 0u) << Hex(mode);
                    continue;
                }
                EXPECT_EQ(0, std::memcmp(&m_pixels[i * bytes], &expectedPixels[i * bytes], bytes))
                    << Hex(mode) << " pixel " << x;
                EXPECT_EQ(m_depths[i], expectedDepths[i]) << Hex(mode) << " pixel " << x;
                EXPECT_NE(m_depths[i], 0u);
            }
        }
    }
}

TEST_F(Span2432Test, TheDepthTestPassesEqualEntriesAndTheGuardBytesStay) {
    // 24-bit target, pixel x on texel x, Z 5000 throughout, stored Z below, equal and above it in
    // turn, the key on texel 3: skipped pixels keep all three bytes and their Z entry, drawn ones
    // take exactly three bytes.
    Depth(3);
    Gradients(1.0, 0.0, 0.0, 0.0, false);
    Edge(0, -0.5f, 0.0f, 5000.0f);
    gRasterState.ColorKey = m_texels[3];
    for (std::int32_t x = 0; x < 40; ++x)
        m_depths[static_cast<std::size_t>(x)] = x % 3 == 0 ? 4999u : x % 3 == 1 ? 5000u : 5001u;
    const std::vector<std::uint32_t> before = m_depths;
    Run(kZLinear | kKey, 0, 40);
    for (std::int32_t x = 0; x < 40; ++x) {
        const auto i = static_cast<std::size_t>(x);
        if (x % 3 != 2 && x != 3) {
            EXPECT_EQ(Pixel(x), m_texels[i] & 0xFFFFFFu) << x;
            EXPECT_EQ(m_depths[i], 5000u) << x;
        } else {
            EXPECT_TRUE(Untouched(x)) << x;
            EXPECT_EQ(m_depths[i], before[i]) << x;
        }
    }
    for (std::size_t b = 40 * 3; b < m_pixels.size(); ++b)
        ASSERT_EQ(m_pixels[b], kFill) << b;
}

TEST_F(Span2432Test, FullIntensityGives247AndTheFourthByteIsShaded) {
    std::fill(m_texels.begin(), m_texels.end(), 0xFFFFFFFFu);
    for (const std::uint32_t bytes : {3u, 4u}) {
        for (const std::uint32_t form : {kLinear, kPerspective}) {
            Depth(bytes);
            Gradients(1.0, 0.0, 0.0, 0.0, Perspective(form));
            Edge(0, 0.5f, 0.0f, 1.0f, 32767.0f);
            Run(form | kShade, 0, 3);
            EXPECT_EQ(Pixel(1), bytes == 4 ? 0xF7F7F7F7u : 0xF7F7F7u) << Hex(form) << " " << bytes;
            // Unshaded, the 32-bit target takes the texel whole.
            Depth(bytes);
            Run(form, 0, 3);
            EXPECT_EQ(Pixel(1), bytes == 4 ? 0xFFFFFFFFu : 0xFFFFFFu);
        }
    }
}

TEST_F(Span2432Test, IntensityWordsRunInPairsAndSaturate) {
    // First word 30000, step 1500 a pixel: 30000, 31500, then +3000 saturating at 32767.
    std::fill(m_texels.begin(), m_texels.end(), 0xFFFFFFFFu);
    Gradients(0.0, 0.0, 0.0, 1500.0, false);
    Edge(0, 0.0f, 0.0f, 1.0f, 30000.0f - 750.0f);
    Run(kLinear | kShade, 0, 5);
    const std::uint16_t words[] = {30000, 31500, 32767, 32767, 32767};
    for (std::int32_t x = 0; x < 5; ++x)
        EXPECT_EQ(Pixel(x), ShadeTexel32(0xFFFFFFFFu, words[x])) << x;
}

TEST_F(Span2432Test, LinearMembersEqualThePortableRowsAndPerspectiveOnesComeWithinATexel) {
    for (const std::uint32_t bytes : {3u, 4u}) {
        for (const std::uint32_t mode : AllModes()) {
            SetUp();
            Depth(bytes);
            std::mt19937 random(mode + bytes);
            for (std::uint32_t i = 0; i < 4096; ++i)
                m_texels[i] = i | (random() & 0xFFFFF000u);
            for (std::uint32_t& z : m_depths)
                z = Perspective(mode) ? 0x30000000u + random() % 0x2000000u : 1000000u + random() % 2000u;
            gRasterState.ColorKey = m_texels[64 * 3 + 9];
            if (Perspective(mode)) {
                m_fractionBits = 8;
                Gradients(256.0 * (0.37 - 0.0005 * 13.0), 256.0 * 64.0 * 0.21, -0.0005, 150.0, true);
                Edge(11, 256.0f * 13.0f * 0.9f, 256.0f * 64.0f * 0.9f * 5.0f, 0.4f, 2000.0f);
            } else {
                Gradients(1.37, 64.0 * 0.61, 3.0, 150.0, false);
                Edge(11, 5.0f, 64.0f * 3.0f, 1.0e6f, 2000.0f);
            }
            const std::vector<std::uint8_t> pixels = m_pixels;
            const std::vector<std::uint32_t> depths = m_depths;
            Run(mode, 11, 211);
            const std::vector<std::uint8_t> ours = m_pixels;
            const std::vector<std::uint32_t> oursDepths = m_depths;
            m_pixels = pixels;
            m_depths = depths;
            RunPortable(mode, 11, 211);
            const std::vector<std::uint8_t> portable = m_pixels;
            EXPECT_NE(ours, pixels) << Hex(mode);
            if (!Perspective(mode)) {
                for (std::int32_t x = 0; x < kRow; ++x) {
                    std::uint32_t a = 0;
                    std::uint32_t b = 0;
                    std::memcpy(&a, ours.data() + static_cast<std::size_t>(x) * bytes, bytes);
                    std::memcpy(&b, portable.data() + static_cast<std::size_t>(x) * bytes, bytes);
                    ASSERT_EQ(a & 0xFFFFFFu, b & 0xFFFFFFu)
                        << Hex(mode) << " bytes " << bytes << " pixel " << x;
                }
                EXPECT_EQ(oursDepths, m_depths) << Hex(mode);
                continue;
            }
            // Perspective, with the key, the shading and the depth test apart: within one texel of
            // the portable row.
            if ((mode & (kKey | kShade | RenderModeZ32)) != 0)
                continue;
            for (std::int32_t x = 11; x < 211; ++x) {
                std::uint32_t a = 0;
                std::uint32_t b = 0;
                std::memcpy(&a, ours.data() + static_cast<std::size_t>(x) * bytes, bytes);
                std::memcpy(&b, portable.data() + static_cast<std::size_t>(x) * bytes, bytes);
                const std::uint32_t ta = a & 0xFFFu;
                const std::uint32_t tb = b & 0xFFFu;
                const std::uint32_t du = (ta - tb) & 63u;
                const std::uint32_t dv = ((ta >> 6) - (tb >> 6)) & 63u;
                EXPECT_TRUE(du <= 1 || du == 63) << Hex(mode) << " pixel " << x;
                EXPECT_TRUE(dv <= 1 || dv == 63) << Hex(mode) << " pixel " << x;
            }
        }
    }
}

} // namespace
