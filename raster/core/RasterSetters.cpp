#include "raster/core/RasterSetters.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <iterator>

#include "engine/image/Image.h"
#include "raster/RasterState.h"
#include "raster/core/RasterTexture8.h"

namespace {

void ForgetTexture(RasterState& s) {
    s.RasterTexels = nullptr;
    s.RasterTexelBits = 0;
    s.RasterTextureWidth = 0;
    s.RasterTextureHeight = 0;
}

// A texture of 2^a x 2^b texels with k fraction bits: U is scaled to columns x 2^k and V to
// rows x 2^(a+k) (v carries the width as an extra factor), so that in u = trunc(U) << 6 the bits
// below k + 6 are the fraction and the next a the column, and in v the b bits from a + k + 6 up the
// row. The index ((u AND UMask) OR (v AND VMask)) >> (k + 6) is then row x width + column, and
// coordinates outside 0..1 wrap. k takes every bit left: 26 - a - b, but at most 25, so that the
// shift stays below 32.
void Bind(const std::uint8_t* texels, std::uint32_t bits, std::uint32_t width, std::uint32_t height) {
    RasterState& s = gRasterState;
    const auto a = static_cast<std::uint32_t>(std::countr_zero(width));
    const auto b = static_cast<std::uint32_t>(std::countr_zero(height));
    const std::uint32_t k = std::min<std::uint32_t>(25, 26 - a - b);
    const std::uint32_t rowShift = a + k + 6; // at most 32
    s.TextureBase = texels;
    s.TexturePitch = static_cast<std::int32_t>(width);
    s.TexScaleU = static_cast<float>(std::uint64_t{1} << (a + k));
    s.TexScaleV = static_cast<float>(std::uint64_t{1} << (b + a + k));
    s.UMask = static_cast<std::uint32_t>((std::uint64_t{1} << rowShift) - 1);
    s.VMask = static_cast<std::uint32_t>(((std::uint64_t{1} << b) - 1) << rowShift);
    s.TexelShift = k + 6;
    s.RasterTexels = texels;
    s.RasterTexelBits = bits;
    s.RasterTextureWidth = static_cast<std::int32_t>(width);
    s.RasterTextureHeight = static_cast<std::int32_t>(height);
}

} // namespace

bool RasterTextureSizeFits(std::uint32_t width, std::uint32_t height) {
    return std::has_single_bit(width) && std::has_single_bit(height) &&
           std::countr_zero(width) + std::countr_zero(height) <= static_cast<int>(kRasterMaxTextureBits);
}

bool SetRasterTexture(const CImage& texture) {
    RasterState& s = gRasterState;
    const std::uint32_t bits = texture.format.bitsPerPixel;
    const std::uint32_t bytes = bits / 8;
    if ((bits != 16 && bits != 32) || texture.pixels == nullptr ||
        !RasterTextureSizeFits(texture.width, texture.height) ||
        texture.pitch != static_cast<std::int32_t>(texture.width) ||
        reinterpret_cast<std::uintptr_t>(texture.pixels) % bytes != 0) {
        ForgetTexture(s);
        return false;
    }
    Bind(texture.pixels, bits, texture.width, texture.height);
    s.Palette = nullptr;
    return true;
}

bool SetRasterTexture(const CRasterTexture8& texture) {
    RasterState& s = gRasterState;
    Bind(texture.Texels(), 8, texture.Width(), texture.Height());
    s.Palette = texture.Palette();
    return true;
}

void SetRasterPixelLayout(RasterPixelLayout layout) {
    RasterState& s = gRasterState;
    s.RedMask = RedMaskOf(layout);
    s.GreenMask = GreenMaskOf(layout);
    s.RedMaskInverted = ~s.RedMask;
    s.GreenMaskInverted = ~s.GreenMask;
    const RasterChannelWords words = ChannelWordsOf(layout);
    std::copy(std::begin(words.Masks), std::end(words.Masks), s.ChannelMasks);
    std::copy(std::begin(words.Fill), std::end(words.Fill), s.ChannelFill);
}

void SetRasterColorKey(std::uint32_t key) {
    gRasterState.ColorKey = key;
}

bool SetRasterVarFactors(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    if (red > kRasterMaxVarFactor || green > kRasterMaxVarFactor || blue > kRasterMaxVarFactor)
        return false;
    RasterState& s = gRasterState;
    s.VarFactorRed = static_cast<std::uint16_t>(red);
    s.VarFactorGreen = static_cast<std::uint16_t>(green);
    s.VarFactorBlue = static_cast<std::uint16_t>(blue);
    const auto r = static_cast<std::uint16_t>(red);
    const auto g = static_cast<std::uint16_t>(green);
    const auto b = static_cast<std::uint16_t>(blue);
    const std::uint16_t greenWords[4] = {0, g, 0, g};
    const std::uint16_t redBlueWords[4] = {b, r, b, r};
    std::copy(std::begin(greenWords), std::end(greenWords), s.VarFactorsGreen);
    std::copy(std::begin(redBlueWords), std::end(redBlueWords), s.VarFactorsRedBlue);
    return true;
}

void SetRasterFlatColor(std::uint16_t pixel) {
    gRasterState.FlatColor = pixel;
}
