/*
 * Checks the portable textured spans in two ways: against a separate model of the pixel arithmetic
 * written here, and against values worked out by hand. The model fixture draws a small quad
 * through the polygon renderer with each selected table row, then predicts each pixel and Z entry
 * from the row's mode and target words. The later tests mostly call a row's span function
 * directly, after filling in the edge and the gradients that polygon setup would otherwise supply.
 * Both routes go through the global gRasterState, so targets, textures, layout and factors must be
 * set before the draw, and the fixtures reset that state afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "raster/core/PolyRenderer.h"
#include "raster/core/RasterSetters.h"
#include "raster/core/RasterTexture8.h"
#include "raster/testing/RasterTestSupport.h"

namespace {

// Searches the table from the start and returns the first row of that name, or nullptr when the
// table has none. The pointer refers to the table itself, so Mode, Target and Span can be read
// through it at no risk of copying stale data.
const PolyRendererRecord* Row(const std::string& name) {
    for (const PolyRendererRecord& row : PolyRendererTable) {
        if (name == row.Name)
            return &row;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// An independent model of the pixel arithmetic, channel by channel.

struct Rgb {
    // Signed and wide, because the model forms differences such as source minus destination, which
    // fall below zero before they are clamped or floored.
    std::int64_t r;
    std::int64_t g;
    std::int64_t b;
};

// In 555 the top bit belongs to no channel and is dropped here: 0xFFFF unpacks to 31, 31, 31 and
// packs again to 0x7FFF. In 565 green has six bits, so 0xF81F gives 31, 0, 31.
Rgb Unpack(std::uint32_t p, bool is565) {
    if (is565)
        return {(p >> 11) & 31, (p >> 5) & 63, p & 31};
    return {(p >> 10) & 31, (p >> 5) & 31, p & 31};
}

// Nothing is masked, so each channel must already lie between 0 and its field's maximum. A red of
// 32 or a negative blue would spill into other bits, which is why the combinations clamp before
// they pack.
std::uint32_t Pack(const Rgb& c, bool is565) {
    if (is565)
        return static_cast<std::uint32_t>(c.r << 11 | c.g << 5 | c.b);
    return static_cast<std::uint32_t>(c.r << 10 | c.g << 5 | c.b);
}

// C++ division rounds toward zero; this takes one off when there is a remainder and the signs
// differ. For -217 / 32 the quotient is -6 with remainder -25, so the result is -7. The divisor
// must not be zero.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Applies f(channel value, channel max, factor, is red or green) to every channel.
template <class F>
Rgb PerChannel(const Rgb& s, const Rgb& d, bool is565, const std::uint32_t factors[3], F f) {
    const std::int64_t max5 = 31;
    // Only green changes range with the layout. A limit of 31 for a 565 green would saturate it at
    // half its range.
    const std::int64_t maxGreen = is565 ? 63 : 31;
    return {f(s.r, d.r, max5, std::int64_t{factors[0]}, true),
            f(s.g, d.g, maxGreen, std::int64_t{factors[1]}, true),
            f(s.b, d.b, max5, std::int64_t{factors[2]}, false)};
}

// Has the same eight cases as SpanCombine but is declared separately, so the expected result does
// not pass through the code under test.
enum class Op { Copy, Add, SrcSubDest, DestSubSrc, VarAdd, VarSrcSubDest, VarDestSubSrc, VarBlend };

// Tests literal mode bits in a fixed order, so a mode with two of the three operation bits would
// take the first match. The span's CombineOfMode looks at the three bits together and would fall
// to its default there, so the two agree only for modes with at most one of them set.
Op OpOf(std::uint32_t mode) {
    const bool var = (mode & 0x10000000) != 0;
    if (mode & 0x2000000)
        return var ? Op::VarAdd : Op::Add;
    if (mode & 0x4000000)
        return var ? Op::VarSrcSubDest : Op::SrcSubDest;
    if (mode & 0x8000000)
        return var ? Op::VarDestSubSrc : Op::DestSubSrc;
    return var ? Op::VarBlend : Op::Copy;
}

// Source and destination are raw pixels in the target's layout, and the factors are in red, green,
// blue order. Operations without a Var form receive the factors too but ignore them.
std::uint32_t Combine(Op op, std::uint32_t source, std::uint32_t dest, bool is565, const std::uint32_t a[3]) {
    const Rgb s = Unpack(source, is565);
    const Rgb d = Unpack(dest, is565);
    // A factor of 16 leaves the channel as it is and 32 doubles it. With channel 1 and factor 1,
    // rounding up gives (1 + 15) / 16 = 1 and rounding down gives 1 / 16 = 0. Channels are never
    // negative here, so plain division is already the floor.
    auto scaled = [](std::int64_t c, std::int64_t factor, bool up) {
        return up ? (c * factor + 15) / 16 : c * factor / 16; // ceil or floor of c x a / 16
    };
    switch (op) {
    case Op::Copy:
        // Returned without unpacking, so the spare top bit of a 555 texel and all 32 bits of a
        // wide texel survive. This is the only case that 32-bit texels may reach.
        return source;
    case Op::Add:
        return Pack(PerChannel(s, d, is565, a,
                               [](auto sc, auto dc, auto max, auto, bool) { return std::min(sc + dc, max); }),
                    is565);
    case Op::SrcSubDest:
        return Pack(
            PerChannel(s, d, is565, a,
                       [](auto sc, auto dc, auto, auto, bool) { return std::max<std::int64_t>(sc - dc, 0); }),
            is565);
    case Op::DestSubSrc:
        return Pack(
            PerChannel(s, d, is565, a,
                       [](auto sc, auto dc, auto, auto, bool) { return std::max<std::int64_t>(dc - sc, 0); }),
            is565);
    case Op::VarAdd:
        return Pack(PerChannel(s, d, is565, a,
                               [&](auto sc, auto dc, auto max, auto f, bool up) {
                                   // Scaling comes before the sum and the clamp after it. With
                                   // factors of 16, 0x1234 (2, 17, 20) over 0x0821 (1, 1, 1) gives
                                   // 3, 18, 21, which packs to 0x1A55.
                                   return std::min<std::int64_t>(dc + scaled(sc, f, up), max);
                               }),
                    is565);
    case Op::VarSrcSubDest:
        return Pack(PerChannel(s, d, is565, a,
                               [&](auto sc, auto dc, auto max, auto f, bool up) {
                                   // The scaled source is cut to the field's maximum before the
                                   // destination is taken away, and that order shows. Red 31 at
                                   // factor 21 scales to 41 and is cut to 31; less a destination
                                   // of 10 it leaves 21, where cutting last would leave 31.
                                   return std::max<std::int64_t>(std::min(scaled(sc, f, up), max) - dc, 0);
                               }),
                    is565);
    case Op::VarDestSubSrc:
        return Pack(PerChannel(s, d, is565, a,
                               [&](auto sc, auto dc, auto, auto f, bool up) {
                                   // The scaled source needs no upper cut here. Anything above the
                                   // field's maximum exceeds the destination as well, so the
                                   // result is 0 either way.
                                   return std::max<std::int64_t>(dc - scaled(sc, f, up), 0);
                               }),
                    is565);
    case Op::VarBlend:
        // The difference may be negative, so the rounding direction matters. Source 0 over
        // destination 31 at factor 7 gives 31 + floor(-217 / 32) = 24, while rounding toward zero
        // would give 25. Factor 32 yields the source exactly and 0 the destination, and values
        // between stay within the two, so no clamp is needed.
        return Pack(
            PerChannel(s, d, is565, a,
                       [](auto sc, auto dc, auto, auto f, bool) { return dc + FloorDiv((sc - dc) * f, 32); }),
            is565);
    }
    // The switch returns for each enumerator, so this is reached only by a value outside the
    // enumeration.
    return 0;
}

// The level k runs from 0 to 31 and the divisor is 32, so full intensity still darkens slightly.
// White 0xFFFF in 565 at k = 31 becomes 30, 61, 30, which packs to 0xF7BE.
std::uint32_t Shade16Model(std::uint32_t texel, std::uint32_t k, bool is565) {
    const Rgb c = Unpack(texel, is565);
    return Pack({c.r * k / 32, c.g * k / 32, c.b * k / 32}, is565);
}

// Only the three low bytes are shaded, and bits 24-31 come out as zero. At k = 16, 0xAB204080
// becomes 0x00102040.
std::uint32_t Shade32Model(std::uint32_t texel, std::uint32_t k) {
    std::uint32_t out = 0;
    for (int i = 0; i < 3; ++i)
        out |= (((texel >> (8 * i)) & 0xFF) * k / 32) << (8 * i);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Every member over an 8 x 8 quad of an 8 x 8 texture mapped one texel to a pixel, at a constant
// depth: pixel (x, y) fetches texel (x, y) in Linear and FastPerspective members alike. Texels
// encode their coordinates; the Z buffer holds entries below, equal to and above the quad's Z;
// the destination holds varied colours.

constexpr int kSize = 8;
constexpr std::uint32_t kQuadZ = 1u << 30; // InvZ 0.5

// The multiplier is odd, so the 64 positions give 64 different 16-bit values. A fetch from the
// wrong texel therefore changes the source, and the key value belongs to one position only.
std::uint32_t Texel16(int c, int r) {
    return static_cast<std::uint32_t>(((r * kSize + c) * 0x3F1B + 0x9234) & 0xFFFF);
}
// An odd multiplier keeps the 64 indices distinct within 8 bits. The key position (3, 5) holds 43
// * 37 + 11 = 1602, which is index 66 after masking.
std::uint32_t Texel8(int c, int r) {
    return static_cast<std::uint32_t>(((r * kSize + c) * 37 + 11) & 0xFF);
}
// The near twin of the key checks that all 32 bits take part in the key test. Pixel (3, 5) must be
// skipped and (4, 5) drawn, even on a 24-bit target where both would store the same three bytes.
std::uint32_t Texel32(int c, int r) {
    // The texel right of the key differs from it in bits 24-31 only.
    if (c == 4 && r == 5)
        return Texel32(3, 5) ^ 0xFF000000u;
    return (static_cast<std::uint32_t>(r * kSize + c) * 0x01030507u) ^ 0xA5C3E1F0u;
}
// Gives a full 32-bit value; the caller masks it to the target's pixel size, both when filling the
// image and when predicting it.
std::uint32_t Dest(int x, int y) {
    return (static_cast<std::uint32_t>(y * kSize + x) * 0x2F6B3D41u) ^ 0x5A5AC3C3u;
}
// The first three values let the quad through, the tie included, and the last two reject it. Eight
// pixels in a row meet all five values, and each new row shifts the pattern by three: (0, 1) picks
// index 3, which is just above the quad's Z.
std::uint32_t ZEntry(int x, int y) {
    const std::uint32_t entries[] = {0, kQuadZ - 1, kQuadZ, kQuadZ + 1, 0xFFFFFFFF};
    return entries[(x + 3 * y) % 5];
}
// Distinct for each row and entry as long as row * 256 + e stays below 65536, so a lookup in the
// wrong table row shows up just as a wrong index does.
std::uint16_t TableEntry(std::uint32_t row, std::uint32_t e) {
    return static_cast<std::uint16_t>(((row * 256 + e) * 0x9E37 + 0x7F4A) & 0xFFFF);
}

struct ModelCase {
    // On the vertex scale, where 1.0 stands for full intensity; the direct span tests below use
    // the scaled range up to 32767 instead.
    float intensity;
    std::uint32_t factors[3];
};

// The textures are filled once per test and shared by all rows drawn in it. Targets and Z buffers
// are built anew for each Check, since drawing changes them.
class MemberModelTest : public testing::Test {
protected:
    void SetUp() override {
        for (int r = 0; r < kSize; ++r) {
            for (int c = 0; c < kSize; ++c) {
                m_texture16.Put(c, r, Texel16(c, r));
                m_texture32.Put(c, r, Texel32(c, r));
                // The 8-bit texels are addressed as one block, row after row, with no padding
                // between rows.
                m_texture8->Texels()[r * kSize + c] = static_cast<std::uint8_t>(Texel8(c, r));
            }
        }
        auto* table = m_texture8->Palette();
        for (std::uint32_t row = 0; row < CRasterTexture8::kTableRows; ++row) {
            for (std::uint32_t e = 0; e < 256; ++e)
                table[row][e] = TableEntry(row, e);
        }
        // Another index with the key's colour: the key names an index, not a colour.
        table[0][Texel8(4, 5)] = table[0][Texel8(3, 5)];
    }
    // gRasterState is global and outlives the fixture, so what was bound for this test is cleared
    // before its textures go away.
    void TearDown() override { ResetRasterState(); }

    // Draws the quad with the row and compares every pixel and Z entry with the model.
    void Check(const PolyRendererRecord& row, bool is565, const ModelCase& c) {
        const std::uint32_t mode = row.Mode;
        // The 8-bit flag is tested before the 32-bit one and 16 is the fallback, the same
        // precedence as TexturedSpanKind uses. The layout flag is565 affects the image format only
        // for 16-bit targets.
        const std::uint32_t texelBits = (mode & 0x8000) ? 8 : (mode & 0x4000) ? 32 : 16;
        const std::uint32_t depth = (row.Target & 0x1000) ? 32 : (row.Target & 0x0800) ? 24 : 16;
        const PixelFormatId format = depth == 32   ? PixelFormatId::X8R8G8B8
                                     : depth == 24 ? PixelFormatId::R8G8B8
                                     : is565       ? PixelFormatId::R5G6B5
                                                   : PixelFormatId::R5G5B5;
        CRasterTestImage target(kSize, kSize, format);
        CRasterTestImage z(kSize, kSize, PixelFormatId::Z32);
        // The test patterns are 32 bits wide, so expected values are cut to what a pixel can hold
        // before they are compared.
        const std::uint32_t pixelMask = depth == 24 ? 0xFFFFFF : depth == 16 ? 0xFFFF : 0xFFFFFFFF;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                target.Put(x, y, Dest(x, y) & pixelMask);
                // Filled and compared for members without a Z test as well, so that one that
                // wrongly writes the Z buffer is noticed.
                z.Put(x, y, ZEntry(x, y));
            }
        }

        // The reset has to come before the bindings, because it would otherwise undo them; it also
        // removes the previous row's texture, key and factors.
        ResetRasterState();
        BindRasterTarget(target);
        BindRasterZBuffer(z);
        SetRasterPixelLayout(is565 ? RasterPixelLayout::Rgb565 : RasterPixelLayout::Rgb555);
        // A failed ASSERT leaves only Check, so the calling test goes on with its next row.
        ASSERT_TRUE(SetRasterVarFactors(c.factors[0], c.factors[1], c.factors[2]));
        if (texelBits == 8) {
            ASSERT_TRUE(SetRasterTexture(*m_texture8));
            // For 8-bit texels the key is the index 66, not a colour. Texel (4, 5) has index 103
            // with the same row-0 colour and must still be drawn.
            SetRasterColorKey(Texel8(3, 5));
        } else if (texelBits == 16) {
            ASSERT_TRUE(SetRasterTexture(m_texture16));
            SetRasterColorKey(Texel16(3, 5));
        } else {
            ASSERT_TRUE(SetRasterTexture(m_texture32));
            SetRasterColorKey(Texel32(3, 5));
        }
        // All four corners share one intensity, so a single shade level holds for the whole quad
        // and the model needs no interpolation.
        const RasterVertex quad[] = {
            MakeVertex(0, 0, 0.5f, 0, 0, c.intensity), MakeVertex(kSize, 0, 0.5f, 1, 0, c.intensity),
            MakeVertex(kSize, kSize, 0.5f, 1, 1, c.intensity), MakeVertex(0, kSize, 0.5f, 0, 1, c.intensity)};
        ASSERT_TRUE(CPolyRenderer::DrawPolygon(&row, quad));

        const bool zTest = (mode & 0x100) != 0;
        const bool keyTest = (mode & 0x400000) != 0;
        const bool shade = (mode & 0x100000) != 0;
        const Op op = OpOf(mode);
        // The setup scales the intensity by 32767 in single precision; the span truncates it.
        const auto intensity = static_cast<std::uint32_t>(static_cast<float>(c.intensity * 32767.0));
        // Intensity 0.6 scales to 19660, which is level 19, and 1.0 scales to 32767, which is
        // level 31. The level therefore stays within the 32 shade steps.
        const std::uint32_t k = intensity >> 10;
        int mismatches = 0;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                const std::uint32_t texel = texelBits == 8    ? Texel8(x, y)
                                            : texelBits == 16 ? Texel16(x, y)
                                                              : Texel32(x, y);
                std::uint32_t pixel = Dest(x, y) & pixelMask;
                std::uint32_t entry = ZEntry(x, y);
                // Equal depth passes. The key is compared with the texel as fetched, before any
                // table lookup or shading, and a pixel that fails either test must keep both its
                // old colour and its old Z.
                const bool drawn =
                    (!zTest || kQuadZ >= entry) && !(keyTest && texel == gRasterState.ColorKey);
                if (drawn) {
                    // Shading of 8-bit texels is a choice of table row: row 0 is unshaded and
                    // level k is row 3 + k, so level 19 reads row 22. The other sizes are shaded
                    // by arithmetic.
                    std::uint32_t source = texel;
                    if (texelBits == 8)
                        source = m_texture8->Palette()[shade ? 3 + k : 0][texel];
                    else if (shade)
                        source = texelBits == 16 ? Shade16Model(texel, k, is565) : Shade32Model(texel, k);
                    // The mask matters for 24-bit copies, whose texels carry a top byte that the
                    // target does not store.
                    pixel = Combine(op, source, pixel, is565, c.factors) & pixelMask;
                    // Transparent members test Z but leave the entry alone, even where they draw.
                    if (zTest && op == Op::Copy)
                        entry = kQuadZ;
                }
                if (target.Get(x, y) != pixel || z.Get(x, y) != entry) {
                    // Each mismatch is counted but only the first three of a Check are printed,
                    // which keeps one broken member from flooding the log.
                    if (++mismatches <= 3) {
                        ADD_FAILURE()
                            << row.Name << (depth == 16 ? (is565 ? " 565" : " 555") : "") << " at " << x
                            << "," << y << std::hex << ": pixel " << target.Get(x, y) << " expected " << pixel
                            << ", Z " << z.Get(x, y) << " expected " << entry;
                    }
                }
            }
        }
        EXPECT_TRUE(target.CanariesIntact()) << row.Name;
        EXPECT_TRUE(z.CanariesIntact()) << row.Name;
    }

    // This format serves the 555 runs too. Texels are read as raw 16-bit values, and the channel
    // layout comes from SetRasterPixelLayout.
    CRasterTestImage m_texture16{kSize, kSize, PixelFormatId::R5G6B5, 0};
    CRasterTestImage m_texture32{kSize, kSize, PixelFormatId::X8R8G8B8, 0};
    std::unique_ptr<CRasterTexture8> m_texture8 = CRasterTexture8::Create(kSize, kSize);
};

// Walks the whole table and picks rows by their target and mode words, so a new row of this kind
// is covered without being named here.
TEST_F(MemberModelTest, EveryPortableTexturedRowMatchesTheModelOfItsMode) {
    const ModelCase cases[] = {
        {0.6f, {7, 21, 13}}, // factors that round in every form; scaled sources beyond the field
        {1.0f, {32, 0, 16}}, // full intensity; factors 1.0, 0 and one half
    };
    int members = 0;
    for (const PolyRendererRecord& row : PolyRendererTable) {
        if ((row.Target & 0xFF) != 0x01 || (row.Mode & 0x8) == 0)
            continue;
        ++members;
        for (const ModelCase& c : cases) {
            // Only rows for 15/16-bit targets depend on the channel layout, so they run once as
            // 565 and once as 555; the wider targets need one pass.
            if (row.Target == 0x0601) {
                Check(row, true, c);
                Check(row, false, c);
            } else {
                Check(row, false, c);
            }
        }
    }
    // 48 + 48 + 32 members. Without this count, a filter that matched too few rows, or none, would
    // let the test pass. Adding or removing members means changing it.
    EXPECT_EQ(members, 128);
}

// ---------------------------------------------------------------------------------------------
// Single pixels through single members, in the worked values of the pixel rules.

class OnePixelTest : public testing::Test {
protected:
    void TearDown() override { ResetRasterState(); }
};

// The expected values are literals rather than results of the model, so a mistake shared by the
// model and the spans can still be found here.
TEST_F(OnePixelTest, WorkedValues) {
    struct Case {
        const char* member;
        bool is565;
        std::uint32_t texel; // the texel, or the 8-bit texel's row-0 entry
        std::uint32_t dest;
        // Already on the span's own scale of 0 to 32767, since no polygon setup runs to scale it.
        std::uint32_t intensity;
        std::uint32_t factors[3];
        std::uint32_t expected;
    };
    // The mode word decides what a member does, not its name. The AddVarTransparencyGouraudmono
    // rows run at intensity 0 and still expect an undarkened source, whereas the plain
    // LinearGouraudmono row at intensity 0 expects black.
    const Case cases[] = {
        // Add saturates each field: red 31, green 1, blue 31.
        {"Texture1516LinearAddTransparency1516C", true, 0xF81F, 0x0821, 0, {0, 0, 0}, 0xF83F},
        {"Texture8LinearAddTransparency1516C", true, 0xF81F, 0x0821, 0, {0, 0, 0}, 0xF83F},
        // Full intensity is 31/32.
        {"Texture1516LinearGouraudmono1516C", true, 0xFFFF, 0x1234, 32767, {0, 0, 0}, 0xF7BE},
        {"Texture1516LinearGouraudmono1516C", true, 0xFFFF, 0x1234, 0, {0, 0, 0}, 0x0000},
        // Var factor 1: red and green round up, blue down.
        {"Texture1516LinearAddVarTransparencyGouraudmono1516C", true, 0x0821, 0, 0, {1, 1, 1}, 0x0820},
        {"Texture8LinearAddVarTransparency1516C", true, 0x0821, 0, 0, {1, 1, 1}, 0x0820},
        {"Texture1516LinearAddVarTransparencyGouraudmono1516C",
         true,
         0x1234,
         0x0821,
         0,
         {16, 16, 16},
         0x1A55},
        // A destination brighter in every channel leaves nothing of the source.
        {"Texture1516LinearSrcSubDestTransparency1516C", true, 0x1084, 0xFFFF, 0, {0, 0, 0}, 0x0000},
        // 555: copies keep the spare top bit, every computing member clears it.
        {"Texture1516Linear1516C", false, 0xFFFF, 0, 0, {0, 0, 0}, 0xFFFF},
        {"Texture1516LinearOpacity1516C", false, 0xFFFF, 0, 0, {0, 0, 0}, 0xFFFF},
        {"Texture8Linear1516C", false, 0xFFFF, 0, 0, {0, 0, 0}, 0xFFFF},
        {"Texture8LinearGouraudmono1516C", false, 0xFFFF, 0, 32767, {0, 0, 0}, 0xFFFF},
        {"Texture1516LinearGouraudmono1516C", false, 0x8000, 0, 32767, {0, 0, 0}, 0x0000},
        {"Texture1516LinearAddTransparency1516C", false, 0x8000, 0x0000, 0, {0, 0, 0}, 0x0000},
        {"Texture1516LinearDestSubSrcTransparency1516C", false, 0x0000, 0xFFFF, 0, {0, 0, 0}, 0x7FFF},
        // The blend: factors 32 keep the shaded source, 0 the destination (555 without its top bit).
        {"Texture1516LinearVarTransparencyGouraudmono1516C",
         true,
         0xFFFF,
         0x1234,
         32767,
         {32, 32, 32},
         0xF7BE},
        {"Texture1516LinearVarTransparencyGouraudmono1516C", true, 0xFFFF, 0x1234, 32767, {0, 0, 0}, 0x1234},
        {"Texture1516LinearVarTransparencyGouraudmono1516C", false, 0x0000, 0xFFFF, 32767, {0, 0, 0}, 0x7FFF},
        {"Texture8LinearVarTransparencyGouraudmono1516C", false, 0x0000, 0xFFFF, 32767, {0, 0, 0}, 0x7FFF},
        // 32-bit texels: shading keeps 31/32 of each channel and clears bits 24-31; copies keep them.
        {"Texture32LinearGouraudmono24C", false, 0x00FFFFFF, 0, 32767, {0, 0, 0}, 0xF7F7F7},
        {"Texture32LinearGouraudmono24C", false, 0x00FFFFFF, 0, 0, {0, 0, 0}, 0x000000},
        {"Texture32LinearGouraudmono32C", false, 0xAB204080, 0xFFFFFFFF, 16384, {0, 0, 0}, 0x00102040},
        {"Texture32Linear32C", false, 0xAB204080, 0, 0, {0, 0, 0}, 0xAB204080},
        {"Texture32Linear24C", false, 0xAB204080, 0, 0, {0, 0, 0}, 0x204080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.member << (c.is565 ? " 565" : " 555"));
        const PolyRendererRecord* row = Row(c.member);
        ASSERT_NE(row, nullptr);
        const bool texel8 = (row->Mode & 0x8000) != 0;
        const bool texel32 = (row->Mode & 0x4000) != 0;
        const PixelFormatId format = (row->Target & 0x1000)   ? PixelFormatId::X8R8G8B8
                                     : (row->Target & 0x0800) ? PixelFormatId::R8G8B8
                                     : c.is565                ? PixelFormatId::R5G6B5
                                                              : PixelFormatId::R5G5B5;
        // Two pixels wide although the run covers one: the second must stay 0, which shows that
        // the run stops where it should.
        CRasterTestImage target(2, 1, format);
        target.Put(0, 0, c.dest);
        CRasterTestImage texture16(1, 1, PixelFormatId::R5G6B5, 0);
        CRasterTestImage texture32(1, 1, PixelFormatId::X8R8G8B8, 0);
        const auto texture8 = CRasterTexture8::Create(1, 1);
        ResetRasterState();
        BindRasterTarget(target);
        SetRasterPixelLayout(c.is565 ? RasterPixelLayout::Rgb565 : RasterPixelLayout::Rgb555);
        ASSERT_TRUE(SetRasterVarFactors(c.factors[0], c.factors[1], c.factors[2]));
        // Equals none of the texels listed above, so the Opacity member is expected to draw.
        SetRasterColorKey(0x12345678);
        if (texel8) {
            // The index 9 must have an entry in row 0 and in all 32 shade rows, because the
            // member's mode decides which of them is read.
            texture8->Texels()[0] = 9;
            texture8->Palette()[0][9] = static_cast<std::uint16_t>(c.texel);
            // Shade rows made of the copied entry itself: the 8-bit members shade by choosing a row.
            for (std::uint32_t k = 0; k < 32; ++k)
                texture8->Palette()[3 + k][9] = static_cast<std::uint16_t>(c.texel);
            ASSERT_TRUE(SetRasterTexture(*texture8));
        } else if (texel32) {
            texture32.Put(0, 0, c.texel);
            ASSERT_TRUE(SetRasterTexture(texture32));
        } else {
            texture16.Put(0, 0, c.texel);
            ASSERT_TRUE(SetRasterTexture(texture16));
        }
        // Zero texture coordinates select the single texel, and the intensity is taken straight
        // from Color2 because the offset from the edge is zero.
        RasterEdge edge{};
        edge.X = 1.0f; // the first pixel sits on the edge: t = 0
        edge.Color2 = static_cast<float>(c.intensity);
        CallSpan(row->Span, 0, 0, 1, edge);
        EXPECT_EQ(target.Get(0, 0), c.expected) << std::hex << target.Get(0, 0);
        EXPECT_EQ(target.Get(1, 0), 0u);
        EXPECT_TRUE(target.CanariesIntact());
    }
}

// ---------------------------------------------------------------------------------------------
// Spans called directly: one row of a target, a texture whose texels reveal which one was read.

class SpanRunTest : public testing::Test {
protected:
    void SetUp() override {
        ResetRasterState();
        SetRasterPixelLayout(RasterPixelLayout::Rgb565);
    }
    void TearDown() override { ResetRasterState(); }
};

TEST_F(SpanRunTest, ShadedEightBitMembersPickTheRowOfTheClampedLevel) {
    // Every entry of row r holds r; rows 1 and 2 hold a value no member may write.
    const auto texture = CRasterTexture8::Create(4, 4);
    // A pixel written by a member then names the table row it came from.
    for (std::uint32_t row = 0; row < CRasterTexture8::kTableRows; ++row) {
        for (std::uint32_t e = 0; e < 256; ++e)
            texture->Palette()[row][e] = static_cast<std::uint16_t>(row == 1 || row == 2 ? 0xDEAD : row);
    }
    for (std::uint32_t i = 0; i < 16; ++i)
        texture->Texels()[i] = static_cast<std::uint8_t>(i * 17);
    ASSERT_TRUE(SetRasterTexture(*texture));
    constexpr int kRun = 40;
    CRasterTestImage target(kRun, 1, PixelFormatId::R5G6B5);
    BindRasterTarget(target);

    // The last member shades as well, although its name does not say so, and is held to the same
    // expected rows as the others.
    for (const char* member : {"Texture8LinearGouraudmono1516C", "Texture8FastPerspectiveGouraudmono1516C",
                               "Texture8LinearVarTransparencyGouraudmono1516C",
                               "Zi32Texture8FastPerspectiveVarTransparency1516C"}) {
        SCOPED_TRACE(member);
        const PolyRendererRecord* row = Row(member);
        ASSERT_NE(row, nullptr);
        CRasterTestImage z(kRun, 1, PixelFormatId::Z32);
        BindRasterZBuffer(z);
        ASSERT_TRUE(SetRasterVarFactors(32, 32, 32)); // the blend writes the shaded entry
        target.FillPixels(0);
        // From just below 0 to beyond 32767 (rounding at the edges, or a negative vertex intensity).
        RasterEdge edge{};
        edge.X = 1.0f;
        // The perspective members divide by this value, so it must not be zero. It also gives the
        // Zi32 member a Z of 2^31.
        edge.InvZ = 1.0f;
        edge.Color2 = -2500.0f;
        gRasterState.IntensityStepX = 1000.0f;
        // The float step serves only the start offset, which is zero here; the fixed step moves
        // the intensity from pixel to pixel. Both must describe the same gradient.
        gRasterState.IntensityStepXFixed = 1000;
        CallSpan(row->Span, 0, 0, kRun, edge);
        for (int x = 0; x < kRun; ++x) {
            const std::int32_t intensity = -2500 + 1000 * x;
            // The shift is done on a signed value, so negative intensities clamp to level 0. Pixel
            // 0 has -2500, giving -3 and row 3; pixel 35 has 32500, giving 31 and row 34; pixel 39
            // has 36500, giving 35, which is clamped to row 34 again.
            const std::int32_t expected = 3 + std::clamp(intensity >> 10, 0, 31);
            EXPECT_EQ(target.Get(x, 0), static_cast<std::uint32_t>(expected)) << x;
        }
        EXPECT_TRUE(target.CanariesIntact());
    }
    // Unshaded members read row 0 only.
    target.FillPixels(0xFFFF);
    RasterEdge edge{};
    edge.X = 1.0f;
    CallSpan(Row("Texture8Linear1516C")->Span, 0, 0, kRun, edge);
    // Row 0 holds 0 and the background is 0xFFFF, so a 0 in the last pixel shows both that the run
    // reached it and which row was read.
    EXPECT_EQ(target.Get(kRun - 1, 0), 0u);
}

TEST_F(SpanRunTest, ANegativeVertexIntensityStaysInsideTheColourTable) {
    // The setup clamps intensities from above only; below 0 the span takes the first shade row.
    const auto texture = CRasterTexture8::Create(2, 2);
    // Level k is stored as 100 + k, so the expected 100 means level 0 and any other value tells
    // which level was taken instead.
    for (std::uint32_t k = 0; k < 32; ++k)
        texture->Palette()[3 + k][0] = static_cast<std::uint16_t>(100 + k);
    ASSERT_TRUE(SetRasterTexture(*texture));
    CRasterTestImage target(8, 8, PixelFormatId::R5G6B5);
    CRasterTestImage z(8, 8, PixelFormatId::Z32);
    BindRasterTarget(target);
    BindRasterZBuffer(z);
    // The corners differ but are all negative, so the intensity changes along edges and spans
    // without ever reaching level 1.
    const RasterVertex quad[] = {MakeVertex(0, 0, 0.5f, 0, 0, -0.5f), MakeVertex(8, 0, 0.5f, 1, 0, -0.5f),
                                 MakeVertex(8, 8, 0.5f, 1, 1, -0.25f), MakeVertex(0, 8, 0.5f, 0, 1, -1.0f)};
    for (const char* member :
         {"Texture8LinearGouraudmono1516C", "Zi32Texture8FastPerspectiveOpacityGouraudmono1516C"}) {
        target.FillPixels(0);
        // Cleared for each member, so that the quad passes the Z test everywhere.
        z.FillPixels(0);
        // An 8-bit texel cannot equal 256, so the Opacity member skips nothing.
        SetRasterColorKey(256);
        ASSERT_TRUE(CPolyRenderer::DrawPolygon(Row(member), quad)) << member;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(target.Get(x, y), 100u) << member << " " << x << "," << y;
        }
    }
}

TEST_F(SpanRunTest, KeysWiderThanTheTexelNeverMatch) {
    struct Case {
        const char* member;
        std::uint32_t key;
        bool drawn;
    };
    // The wide keys would match if they were cut to the texel's size: 0x105 in 8 bits and 0x10005
    // in 16 bits both become 5, the texel in use. They must be compared at full width, so those
    // pixels are drawn.
    const Case cases[] = {
        {"Texture8LinearOpacity1516C", 5, false},         {"Texture8LinearOpacity1516C", 256, true},
        {"Texture8LinearOpacity1516C", 0x105, true},      {"Texture1516LinearOpacity1516C", 5, false},
        {"Texture1516LinearOpacity1516C", 0x10005, true},
    };
    const auto texture8 = CRasterTexture8::Create(1, 1);
    texture8->Texels()[0] = 5;
    texture8->Palette()[0][5] = 0x4444;
    CRasterTestImage texture16(1, 1, PixelFormatId::R5G6B5, 0);
    texture16.Put(0, 0, 5);
    CRasterTestImage target(3, 1, PixelFormatId::R5G6B5);
    BindRasterTarget(target);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.member << " key " << c.key);
        const PolyRendererRecord* row = Row(c.member);
        ASSERT_TRUE(row->Mode & 0x8000 ? SetRasterTexture(*texture8) : SetRasterTexture(texture16));
        SetRasterColorKey(c.key);
        target.FillPixels(0x1111);
        RasterEdge edge{};
        edge.X = 1.0f;
        CallSpan(row->Span, 0, 0, 3, edge);
        // A skipped run keeps the background 0x1111, an 8-bit texel goes through its palette
        // entry, and a 16-bit texel is written as it is.
        const std::uint32_t expected = !c.drawn ? 0x1111u : (row->Mode & 0x8000) ? 0x4444u : 5u;
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(target.Get(x, 0), expected);
    }
}

TEST_F(SpanRunTest, TwentyFourBitRunsWriteExactlyTheirBytes) {
    // A row buffer of exactly five pixels and a Z row of exactly five entries: any access beyond
    // them is caught, and the pixels' own bytes are the low three of each texel, in order.
    CRasterTestImage texture(4, 1, PixelFormatId::X8R8G8B8, 0);
    for (int c = 0; c < 4; ++c)
        texture.Put(c, 0, 0xEE000000u | static_cast<std::uint32_t>(0x010203 * (c + 1)));
    ASSERT_TRUE(SetRasterTexture(texture));
    for (const char* member : {"Texture32Linear24C", "Zi32Texture32FastPerspectiveOpacityGouraudmono24C",
                               "Texture32FastPerspective24C", "Zi32Texture32LinearOpacity24C"}) {
        SCOPED_TRACE(member);
        const PolyRendererRecord* row = Row(member);
        std::vector<std::uint8_t> pixels(3 * 5, 0x77);
        std::vector<std::uint32_t> zRow(5, 0);
        // The state is filled by hand because the rows are plain vectors rather than test images.
        // The pointers refer to locals of this loop and are set again for each member.
        RasterState& s = gRasterState;
        s.ColorRow = pixels.data();
        s.ZRow = reinterpret_cast<std::uint8_t*>(zRow.data());
        // No texel is 0, as each has 0xEE in its top byte, so the Opacity members draw all five
        // pixels.
        SetRasterColorKey(0);
        RasterEdge edge{};
        edge.X = 1.0f;
        edge.InvZ = 1.0f;
        edge.Color2 = 32767.0f;
        // One texel a pixel across the four texels (and around again for the fifth).
        edge.U = std::ldexp(0.5f, 24); // texel 0's centre: 4 x 1 texels keep 24 fraction bits
        s.UStepX = std::ldexp(1.0f, 24);
        // One texel in fixed point: the four columns span the full 32 bits, so a column is 2^32 /
        // 4 = 2^30. It must agree with the float step above, and the 32-pixel step below must be
        // 32 times that.
        s.UStepXFixed = 1 << 30;
        s.UStepX32 = 32 * s.UStepX;
        // Without an edge the span returns at once and draws nothing. The end is exclusive, so the
        // run covers pixels 0 to 4.
        s.SpanEdge = &edge;
        s.SpanStartX = 0;
        s.SpanEndX = 5;
        row->Span();
        const bool shaded = (row->Mode & 0x100000) != 0;
        for (int x = 0; x < 5; ++x) {
            const std::uint32_t texel = 0x010203u * static_cast<std::uint32_t>(x % 4 + 1);
            // The fifth pixel wraps round to texel 0. Shaded members run at level 31, so 0x010203
            // becomes 0x000102.
            const std::uint32_t expected = shaded ? Shade32Model(texel, 31) : texel;
            EXPECT_EQ(pixels[3 * x], expected & 0xFF) << x;
            EXPECT_EQ(pixels[3 * x + 1], (expected >> 8) & 0xFF) << x;
            EXPECT_EQ(pixels[3 * x + 2], (expected >> 16) & 0xFF) << x;
        }
    }
}

// A 64 x 64 texture whose texel (c, r) is r << 6 | c, under one perspective row of 64 pixels.
TEST_F(SpanRunTest, PerspectiveMembersReanchorAtTheThirtyThirdPixel) {
    constexpr int kTexels = 64;
    CRasterTestImage texture16(kTexels, kTexels, PixelFormatId::R5G6B5, 0);
    CRasterTestImage texture32(kTexels, kTexels, PixelFormatId::X8R8G8B8, 0);
    for (int r = 0; r < kTexels; ++r) {
        for (int c = 0; c < kTexels; ++c) {
            // The largest value is 4095, which fits a 16-bit texel, so column and row can both be
            // read back from the pixel that was written.
            texture16.Put(c, r, static_cast<std::uint32_t>(r << 6 | c));
            texture32.Put(c, r, static_cast<std::uint32_t>(r << 6 | c));
        }
    }
    // 64 x 64 texels keep 14 fraction bits: U counts 2^14 a column, V 2^20 a row.
    const double uUnit = std::ldexp(1.0, 14);
    const double vUnit = std::ldexp(1.0, 20);
    for (const char* member : {"Texture1516FastPerspective1516C", "Zi32Texture32FastPerspective32C"}) {
        SCOPED_TRACE(member);
        const PolyRendererRecord* row = Row(member);
        const bool wide = (row->Mode & 0x4000) != 0;
        ASSERT_TRUE(wide ? SetRasterTexture(texture32) : SetRasterTexture(texture16));
        CRasterTestImage target(64, 1, wide ? PixelFormatId::X8R8G8B8 : PixelFormatId::R5G6B5);
        CRasterTestImage z(64, 1, PixelFormatId::Z32);
        BindRasterTarget(target);
        BindRasterZBuffer(z);
        RasterState& s = gRasterState;
        RasterEdge edge{};
        edge.X = 0.5f; // t = 0.5
        edge.InvZ = 0.9f;
        // U and V are stored multiplied by W, so the factor 0.9 cancels in the division and the
        // edge itself lies at column 3.3, row 41.6. Over the run the column rises to about 47 and
        // the row falls to about 19, so neither wraps and the model can ignore the masks.
        edge.U = static_cast<float>(0.9 * 3.3 * uUnit);
        edge.V = static_cast<float>(0.9 * 41.6 * vUnit);
        s.ZStepX = -0.0015f;
        s.UStepX = static_cast<float>(0.55 * uUnit);
        s.VStepX = static_cast<float>(-0.35 * vUnit);
        // Polygon setup does not run here, so the 32-pixel steps are derived by hand. They must
        // match the single steps, or the second anchor would land on a different texel.
        s.ZStepX32 = 32 * s.ZStepX;
        s.UStepX32 = 32 * s.UStepX;
        s.VStepX32 = 32 * s.VStepX;
        CallSpan(row->Span, 0, 0, 64, edge);
        for (int x = 0; x < 64; ++x) {
            const double p = 0.5 + x;
            // The reference divides exactly at each pixel, half a pixel further on than its index,
            // as the edge offset of 0.5 requires.
            const double w = edge.InvZ + p * s.ZStepX;
            const double column = (edge.U + p * s.UStepX) / w / uUnit;
            const double rowValue = (edge.V + p * s.VStepX) / w / vUnit;
            const std::uint32_t texel = target.Get(x, 0);
            const double gotColumn = texel & 63;
            const double gotRow = texel >> 6;
            if (x == 0 || x == 32) {
                // Guards the test's own numbers: a coordinate just above a texel boundary could
                // floor differently after single-precision rounding, and the exact comparison
                // below would then mean little.
                ASSERT_GT(column - std::floor(column), 0.01);
                ASSERT_GT(rowValue - std::floor(rowValue), 0.01);
                EXPECT_EQ(gotColumn, std::floor(column)) << x;
                EXPECT_EQ(gotRow, std::floor(rowValue)) << x;
            } else {
                // Between the anchors the coordinates are stepped linearly instead of divided, so
                // they may be off by up to one texel.
                EXPECT_LE(std::abs(gotColumn - std::floor(column)), 1.0) << x;
                EXPECT_LE(std::abs(gotRow - std::floor(rowValue)), 1.0) << x;
            }
        }
        // Z follows W linearly and is written by this opaque member.
        if (wide) {
            // W at the first pixel is 0.9 less half a step of 0.0015, scaled by 2^31 and truncated
            // as the span does it.
            EXPECT_EQ(z.Get(0, 0), static_cast<std::uint32_t>((0.9f + 0.5 * -0.0015f) * 2147483648.0));
        }
    }
}

} // namespace
