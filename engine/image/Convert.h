// Pixel-format conversion between images, the depth-buffer conversion and the colour-keyed copy of
// 16-bit pictures.
//
// The converters cover the common top-left area of the two images (the smaller width and height);
// nothing outside it changes. Per colour channel the source bits are aligned on their most significant
// bit and the surplus low bits dropped (5-bit 0x1F becomes 8-bit 0xF8).
#pragma once

#include <cstdint>

#include "engine/image/Color.h"
#include "engine/image/Image.h"
#include "engine/image/ImageRect.h"

// Right by n when n > 0, left by -n when n < 0; a shift of 32 or more gives 0.
std::uint32_t ShiftSigned(std::uint32_t value, int n);

// The 24-to-16-bit conversion uses 256-bit vectors where the processor has them; tests turn them off
// to check the 128-bit routines on the same machine.
void AllowWideVectorConversion(bool allowed);

// ConvertImageKeyed without a key. Locks both images on demand.
void ConvertImage(CImage& dst, CImage& src);
// Locks dst for writing and src for reading (each only when it has no lock bit), converts, unlocks dst
// first. With useKey, a source pixel whose raw value equals key becomes 0. A pair of formats no
// converter handles leaves dst unchanged.
void ConvertImageKeyed(CImage& dst, CImage& src, bool useKey, std::uint32_t key);
// The dispatcher, on images the caller has locked: equal formats are copied as memory, RGB pairs and
// palettised sources (with `palette`, whose row 0 holds the entries) go to a converter of the family
// below, depth pairs to ConvertDepth. True when something was converted.
bool ConvertPixels(CImage& dst, const CImage& src, const CImage* palette, bool useKey, std::uint32_t key);
// Fixed-point (z) and floating-point depth buffers.
void ConvertDepth(CImage& dst, const CImage& src);
// Copies the 16-bit source pixels that differ from `key` (packed in the source's format) from srcRect
// to dstRect, both clipped to their images, the copy bounded by the smaller of the two. Both images
// must be 16-bit and of one format, else nothing is drawn.
void BlitTransparent(CImage& dst, const CImageRect& dstRect, CImage& src, const CImageRect& srcRect,
                     CColor key);

// The RGB family, one member per pair of pixel sizes. Each does nothing when an image's pixel size is
// not its own.
void ConvertRgb8To16(CImage& dst, const CImage& src, bool useKey, std::uint32_t key);
void ConvertRgb8To24(CImage& dst, const CImage& src, bool useKey, std::uint32_t key);
void ConvertRgb8To32(CImage& dst, const CImage& src, bool useKey, std::uint32_t key);
void ConvertRgb16To8(CImage& dst, const CImage& src, bool useKey, std::uint32_t key);
void ConvertRgb16To16(CImage& dst, const CImage& src, bool useKey, std::uint32_t key);
void ConvertRgb16To24(CImage& dst, const CImage& src, bool useKey, std::uint32_t key);
void ConvertRgb16To32(CImage& dst, const CImage& src, bool useKey, std::uint32_t key);
void ConvertRgb24To8(CImage& dst, const CImage& src, bool useKey, std::uint32_t key);
void ConvertRgb24To16(CImage& dst, const CImage& src, bool useKey, std::uint32_t key);
void ConvertRgb24To24(CImage& dst, const CImage& src, bool useKey, std::uint32_t key);
void ConvertRgb24To32(CImage& dst, const CImage& src, bool useKey, std::uint32_t key);
void ConvertRgb32To8(CImage& dst, const CImage& src, bool useKey, std::uint32_t key);
void ConvertRgb32To16(CImage& dst, const CImage& src, bool useKey, std::uint32_t key);
void ConvertRgb32To24(CImage& dst, const CImage& src, bool useKey, std::uint32_t key);
void ConvertRgb32To32(CImage& dst, const CImage& src, bool useKey, std::uint32_t key);

// The palette family: 8-bit indices through a palette of 16, 24 or 32 bits. An index past the
// palette's width reads the entry 0.
void ConvertPal16To16(CImage& dst, const CImage& src, const CImage& palette, bool useKey, std::uint32_t key);
void ConvertPal16To24(CImage& dst, const CImage& src, const CImage& palette, bool useKey, std::uint32_t key);
void ConvertPal16To32(CImage& dst, const CImage& src, const CImage& palette, bool useKey, std::uint32_t key);
void ConvertPal24To8(CImage& dst, const CImage& src, const CImage& palette, bool useKey, std::uint32_t key);
void ConvertPal24To16(CImage& dst, const CImage& src, const CImage& palette, bool useKey, std::uint32_t key);
void ConvertPal24To24(CImage& dst, const CImage& src, const CImage& palette, bool useKey, std::uint32_t key);
void ConvertPal24To32(CImage& dst, const CImage& src, const CImage& palette, bool useKey, std::uint32_t key);
void ConvertPal32To8(CImage& dst, const CImage& src, const CImage& palette, bool useKey, std::uint32_t key);
void ConvertPal32To16(CImage& dst, const CImage& src, const CImage& palette, bool useKey, std::uint32_t key);
void ConvertPal32To24(CImage& dst, const CImage& src, const CImage& palette, bool useKey, std::uint32_t key);
void ConvertPal32To32(CImage& dst, const CImage& src, const CImage& palette, bool useKey, std::uint32_t key);
