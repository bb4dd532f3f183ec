// Reading our sprite and animation data (docs/sprite-format.md) with every offset and size checked.
//
// The data is what the binding's loaders leave in the caller's buffer: the file from its offset 8,
// starting with the flags word and the data length. Every read is bounded by that length, which the
// loaders have checked against the bytes they read.
#pragma once

#include <cstddef>
#include <cstdint>

// Flags word bits.
constexpr std::uint32_t kPxlShortPalette = 1u << 2; // 512 bytes: 256 colours, 16-bit 5-5-5
constexpr std::uint32_t kPxlLongPalette = 1u << 3;  // 1024 bytes: 256 colours, blue, green, red, 0
constexpr std::uint32_t kPxlAnimation = 1u << 4;    // frames lead to six face pictures
constexpr std::uint32_t kPxlDirect = 1u << 7;       // 16-bit pixels instead of palette indices
constexpr int kPxlFrameCountShift = 16;

constexpr std::uint32_t kPxlHeaderSize = 8;
constexpr std::uint32_t kPxlPaletteBlock = 512; // the unit of the palette blocks after the header
constexpr std::uint32_t kPxlShortPaletteSize = 512;
constexpr std::uint32_t kPxlLongPaletteSize = 1024;
constexpr std::uint32_t kPxlPaletteEntries = 256;
constexpr int kPxlFaceCount = 6;
// Width, height, hot spot x and y.
constexpr std::uint32_t kPxlPictureHeaderSize = 8;

// The placement and size of one frame or face picture.
struct PxlPicture {
    std::uint32_t offset = 0; // from the start of the data
    int width = 0;
    int height = 0;
    int hotX = 0;
    int hotY = 0;
};

// One opaque run of a picture row: `count` pixels from column `column`, stored from `pixels`.
struct PxlRun {
    int column = 0;
    int count = 0;
    std::uint32_t pixels = 0; // offset from the start of the data
};

class CPxlData {
public:
    // An invalid view when data is null or the header does not fit the stated length.
    explicit CPxlData(const void* data);

    bool Valid() const { return m_valid; }
    std::uint32_t Flags() const { return m_flags; }
    std::uint32_t Length() const { return m_length; }
    int FrameCount() const { return m_frameCount; }
    bool IsAnimation() const { return (m_flags & kPxlAnimation) != 0; }
    bool IsDirect() const { return (m_flags & kPxlDirect) != 0; }
    int BytesPerPixel() const { return IsDirect() ? 2 : 1; }
    // Offset of the frame table: after the header and the palette blocks.
    std::uint32_t FrameTable() const { return m_table; }
    // The end of the frame table: frame records, pictures, rows and pixels lie from here on, so that
    // nothing written through them (a new offset, a conversion) can change the header, the palettes
    // or the table.
    std::uint32_t Body() const { return m_body; }

    bool Read8(std::uint64_t offset, std::uint8_t* out) const;
    bool Read16(std::uint64_t offset, std::uint16_t* out) const;
    bool Read32(std::uint64_t offset, std::uint32_t* out) const;
    // Whether `size` bytes from `offset` lie inside the data.
    bool Holds(std::uint64_t offset, std::uint64_t size) const;

    // The picture of a sprite frame; false for animation data or a bad frame or offset.
    bool SpritePicture(int frame, PxlPicture* out) const;
    // The picture of one face of an animation frame; *present is false when the frame does not touch
    // the face. False for sprite data or a bad frame, face or offset.
    bool FacePicture(int frame, int face, PxlPicture* out, bool* present) const;
    // Offset of an animation frame's record of six face offsets; false for a bad frame or offset.
    bool FrameRecord(int frame, std::uint64_t* out) const;
    // Offset of a picture's pixel value for a palette index or a direct pixel, as drawn: after the
    // loaders' conversions both are 16-bit display pixels. False when the data has no palette for
    // its indices.
    bool PixelValue(std::uint32_t pixelOffset, std::uint16_t* out) const;
    // The values of `count` consecutive pixels from pixelOffset, as PixelValue gives each. False,
    // with nothing written, when any of them lies outside the data or the data has no palette for
    // its indices.
    bool PixelValues(std::uint32_t pixelOffset, std::uint64_t count, std::uint16_t* out) const;

    // Calls visit(const PxlRun&) for each opaque run of one row, left to right. False when the row
    // breaks the layout (runs past the width, pixels past the data); the runs before it were visited.
    // visitLayout(first, last) receives the byte ranges of the row's run count and run headers.
    template <class Visit, class VisitLayout>
    bool ForEachRun(const PxlPicture& picture, int row, Visit&& visit, VisitLayout&& visitLayout) const;
    template <class Visit>
    bool ForEachRun(const PxlPicture& picture, int row, Visit&& visit) const {
        return ForEachRun(picture, row, visit, [](std::uint64_t, std::uint64_t) {});
    }

private:
    // Where the palette that indices read lies and the size of its entries; false without one.
    bool PaletteLayout(std::uint32_t* base, std::uint32_t* stride) const;
    bool ReadPicture(std::uint64_t offset, PxlPicture* out) const;

    const std::uint8_t* m_bytes = nullptr;
    bool m_valid = false;
    std::uint32_t m_flags = 0;
    std::uint32_t m_length = 0;
    int m_frameCount = 0;
    std::uint32_t m_table = 0;
    std::uint32_t m_body = 0;
};

template <class Visit, class VisitLayout>
bool CPxlData::ForEachRun(const PxlPicture& picture, int row, Visit&& visit,
                          VisitLayout&& visitLayout) const {
    if (row < 0 || row >= picture.height)
        return false;
    std::uint32_t rowOffset = 0;
    if (!Read32(std::uint64_t{picture.offset} + kPxlPictureHeaderSize + 4ull * static_cast<unsigned>(row),
                &rowOffset))
        return false;
    std::uint64_t pos = std::uint64_t{picture.offset} + rowOffset;
    std::uint16_t runs = 0;
    if (!Read16(pos, &runs))
        return false;
    visitLayout(pos, pos + 2);
    pos += 2;
    int column = 0;
    for (int i = 0; i < runs; ++i) {
        std::uint16_t skip = 0, count = 0;
        if (!Read16(pos, &skip) || !Read16(pos + 2, &count))
            return false;
        visitLayout(pos, pos + 4);
        pos += 4;
        column += skip;
        if (column + count > picture.width)
            return false;
        const std::uint64_t bytes = std::uint64_t{count} * static_cast<unsigned>(BytesPerPixel());
        if (!Holds(pos, bytes))
            return false;
        if (count > 0)
            visit(PxlRun{column, count, static_cast<std::uint32_t>(pos)});
        pos += bytes;
        column += count;
    }
    return true;
}
