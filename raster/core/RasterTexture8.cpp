/*
 * Creates 8-bit textures as one zeroed block for colour table and texels, and derives the table's
 * shade rows from row 0. Row 0 must be filled before the build, which has to be repeated when it
 * changes.
 */
#include "raster/core/RasterTexture8.h"

#include "raster/core/SpanPixelOps.h"

std::unique_ptr<CRasterTexture8> CRasterTexture8::Create(std::uint32_t width, std::uint32_t height) {
    if (!RasterTextureSizeFits(width, height))
        return nullptr;
    return std::unique_ptr<CRasterTexture8>(new CRasterTexture8(width, height));
}

// Adding 1 before halving rounds up, so the single texel byte of a 1 x 1 texture still gets a
// word.
CRasterTexture8::CRasterTexture8(std::uint32_t width, std::uint32_t height)
    : m_width(width), m_height(height),
      m_storage(new std::uint16_t[(kTableBytes + static_cast<std::size_t>(width) * height + 1) / 2]()) {}

void CRasterTexture8::BuildShadeRows(RasterPixelLayout layout) {
    // The colour table holds 16-bit pixels: there is nothing to shade for 24/32-bit layouts.
    if (layout == RasterPixelLayout::Rgb888)
        return;
    PixelFields16 fields;
    fields.Red = RedMaskOf(layout);
    fields.Green = GreenMaskOf(layout);
    std::uint16_t(*table)[kTableEntries] = Palette();
    for (std::uint32_t k = 0; k < kShadeLevels; ++k) {
        for (std::size_t e = 0; e < kTableEntries; ++e)
            table[kShadeTableFirstRow + k][e] = static_cast<std::uint16_t>(Shade16(table[0][e], k, fields));
    }
}
