/*
 * Checks that binding a texture yields scales, masks and a shift that send coordinates to texels
 * inside it, and that refused input leaves the bound fields as they were. The setters write the
 * global gRasterState, and their tests read it back, field by field or through IndexAt, which
 * turns coordinates into a texel index. The colour table of 8-bit textures and its shade rows are
 * read directly from the texture object.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "raster/RasterState.h"
#include "raster/core/RasterSetters.h"
#include "raster/core/RasterTexture8.h"
#include "raster/core/SpanPixelOps.h"
#include "raster/testing/RasterTestSupport.h"

namespace {

class RasterSettersTest : public testing::Test {
protected:
    // The state is global, so values would otherwise pass from one test to the next. Textures
    // local to a test body are gone by TearDown, while the state still holds their addresses.
    void SetUp() override { ResetRasterState(); }
    void TearDown() override { ResetRasterState(); }

    // The index a span reads for texture coordinates (s, t), following the setup's scaling and the
    // spans' fixed point: u = trunc(s x TexScaleU) << 6, likewise v.
    static std::uint32_t IndexAt(double sCoord, double tCoord) {
        const RasterState& st = gRasterState;
        // At 8 x 4, s = 5.5 / 8 scales to 5.5 x 2^21; the shift by 6 makes that 5.5 x 2^27, and
        // TexelShift 27 leaves column 5.
        const float scaledU = static_cast<float>(sCoord * st.TexScaleU);
        const float scaledV = static_cast<float>(tCoord * st.TexScaleV);
        return TexelIndex(TruncLow32(scaledU) << 6, TruncLow32(scaledV) << 6, st.UMask, st.VMask,
                          st.TexelShift);
    }
};

TEST_F(RasterSettersTest, TextureCoordinatesRunAcrossTheTextureAndRepeat) {
    CRasterTestImage texture(8, 4, PixelFormatId::R5G6B5, 0);
    ASSERT_TRUE(SetRasterTexture(texture));
    const RasterState& s = gRasterState;
    // 2^3 x 2^2 texels keep 26 - 5 = 21 fraction bits.
    EXPECT_EQ(s.TexScaleU, std::ldexp(1.0f, 3 + 21));
    EXPECT_EQ(s.TexScaleV, std::ldexp(1.0f, 2 + 3 + 21));
    // The 30 bits are 6 from the shift, 21 of fraction and 3 of column; the row takes the two bits
    // above them.
    EXPECT_EQ(s.UMask, (1u << 30) - 1);
    EXPECT_EQ(s.VMask, 3u << 30);
    EXPECT_EQ(s.TexelShift, 27u);
    EXPECT_EQ(s.TextureBase, texture.pixels);
    EXPECT_EQ(s.TexturePitch, 8);
    EXPECT_EQ(s.Palette, nullptr);
    EXPECT_EQ(s.RasterTexelBits, 16u);

    // The centre of texel (c, r), also beyond the texture on every side.
    for (int r : {-5, -1, 0, 1, 3, 4, 9}) {
        for (int c : {-9, -1, 0, 5, 7, 8, 15, 100}) {
            // The remainder in C++ takes the sign of the dividend, so 8 is added first: -9 % 8 is
            // -1, which becomes column 7.
            const std::uint32_t expected =
                static_cast<std::uint32_t>(((r % 4 + 4) % 4) * 8 + (c % 8 + 8) % 8);
            EXPECT_EQ(IndexAt((c + 0.5) / 8.0, (r + 0.5) / 4.0), expected) << c << "," << r;
        }
    }
}

TEST_F(RasterSettersTest, EveryIndexStaysInsideTexturesOfEveryShape) {
    struct Size {
        std::uint32_t w;
        std::uint32_t h;
    };
    // The extremes of the fraction width: 1 x 1 would get 26 bits and is held to 25, while 2^21
    // texels leave 5. At 2^21 x 1 the column fills all 32 bits and VMask is 0.
    for (const Size size : {Size{1, 1}, Size{1, 2}, Size{2, 1}, Size{2048, 1024}, Size{1, 1u << 21},
                            Size{1u << 21, 1}, Size{512, 512}}) {
        SCOPED_TRACE(testing::Message() << size.w << " x " << size.h);
        const auto texture = CRasterTexture8::Create(size.w, size.h);
        ASSERT_NE(texture, nullptr);
        ASSERT_TRUE(SetRasterTexture(*texture));
        const RasterState& s = gRasterState;
        EXPECT_LT(s.TexelShift, 32u);
        EXPECT_GE(s.TexelShift, 5u + 6u) << "at least 5 fraction bits";
        // With all mask bits set this is the largest index that coordinates can produce, so it
        // bounds every other one.
        EXPECT_EQ((s.UMask | s.VMask) >> s.TexelShift, size.w * size.h - 1);
        EXPECT_EQ(s.UMask & s.VMask, 0u);
        // The last texel, and the first one past the end wrapping to 0.
        EXPECT_EQ(IndexAt((size.w - 0.5) / size.w, (size.h - 0.5) / size.h), size.w * size.h - 1);
        // At 2^21 columns half a texel is 16 units on top of 2^26, where floats are 8 apart, so
        // the offset survives the rounding.
        EXPECT_EQ(IndexAt(1.0 + 0.5 / size.w, 1.0 + 0.5 / size.h), 0u);
    }
}

TEST_F(RasterSettersTest, TextureSetterRefusesWhatItCannotAddressSafely) {
    CRasterTestImage good(8, 8, PixelFormatId::X8R8G8B8, 0);
    // An image that claims another size (the setter reads no pixel).
    auto Described = [](const CRasterTestImage& image, std::uint32_t w, std::uint32_t h) {
        CRasterTestImage copy(image);
        copy.width = w;
        copy.height = h;
        // The pitch follows the claimed width, so that the size is refused and not the row
        // distance.
        copy.pitch = static_cast<std::int32_t>(w);
        return copy;
    };
    CRasterTestImage misaligned(good);
    // Two bytes suit a 16-bit texel but not the 4-byte alignment of these 32-bit ones.
    misaligned.pixels += 2;
    struct Case {
        const char* what;
        CRasterTestImage image;
    };
    const Case cases[] = {
        {"8-bit texels without their colour table", CRasterTestImage(8, 8, PixelFormatId::Palette8, 0)},
        {"24-bit texels", CRasterTestImage(8, 8, PixelFormatId::R8G8B8, 0)},
        {"width not a power of two", CRasterTestImage(6, 8, PixelFormatId::R5G6B5, 0)},
        {"height not a power of two", CRasterTestImage(8, 3, PixelFormatId::R5G6B5, 0)},
        {"rows further apart than the width", CRasterTestImage(8, 8, PixelFormatId::R5G6B5, 2)},
        {"more than 2^21 texels", Described(good, 4096, 1024)},
        {"texels not aligned", misaligned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Binding a good texture before each case gives the refusal a recorded texture to clear
        // and known fields to preserve.
        ASSERT_TRUE(SetRasterTexture(good));
        const float scale = gRasterState.TexScaleU;
        EXPECT_FALSE(SetRasterTexture(c.image));
        EXPECT_EQ(gRasterState.RasterTexels, nullptr);
        EXPECT_EQ(gRasterState.RasterTexelBits, 0u);
        EXPECT_EQ(gRasterState.TextureBase, good.pixels) << "left alone";
        EXPECT_EQ(gRasterState.TexScaleU, scale);
    }
    // Address 0 is a multiple of every texel size and would pass the alignment test, so null needs
    // its own condition.
    CRasterTestImage noPixels(good);
    noPixels.pixels = nullptr;
    EXPECT_FALSE(SetRasterTexture(noPixels));
    // For 8-bit textures the size is checked on creation; their setter has no failing path.
    EXPECT_EQ(CRasterTexture8::Create(6, 8), nullptr);
    EXPECT_EQ(CRasterTexture8::Create(0, 8), nullptr);
    EXPECT_EQ(CRasterTexture8::Create(4096, 1024), nullptr);
}

TEST_F(RasterSettersTest, EightBitTextureKeepsItsColourTableDirectlyBelowTheTexels) {
    const auto texture = CRasterTexture8::Create(16, 4);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(texture->Palette()) + 0x4600, texture->Texels());
    ASSERT_TRUE(SetRasterTexture(*texture));
    const RasterState& s = gRasterState;
    EXPECT_EQ(s.TextureBase, texture->Texels());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s.TextureBase) - reinterpret_cast<std::uintptr_t>(s.Palette),
              0x4600u);
    EXPECT_EQ(s.RasterTexelBits, 8u);
    EXPECT_EQ(s.RasterTextureWidth, 16);
    EXPECT_EQ(s.RasterTextureHeight, 4);
    // Texel 63 is the last of 16 x 4; it reads 0 because the storage is zeroed when allocated.
    EXPECT_EQ(texture->Texels()[63], 0u);
}

TEST_F(RasterSettersTest, ShadeRowsHoldRowZeroShadedPerLevel) {
    const auto texture = CRasterTexture8::Create(4, 4);
    auto* table = texture->Palette();
    table[0][0] = 0xFFFF;
    table[0][1] = 0x0000;
    table[0][2] = (20u << 11) | (40u << 5) | 10u;
    table[1][7] = 0x1234;
    texture->BuildShadeRows(RasterPixelLayout::Rgb565);
    for (std::uint32_t k = 0; k < 32; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(table[3 + k][0], ((31 * k / 32) << 11) | ((63 * k / 32) << 5) | (31 * k / 32));
        EXPECT_EQ(table[3 + k][1], 0u);
        EXPECT_EQ(table[3 + k][2], ((20 * k / 32) << 11) | ((40 * k / 32) << 5) | (10 * k / 32));
    }
    // Level 31 stays just below full: 31 x 31 / 32 truncates to 30 and 63 x 31 / 32 to 61.
    EXPECT_EQ(table[34][0], 0xF7BEu);
    EXPECT_EQ(table[1][7], 0x1234u) << "rows 1 and 2 are not the builder's";
    EXPECT_EQ(table[2][0], 0u);

    // Building leaves row 0 intact, so the same entries can be shaded again, now split as 5-5-5.
    texture->BuildShadeRows(RasterPixelLayout::Rgb555);
    EXPECT_EQ(table[34][0], 0x7BDEu) << "the spare top bit is no field";
    // 0xA50A read as 5-5-5 is red 9, green 8, blue 10.
    EXPECT_EQ(table[3 + 16][2], (4u << 10) | (4u << 5) | 5u);
}

TEST_F(RasterSettersTest, LayoutKeyFactorsAndFlatColour) {
    SetRasterPixelLayout(RasterPixelLayout::Rgb565);
    RasterState& s = gRasterState;
    EXPECT_EQ(s.RedMask, 0xF800u);
    EXPECT_EQ(s.GreenMask, 0x07E0u);
    EXPECT_EQ(s.RedMaskInverted, 0xFFFF07FFu);
    EXPECT_EQ(s.GreenMaskInverted, 0xFFFFF81Fu);
    SetRasterPixelLayout(RasterPixelLayout::Rgb555);
    EXPECT_EQ(s.RedMask, 0x7C00u);
    EXPECT_EQ(s.GreenMask, 0x03E0u);
    EXPECT_EQ(s.RedMaskInverted, 0xFFFF83FFu);
    EXPECT_EQ(s.GreenMaskInverted, 0xFFFFFC1Fu);

    SetRasterColorKey(0x1FFFF);
    EXPECT_EQ(s.ColorKey, 0x1FFFFu);
    SetRasterFlatColor(0xBEEF);
    EXPECT_EQ(s.FlatColor, 0xBEEFu);

    EXPECT_TRUE(SetRasterVarFactors(16383, 0, 32));
    EXPECT_EQ(s.VarFactorRed, 16383u);
    EXPECT_EQ(s.VarFactorGreen, 0u);
    EXPECT_EQ(s.VarFactorBlue, 32u);
    // Red 1 is valid but must not be stored, since all three weights are checked before the first
    // write.
    EXPECT_FALSE(SetRasterVarFactors(1, 16384, 1));
    // Cut to 16 bits, 0x10010 would be 16 and pass, so the range check has to precede the
    // narrowing.
    EXPECT_FALSE(SetRasterVarFactors(0x10010, 1, 1)) << "not cut to 16 bits";
    EXPECT_EQ(s.VarFactorRed, 16383u) << "unchanged";
    EXPECT_EQ(s.VarFactorGreen, 0u);
}

} // namespace
