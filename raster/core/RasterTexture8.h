// A texture of 8-bit texels with its colour table: one allocation holding the 35 rows of 256
// screen pixels directly below the texels, where every family of 8-bit spans finds it (the
// portable spans through Palette, which is the texels' address minus 0x4600 bytes).
//
// Row 0 is the colour of each index, rows 3 + k (k = 0..31) the colour at shade level k; rows 1
// and 2 are never read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "raster/core/RasterSetters.h"

class CRasterTexture8 {
public:
    static constexpr std::size_t kTableRows = 35;
    static constexpr std::size_t kTableEntries = 256;
    static constexpr std::size_t kTableBytes = kTableRows * kTableEntries * 2; // 0x4600

    // A texture of width x height texels, both powers of two, at most 2^21 texels in all; texels
    // and table start at 0. Null for any other size.
    static std::unique_ptr<CRasterTexture8> Create(std::uint32_t width, std::uint32_t height);

    CRasterTexture8(const CRasterTexture8&) = delete;
    CRasterTexture8& operator=(const CRasterTexture8&) = delete;

    std::uint32_t Width() const { return m_width; }
    std::uint32_t Height() const { return m_height; }

    // Row r, column c is texel r x width + c.
    std::uint8_t* Texels() { return reinterpret_cast<std::uint8_t*>(m_storage.get()) + kTableBytes; }
    const std::uint8_t* Texels() const {
        return reinterpret_cast<const std::uint8_t*>(m_storage.get()) + kTableBytes;
    }

    // The colour table: Palette()[row][index].
    std::uint16_t (*Palette())[kTableEntries] {
        return reinterpret_cast<std::uint16_t(*)[kTableEntries]>(m_storage.get());
    }
    const std::uint16_t (*Palette() const)[kTableEntries] {
        return reinterpret_cast<const std::uint16_t(*)[kTableEntries]>(m_storage.get());
    }

    // Fills rows 3 + k from row 0 as the 16-bit spans shade a texel: every field of the layout
    // becomes floor(c x k / 32), bits outside the fields 0. Rgb888 leaves the table as it is.
    void BuildShadeRows(RasterPixelLayout layout);

private:
    CRasterTexture8(std::uint32_t width, std::uint32_t height);

    std::uint32_t m_width;
    std::uint32_t m_height;
    std::unique_ptr<std::uint16_t[]> m_storage; // the table, then the texels
};
