// Software drawing into any image: rectangle fills and clipped lines. CImage::FillRect, CImage::Fill and
// CImage::DrawLine (Image.h) pack the colour and choose the member by pixel size.
#pragma once

#include <cstdint>

#include "engine/image/Image.h"
#include "engine/image/ImageRect.h"

// The 32-bit row loop of CImage::FillRect: stores the packed value over the rectangle clipped to the
// image. Does not lock.
void FillRect32(CImage& image, const CImageRect& rect, std::uint32_t value);

// Outcode clipping of a segment to an inclusive rectangle; crossings are rounded by adding 0.5. True
// with the end points moved onto the rectangle when some part of the segment lies in it.
bool ClipLine(const CImageRect& rect, std::int32_t& x0, std::int32_t& y0, std::int32_t& x1, std::int32_t& y1);

// The line family, one member per pixel size, on a locked image; `value` is already packed. Each clips
// to `clip` and to the image and draws nothing when nothing is left.
void DrawLine8(CImage& image, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
               const CImageRect& clip, std::uint32_t value);
void DrawLine16(CImage& image, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                const CImageRect& clip, std::uint32_t value);
void DrawLine24(CImage& image, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                const CImageRect& clip, std::uint32_t value);
void DrawLine32(CImage& image, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                const CImageRect& clip, std::uint32_t value);
