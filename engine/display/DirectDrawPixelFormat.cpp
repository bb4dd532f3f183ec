/*
 * Translates between DDPIXELFORMAT, whose fields are shared by several kinds of pixel, and
 * CPixelFormat, which has one set of four masks for all of them. Both directions agree on how the
 * masks are reused: depth sits in the alpha mask, stencil in the red one and luminance in the blue
 * one. A change to that mapping must be made in both functions.
 */
#include "engine/display/DirectDrawPixelFormat.h"

#include <cstring>

namespace {

constexpr DWORD kAnyPaletteIndexed = DDPF_PALETTEINDEXED1 | DDPF_PALETTEINDEXED2 | DDPF_PALETTEINDEXED4 |
                                     DDPF_PALETTEINDEXEDTO8 | DDPF_PALETTEINDEXED8;

// Only depths of 1, 2, 4 and 8 bits have a flag. Any other gives 0, and the description is then
// marked as plain RGB.
DWORD PaletteFlagFor(std::uint32_t bitsPerPixel) {
    switch (bitsPerPixel) {
    case 1:
        return DDPF_PALETTEINDEXED1;
    case 2:
        return DDPF_PALETTEINDEXED2;
    case 4:
        return DDPF_PALETTEINDEXED4;
    case 8:
        return DDPF_PALETTEINDEXED8;
    default:
        return 0;
    }
}

} // namespace

// Each kind writes its fields in turn; a later kind overwrites what an earlier one wrote.
DDPIXELFORMAT PixelFormatToDDPF(const CPixelFormat& format) {
    DDPIXELFORMAT ddpf;
    std::memset(&ddpf, 0, sizeof(ddpf));
    ddpf.dwSize = sizeof(DDPIXELFORMAT);
    if (format.flags & PixelFormatFourCC) {
        ddpf.dwFourCC = format.fourCC;
        ddpf.dwFlags |= DDPF_FOURCC;
    }
    if (format.flags & PixelFormatRgb) {
        ddpf.dwRGBBitCount = format.bitsPerPixel;
        ddpf.dwRBitMask = format.redMask;
        ddpf.dwGBitMask = format.greenMask;
        ddpf.dwBBitMask = format.blueMask;
        ddpf.dwFlags |= DDPF_RGB;
    }
    if (format.flags & PixelFormatLuminance) {
        ddpf.dwLuminanceBitCount = format.bitsPerPixel;
        ddpf.dwLuminanceBitMask = format.blueMask;
        ddpf.dwFlags |= DDPF_LUMINANCE;
    }
    if (format.flags & PixelFormatAlpha) {
        ddpf.dwRGBAlphaBitMask = format.alphaMask;
        ddpf.dwFlags |= DDPF_ALPHAPIXELS;
    }
    if (format.flags & PixelFormatDepth) {
        // The depth is counted from the mask rather than taken from bitsPerPixel, which may cover
        // stencil bits too. The Z-buffer depth shares its storage with the RGB bit count, so it
        // replaces a count written above.
        ddpf.dwZBufferBitDepth = MaskBitCount(format.alphaMask);
        ddpf.dwZBitMask = format.alphaMask;
        ddpf.dwFlags |= DDPF_ZBUFFER;
    }
    if (format.flags & PixelFormatStencil) {
        ddpf.dwStencilBitDepth = MaskBitCount(format.redMask);
        ddpf.dwStencilBitMask = format.redMask;
        ddpf.dwFlags |= DDPF_STENCILBUFFER;
    }
    if (format.flags & PixelFormatPalette) {
        ddpf.dwRGBBitCount = format.bitsPerPixel;
        // DirectDraw describes palette formats as RGB plus an index flag: 8 bits per pixel gives a
        // count of 8 with DDPF_RGB and DDPF_PALETTEINDEXED8.
        ddpf.dwFlags |= DDPF_RGB | PaletteFlagFor(format.bitsPerPixel);
    }
    return ddpf;
}

CPixelFormat DDPFToPixelFormat(const DDPIXELFORMAT& ddpf) {
    std::uint32_t flags = 0;
    std::uint32_t fourCC = 0;
    std::uint32_t red = 0;
    std::uint32_t green = 0;
    std::uint32_t blue = 0;
    std::uint32_t alpha = 0;
    // The bit count is a union member in DDPIXELFORMAT, so this one read also yields the luminance
    // or Z-buffer depth when the description is of that kind.
    const std::uint32_t bits = ddpf.dwRGBBitCount;
    CPixelFormat format;
    if (ddpf.dwFlags & DDPF_FOURCC) {
        fourCC = ddpf.dwFourCC;
        flags = PixelFormatFourCC;
    }
    // A palette format carries no masks, whatever else the description says.
    if (ddpf.dwFlags & kAnyPaletteIndexed) {
        flags |= PixelFormatPalette;
        format.Set(bits, flags, fourCC, 0, 0, 0, 0);
        return format;
    }
    if (ddpf.dwFlags & DDPF_RGB) {
        red = ddpf.dwRBitMask;
        green = ddpf.dwGBitMask;
        blue = ddpf.dwBBitMask;
        flags |= PixelFormatRgb;
    }
    if (ddpf.dwFlags & DDPF_LUMINANCE) {
        // PixelFormatToDDPF reads the luminance mask from blue, so it has to be stored there.
        blue = ddpf.dwLuminanceBitMask;
        flags |= PixelFormatLuminance;
    }
    if (ddpf.dwFlags & DDPF_BUMPDUDV)
        flags |= PixelFormatBumpDuDv;
    if (ddpf.dwFlags & DDPF_BUMPLUMINANCE)
        flags |= PixelFormatBumpDuDv | PixelFormatLuminance;
    if (ddpf.dwFlags & (DDPF_ALPHAPIXELS | DDPF_ALPHA)) {
        alpha = ddpf.dwRGBAlphaBitMask;
        flags |= PixelFormatAlpha;
    }
    // The stencil and depth steps follow the colour and alpha ones, so their masks replace
    // whatever red and alpha held.
    if (ddpf.dwFlags & DDPF_STENCILBUFFER) {
        red = ddpf.dwStencilBitMask;
        flags |= PixelFormatStencil;
    }
    if (ddpf.dwFlags & DDPF_ZBUFFER) {
        alpha = ddpf.dwZBitMask;
        flags |= PixelFormatDepth;
    }
    if (ddpf.dwFlags & DDPF_ZPIXELS) {
        // No mask is read for this kind, so one is built from the bit count: 16 gives (1 << 16) -
        // 1 = 0xFFFF. The remainder keeps the shift below 32, as a shift by the full width of the
        // type is undefined.
        alpha = (1u << (bits % 32)) - 1u;
        flags |= PixelFormatDepth;
    }
    format.Set(bits, flags, fourCC, red, green, blue, alpha);
    return format;
}
