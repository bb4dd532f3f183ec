// The rasterizer's own inputs, which no setter of the warp renderer provides: the texture with
// its masks and scales, the layout of 15/16-bit pixels, the colour key, the weights of the Var
// modes and the flat colour. Each writes the render state; the values stay until changed.
#pragma once

#include <cstdint>

class CImage;
class CRasterTexture8;

// The largest texture, as log2 of its texel count: a texture of 2^a x 2^b texels keeps
// 26 - a - b >= 5 fraction bits in u and v.
constexpr std::uint32_t kRasterMaxTextureBits = 21;

// Width and height are powers of two with at most 2^21 texels in all.
bool RasterTextureSizeFits(std::uint32_t width, std::uint32_t height);

// Binds a texture of 16- or 32-bit texels: width and height powers of two with at most 2^21
// texels, rows exactly one width apart, texels aligned to their size. Sets TextureBase,
// TexturePitch, the scales TexScaleU and TexScaleV (in place of the warp renderer's), UMask, VMask
// and TexelShift, so that texture coordinates 0..1 run across the texture, repeating beyond, and
// every index stays inside it; Palette becomes null. The texture is recorded for the checked
// entry. False for any other image, with the recorded texture cleared and the other fields left
// alone.
bool SetRasterTexture(const CImage& texture);
// The same for a texture of 8-bit texels; Palette becomes its colour table.
bool SetRasterTexture(const CRasterTexture8& texture);

// The two layouts of 15/16-bit pixels, blue in bits 0-4 in both, and the three 8-bit channels of
// 24- and 32-bit pixels (blue in bits 0-7).
enum class RasterPixelLayout {
    Rgb555, // red 0x7C00, green 0x03E0
    Rgb565, // red 0xF800, green 0x07E0
    Rgb888, // red 0xFF0000, green 0x00FF00
};

constexpr std::uint32_t RedMaskOf(RasterPixelLayout layout) {
    switch (layout) {
    case RasterPixelLayout::Rgb565:
        return 0xF800u;
    case RasterPixelLayout::Rgb888:
        return 0xFF0000u;
    default:
        return 0x7C00u;
    }
}
constexpr std::uint32_t GreenMaskOf(RasterPixelLayout layout) {
    switch (layout) {
    case RasterPixelLayout::Rgb565:
        return 0x07E0u;
    case RasterPixelLayout::Rgb888:
        return 0x00FF00u;
    default:
        return 0x03E0u;
    }
}

// The four mask words and four fill words of the processor-specific spans for a layout:
// {red|blue, green, red|blue, green} and their complements; 0x00FF and 0xFF00 for Rgb888.
struct RasterChannelWords {
    std::uint16_t Masks[4];
    std::uint16_t Fill[4];
};
constexpr RasterChannelWords ChannelWordsOf(RasterPixelLayout layout) {
    if (layout == RasterPixelLayout::Rgb888)
        return {{0x00FF, 0x00FF, 0x00FF, 0x00FF}, {0xFF00, 0xFF00, 0xFF00, 0xFF00}};
    const auto redBlue = static_cast<std::uint16_t>(RedMaskOf(layout) | 0x001Fu);
    const auto green = static_cast<std::uint16_t>(GreenMaskOf(layout));
    const auto fill0 = static_cast<std::uint16_t>(~redBlue);
    const auto fill1 = static_cast<std::uint16_t>(~green);
    return {{redBlue, green, redBlue, green}, {fill0, fill1, fill0, fill1}};
}

// RedMask, GreenMask and their 32-bit complements, and the mask and fill words of the
// processor-specific spans (ChannelMasks, ChannelFill). The portable spans read only 15/16-bit
// layouts; Rgb888 serves the 24/32-bit rows.
void SetRasterPixelLayout(RasterPixelLayout layout);

// The texel value (the index of an 8-bit texel) the Opacity spans do not draw.
void SetRasterColorKey(std::uint32_t key);

// The largest weight a Var mode takes.
constexpr std::uint32_t kRasterMaxVarFactor = 16383;

// The per-channel weights of the Var modes: 32 stands for 1.0 in the blend, 16 in the Var forms of
// Add and the subtractions. Also stores them as the processor-specific spans read them:
// VarFactorsGreen {0, green, 0, green}, VarFactorsRedBlue {blue, red, blue, red}. False, with the
// weights unchanged, when one exceeds 16383.
bool SetRasterVarFactors(std::uint32_t red, std::uint32_t green, std::uint32_t blue);

// The pixel the flat, Z-flat and shadow spans write, in the target's own 16-bit layout.
void SetRasterFlatColor(std::uint16_t pixel);
