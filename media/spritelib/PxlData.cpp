/*
 * Turns a raw block of sprite or animation bytes into bounds-checked reads of its header, frame
 * table, pictures and pixels. The constructor reads the header once and settles the length, the
 * start of the frame table and its end; later lookups go from the table to a picture, for an
 * animation by way of a frame record that holds one offset per face. A failed check comes back as
 * false. The object keeps a pointer to the caller's bytes and copies none of them, so the bytes
 * must outlive it.
 */
#include "media/spritelib/PxlData.h"

CPxlData::CPxlData(const void* data) : m_bytes(static_cast<const std::uint8_t*>(data)) {
    if (!m_bytes)
        return;
    // The length comes first so that no other read can pass it.
    m_length = kPxlHeaderSize;
    std::uint32_t flags = 0, length = 0;
    Read32(0, &flags);
    Read32(4, &length);
    if (length < kPxlHeaderSize)
        return;
    m_length = length;
    m_flags = flags;
    m_frameCount = static_cast<int>(flags >> kPxlFrameCountShift);
    // The two palette bits, read together as a number, count the 512-byte blocks: the short
    // palette alone gives 1, the long one alone 2, both 3. With both, the table starts at 8 + 1536
    // = 1544.
    m_table = kPxlHeaderSize + kPxlPaletteBlock * ((flags >> 2) & 3);
    m_valid = Holds(m_table, 4ull * static_cast<unsigned>(m_frameCount));
    if (m_valid)
        m_body = m_table + 4u * static_cast<unsigned>(m_frameCount);
}

bool CPxlData::Holds(std::uint64_t offset, std::uint64_t size) const {
    // The subtraction runs after offset is known to be within the length, so it cannot wrap,
    // whereas offset + size could.
    return m_bytes && offset <= m_length && size <= m_length - offset;
}

bool CPxlData::Read8(std::uint64_t offset, std::uint8_t* out) const {
    if (!Holds(offset, 1))
        return false;
    *out = m_bytes[offset];
    return true;
}

bool CPxlData::Read16(std::uint64_t offset, std::uint16_t* out) const {
    if (!Holds(offset, 2))
        return false;
    *out = static_cast<std::uint16_t>(m_bytes[offset] | (m_bytes[offset + 1] << 8));
    return true;
}

bool CPxlData::Read32(std::uint64_t offset, std::uint32_t* out) const {
    if (!Holds(offset, 4))
        return false;
    *out = std::uint32_t{m_bytes[offset]} | (std::uint32_t{m_bytes[offset + 1]} << 8) |
           (std::uint32_t{m_bytes[offset + 2]} << 16) | (std::uint32_t{m_bytes[offset + 3]} << 24);
    return true;
}

bool CPxlData::ReadPicture(std::uint64_t offset, PxlPicture* out) const {
    if (offset < m_body)
        return false;
    std::uint16_t width = 0, height = 0, hotX = 0, hotY = 0;
    if (!Read16(offset, &width) || !Read16(offset + 2, &height) || !Read16(offset + 4, &hotX) ||
        !Read16(offset + 6, &hotY))
        return false;
    // The row table must be there; each row is checked as it is read.
    if (!Holds(offset + kPxlPictureHeaderSize, 4ull * height))
        return false;
    out->offset = static_cast<std::uint32_t>(offset);
    out->width = width;
    out->height = height;
    // Hot spots are signed: a stored 0xFFF6 is -10.
    out->hotX = static_cast<std::int16_t>(hotX);
    out->hotY = static_cast<std::int16_t>(hotY);
    return true;
}

bool CPxlData::SpritePicture(int frame, PxlPicture* out) const {
    if (!m_valid || IsAnimation() || frame < 0 || frame >= m_frameCount)
        return false;
    std::uint32_t entry = 0;
    if (!Read32(std::uint64_t{m_table} + 4ull * static_cast<unsigned>(frame), &entry))
        return false;
    // Entries are signed and count from the start of the table, not of the data: with the table at
    // 520, an entry of 40 leads to 560. An entry of 0 names the table itself, which ReadPicture
    // refuses because it lies before m_body.
    const std::int64_t at = std::int64_t{m_table} + static_cast<std::int32_t>(entry);
    return at >= 0 && ReadPicture(static_cast<std::uint64_t>(at), out);
}

bool CPxlData::FrameRecord(int frame, std::uint64_t* out) const {
    if (!m_valid || !IsAnimation() || frame < 0 || frame >= m_frameCount)
        return false;
    std::uint32_t entry = 0;
    if (!Read32(std::uint64_t{m_table} + 4ull * static_cast<unsigned>(frame), &entry))
        return false;
    const std::int64_t record = std::int64_t{m_table} + static_cast<std::int32_t>(entry);
    // The comparison with m_body also rejects negative results, so the casts to unsigned cannot
    // turn one into a huge offset.
    if (record < std::int64_t{m_body} || !Holds(static_cast<std::uint64_t>(record), 4ull * kPxlFaceCount))
        return false;
    *out = static_cast<std::uint64_t>(record);
    return true;
}

bool CPxlData::FacePicture(int frame, int face, PxlPicture* out, bool* present) const {
    *present = false;
    std::uint64_t record = 0;
    if (face < 0 || face >= kPxlFaceCount || !FrameRecord(frame, &record))
        return false;
    std::uint32_t faceEntry = 0;
    // FrameRecord has already checked the space for the six entries, so this read needs no test of
    // its own.
    Read32(record + 4ull * static_cast<unsigned>(face), &faceEntry);
    // A zero entry is a success without a picture: *out stays as the caller left it.
    if (faceEntry == 0)
        return true;
    // Face offsets count from the frame's record, unlike the frame entries, which count from the
    // table.
    const std::int64_t at = static_cast<std::int64_t>(record) + static_cast<std::int32_t>(faceEntry);
    if (at < 0 || !ReadPicture(static_cast<std::uint64_t>(at), out))
        return false;
    *present = true;
    return true;
}

bool CPxlData::PixelValues(std::uint32_t pixelOffset, std::uint64_t count, std::uint16_t* out) const {
    // One check covers the whole span, so the loops below can index the bytes directly.
    if (!Holds(pixelOffset, count * static_cast<unsigned>(BytesPerPixel())))
        return false;
    const std::uint8_t* p = m_bytes + pixelOffset;
    if (IsDirect()) {
        for (std::uint64_t i = 0; i < count; ++i)
            out[i] = static_cast<std::uint16_t>(p[2 * i] | (p[2 * i + 1] << 8));
        return true;
    }
    std::uint32_t base = 0, stride = 0;
    if (!PaletteLayout(&base, &stride) || !Holds(base, std::uint64_t{stride} * kPxlPaletteEntries))
        return false;
    const std::uint8_t* palette = m_bytes + base;
    for (std::uint64_t i = 0; i < count; ++i) {
        // In a long palette that stands alone, index 3 reads its pixel from offset 8 + 4 * 3 = 20.
        const std::uint8_t* entry = palette + std::size_t{stride} * p[i];
        out[i] = static_cast<std::uint16_t>(entry[0] | (entry[1] << 8));
    }
    return true;
}

bool CPxlData::PixelValue(std::uint32_t pixelOffset, std::uint16_t* out) const {
    if (IsDirect())
        return Read16(pixelOffset, out);
    std::uint8_t index = 0;
    if (!Read8(pixelOffset, &index))
        return false;
    std::uint32_t base = 0, stride = 0;
    return PaletteLayout(&base, &stride) && Read16(base + stride * index, out);
}

bool CPxlData::PaletteLayout(std::uint32_t* base, std::uint32_t* stride) const {
    // Entries of 2 or 4 bytes, whose first two are the pixel; the long palette follows the short one
    // when both are present. The header check made sure the palette blocks lie before the frame
    // table, inside the data.
    if (m_flags & kPxlLongPalette) {
        *base = kPxlHeaderSize + ((m_flags & kPxlShortPalette) ? kPxlShortPaletteSize : 0);
        *stride = 4;
        return true;
    }
    if (m_flags & kPxlShortPalette) {
        *base = kPxlHeaderSize;
        *stride = 2;
        return true;
    }
    return false;
}
