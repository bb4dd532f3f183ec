// The pixel-format record of every image, the table of the formats the engine knows, and colour packing.
#pragma once

#include <cstdint>
#include <span>

#include "engine/image/Color.h"

// Kind bits of CPixelFormat::flags; more than one may be set.
enum PixelFormatFlags : std::uint32_t {
    PixelFormatRgb = 0x1,
    PixelFormatAlpha = 0x4,
    PixelFormatDepth = 0x8,
    PixelFormatFourCC = 0x20,
    PixelFormatPalette = 0x40,
    PixelFormatLuminance = 0x100,
    PixelFormatStencil = 0x200,
    PixelFormatBumpDuDv = 0x400,
    PixelFormatZ = 0x800,
};

// Row numbers of the pixel-format table. 143 to 147 do not exist.
enum class PixelFormatId : std::uint32_t {
    Unknown = 128,
    Palette1 = 129,
    Palette2 = 130,
    Palette4 = 131,
    Palette8 = 132,
    Palette16 = 133,
    R3G3B2 = 134,
    B3G3R2 = 135,
    R5G5B5 = 136,
    B5G5R5 = 137,
    R5G6B5 = 138,
    B5G6R5 = 139,
    A4R4G4B4 = 140,
    R4G4B4A4 = 141,
    A1R5G5B5 = 142,
    R8G8B8 = 148,
    B8G8R8 = 149,
    X8R8G8B8 = 150,
    X8B8G8R8 = 151,
    R8G8B8X8 = 152,
    B8G8R8X8 = 153,
    A8R8G8B8 = 154,
    A8B8G8R8 = 155,
    R8G8B8A8 = 156,
    B8G8R8A8 = 157,
    L8 = 158,
    A8L8 = 159,
    L8A8 = 160,
    D16 = 161,
    D24 = 162,
    D24X8 = 163,
    X8D24 = 164,
    D32 = 165,
    Z16 = 166,
    Z24 = 167,
    Z32 = 168,
    S8 = 169,
    S16 = 170,
    S24 = 171,
    S32 = 172,
    D15S1 = 173,
    S1D15 = 174,
    D24S8 = 175,
    S8D24 = 176,
    Dxt1 = 177,
    Dxt2 = 178,
    Dxt3 = 179,
    Dxt4 = 180,
    Dxt5 = 181,
};

// Seven words. For stencil formats the red mask holds the stencil bits, for luminance formats the blue
// mask the luminance bits, for depth formats the alpha mask the depth bits.
struct CPixelFormat {
    std::uint32_t flags = 0;
    std::uint32_t bitsPerPixel = 0;
    std::uint32_t fourCC = 0;
    std::uint32_t redMask = 0;
    std::uint32_t greenMask = 0;
    std::uint32_t blueMask = 0;
    std::uint32_t alphaMask = 0;

    CPixelFormat& Clear();
    // An id that no row has leaves the record unchanged.
    CPixelFormat& FromId(PixelFormatId id);
    // Bits per pixel first, flags second.
    CPixelFormat& Set(std::uint32_t bits, std::uint32_t kindFlags, std::uint32_t code, std::uint32_t red,
                      std::uint32_t green, std::uint32_t blue, std::uint32_t alpha);
    // The first row equal in all seven words; Unknown when none is.
    PixelFormatId GetId() const;
    bool Equals(const CPixelFormat& other) const;
    // The pixel value of this format for the colour: the colour itself for palette formats, 0 for
    // formats without RGB masks; channels are truncated to their mask and alpha is dropped.
    std::uint32_t PackColor(const CColor* colour) const;

    // Whole bytes per pixel (0 for compressed and sub-byte formats).
    std::uint32_t BytesPerPixel() const { return bitsPerPixel / 8; }
};

struct PixelFormatRow {
    PixelFormatId id;
    const char* name;
    CPixelFormat format;
};

// The 49 rows in storage order (174 before 173).
std::span<const PixelFormatRow> PixelFormatTable();

// Length of the run of set bits starting at the lowest set bit; 0 for 0.
std::uint32_t MaskBitCount(std::uint32_t mask);
// Index of the lowest set bit; 0 for 0.
std::uint32_t MaskShift(std::uint32_t mask);
