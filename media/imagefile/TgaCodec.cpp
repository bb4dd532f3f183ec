/*
 * Reads TGA pictures into the owner's buffers and writes them uncompressed. ReadHeader checks the
 * 18-byte header, works out row size and orientation, and leaves the file at the colour map;
 * Decode carries on from that position, so nothing may move it in between. Rows go straight into
 * the owner's buffer, with run-length packets unpacked pixel by pixel. Encode does not depend on
 * ReadHeader: it takes size, depth and palette from the owner.
 */
#include "media/imagefile/TgaCodec.h"

#include <algorithm>
#include <vector>

#include "media/imagefile/ImageFile.h"
#include "media/imagefile/TgaImageFile.h"

namespace {

// TGA numbers are stored low byte first: 0x40, 0x01 gives 320. Joining bytes by hand works on any
// host byte order.
std::uint16_t Word(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

// Keeps the low 16 bits, so callers must check the range first.
void PutWord(std::uint8_t* bytes, std::uint32_t value) {
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

// Expects packed three-byte pixels without padding. Swapping is its own inverse, so reading and
// writing share it.
void SwapRedBlue(std::uint8_t* row, std::uint64_t pixelCount) {
    for (std::uint64_t x = 0; x < pixelCount; ++x, row += 3) {
        std::uint8_t first = row[0];
        row[0] = row[2];
        row[2] = first;
    }
}

} // namespace

CTgaCodec::CTgaCodec(CImageFile* owner) : CImageCodec(owner) {}

bool CTgaCodec::Probe() {
    std::int64_t here = Position();
    std::uint8_t header[kHeaderSize] = {};
    bool read = ReadBytes(header, sizeof header);
    // The position is restored before the result is looked at, so a file that is too short is also
    // left where it was.
    Seek(here, false);
    if (!read)
        return false;
    int depth = header[16];
    // The header has no signature at its start, so type and depth are checked together to tell TGA
    // from other data.
    switch (header[2]) {
    case kColourMapped:
        return depth == 8 && header[1] == 1;
    case kTrueColour:
        return true;
    case kGrey:
        return depth == 8;
    default:
        return false;
    }
}

bool CTgaCodec::ReadHeader(std::int64_t) {
    if (!HasFile())
        return false;
    std::uint8_t header[kHeaderSize] = {};
    if (!ReadBytes(header, sizeof header)) {
        Fail(kTgaErrorHeader);
        return false;
    }
    int idLength = header[0];
    int colourMapType = header[1];
    int type = header[2];
    std::uint16_t firstIndex = Word(header + 3);
    std::uint16_t mapLength = Word(header + 5);
    // 15-bit pixels take two bytes; without the rounding 15 / 8 would give one byte a pixel.
    int depth = header[16] == 15 ? 16 : header[16];

    m_width = Word(header + 12);
    m_height = Word(header + 14);
    // Assigned afresh here, so a flip request for decoding has to come after the header is read.
    m_flip = (header[17] & kTopFirst) == 0;
    m_bytesPerPixel = depth / 8;
    m_greyType = false;
    m_grey = false;
    // Types 9, 10 and 11 become 1, 2 and 3. The packet counters start at zero because FetchPixel
    // keeps them between calls.
    if (type > kRunLength) {
        m_runLength = true;
        m_repeatCount = 0;
        m_rawCount = 0;
        type -= kRunLength;
    } else {
        m_runLength = false;
    }
    switch (type) {
    case kColourMapped:
        if (m_bytesPerPixel != 1 || colourMapType != 1) {
            Fail(kTgaErrorParameter);
            return false;
        }
        m_bitsPerPixel = 8;
        break;
    case kTrueColour:
        if (m_bytesPerPixel < 2 || m_bytesPerPixel > 4) {
            Fail(kTgaErrorHeader);
            return false;
        }
        m_bitsPerPixel = static_cast<std::uint8_t>(m_bytesPerPixel * 8);
        break;
    case kGrey:
        m_greyType = true;
        if (m_bytesPerPixel != 1) {
            Fail(kTgaErrorParameter);
            return false;
        }
        m_grey = true;
        m_bitsPerPixel = 8;
        break;
    default:
        Fail(kTgaErrorParameter);
        return false;
    }
    // Skips the identification field, so that the next byte is the start of the colour map.
    for (int i = 0; i < idLength; ++i)
        ReadByte();
    if (mapLength == 0) {
        if (colourMapType != 0) {
            Fail(kTgaErrorParameter);
            return false;
        }
    } else if (mapLength > kMaxColourMapEntries || firstIndex != 0) {
        // Decode fills the palette from entry 0 and has room for 256 entries, so longer maps and
        // maps with an offset are refused.
        Fail(kTgaErrorPalette);
        return false;
    }
    m_colourMapLength = mapLength;
    // The caller sizes its buffers from the header.
    if (!CImageFile::FitsMemory(m_width, m_height, m_bitsPerPixel)) {
        Fail(kTgaErrorHeader);
        return false;
    }
    m_rowBytes = CImageFile::RowBytes(m_width, m_bitsPerPixel);
    return true;
}

// Expects a file row from 0 to height - 1. In a flipped picture of 32 rows, file row 0 goes to
// memory row 31. The offset is computed in 64 bits so that large pictures do not overflow it.
std::uint8_t* CTgaCodec::MemoryRow(std::int64_t fileRow) const {
    std::int64_t row = m_flip ? m_height - 1 - fileRow : fileRow;
    std::uint64_t stride = m_rowBytes + static_cast<std::uint64_t>(m_rowPadding);
    return m_pixels + static_cast<std::uint64_t>(row) * stride;
}

// Counts hold the pixels still due after the one just returned. Packet byte 0x82 reads one value
// and returns it three times: now and twice from m_repeatCount. 0x02 reads three values: one now
// and two while m_rawCount falls from 2 to 0.
void CTgaCodec::FetchPixel(std::uint8_t* out) {
    if (m_repeatCount > 0) {
        --m_repeatCount;
    } else if (--m_rawCount >= 0) {
        ReadBytes(m_value, static_cast<std::size_t>(m_bytesPerPixel));
    } else {
        int packet = ReadByte();
        if (packet & kRepeatPacket) {
            m_repeatCount = static_cast<std::int16_t>(packet & kPacketCount);
            // With the raw count at 0, the decrement after the last repeat gives -1, which leads
            // to the next packet.
            m_rawCount = 0;
        } else {
            m_rawCount = static_cast<std::int16_t>(packet & kPacketCount);
        }
        ReadBytes(m_value, static_cast<std::size_t>(m_bytesPerPixel));
    }
    for (int i = 0; i < m_bytesPerPixel; ++i)
        out[i] = m_value[i];
}

bool CTgaCodec::Decode() {
    m_pixels = m_owner->pixels;
    m_rowPadding = m_owner->rowPadding;
    // A row size of 0 means there is no header to decode from.
    if (!m_pixels || m_rowPadding < 0 || m_rowBytes == 0)
        return false;
    if (m_colourMapLength >= 1 && m_colourMapLength <= kMaxColourMapEntries) {
        std::uint8_t map[kMaxColourMapEntries * kColourMapEntryBytes] = {};
        // The map is read even if the owner has no palette, because the pixel rows lie behind it.
        ReadBytes(map, static_cast<std::size_t>(m_colourMapLength) * kColourMapEntryBytes);
        // Only palette images have a palette buffer of 256 entries.
        std::uint8_t* palette = m_owner->palette;
        if (palette && m_bitsPerPixel <= 8) {
            // Three-byte file entries are spread over four-byte palette entries; the fourth byte
            // is not touched.
            for (int i = 0; i < m_colourMapLength; ++i)
                for (int c = 0; c < kColourMapEntryBytes; ++c)
                    palette[i * 4 + c] = map[i * kColourMapEntryBytes + c];
        }
    }
    if (m_runLength && m_bytesPerPixel == 4) {
        Fail(kTgaErrorColour);
        return false;
    }
    if (m_bytesPerPixel < 1 || m_bytesPerPixel > 4) {
        Fail(kTgaErrorColour);
        return false;
    }
    for (std::int64_t y = 0; y < m_height; ++y) {
        std::uint8_t* row = MemoryRow(y);
        if (!m_runLength) {
            // Short rows are not detected: what is missing stays as it was.
            ReadBytes(row, m_rowBytes);
            // The file stores blue first, so rows are swapped unless the caller asked for that
            // order.
            if (m_bytesPerPixel == 3 && !m_rgbOrder)
                SwapRedBlue(row, static_cast<std::uint64_t>(m_width));
            continue;
        }
        // Run-length pixels stay as stored; packets carry on across row ends.
        for (std::int64_t x = 0; x < m_width; ++x)
            FetchPixel(row + x * m_bytesPerPixel);
    }
    return true;
}

bool CTgaCodec::Encode() {
    const CImageFile* owner = m_owner;
    if (!HasFile() || !owner || !owner->pixels)
        return false;
    int bits = owner->bitsPerPixel;
    if (bits == 0 || bits > 32) {
        Fail(kTgaErrorEncoding);
        return false;
    }
    // The header holds 16-bit sizes.
    if (owner->width <= 0 || owner->height <= 0 || owner->width > 0xFFFF || owner->height > 0xFFFF ||
        owner->rowPadding < 0) {
        Fail(kTgaErrorEncoding);
        return false;
    }
    bool hasPalette = owner->palette && bits <= 8;
    // An 8-bit picture has 1 << 8 = 256 entries.
    int entries = hasPalette ? 1 << bits : 0;
    std::uint8_t header[kHeaderSize] = {};
    header[1] = hasPalette ? 1 : 0;
    header[2] = static_cast<std::uint8_t>(owner->grey ? kGrey : hasPalette ? kColourMapped : kTrueColour);
    PutWord(header + 5, static_cast<std::uint32_t>(entries));
    // Bits per colour map entry, matching the three bytes written for each one below.
    header[7] = 24;
    PutWord(header + 12, static_cast<std::uint32_t>(owner->width));
    PutWord(header + 14, static_cast<std::uint32_t>(owner->height));
    header[16] = static_cast<std::uint8_t>(owner->grey ? 8 : bits);
    // The descriptor byte is left at 0, which says that the bottom row comes first; the row loop
    // below has to keep to that.
    if (!WriteBytes(header, sizeof header)) {
        Fail(kTgaErrorWriteHeader);
        return false;
    }
    if (hasPalette) {
        // Drops the fourth byte of each palette entry: 256 entries take 768 bytes.
        std::vector<std::uint8_t> map(static_cast<std::size_t>(entries) * kColourMapEntryBytes);
        for (int i = 0; i < entries; ++i)
            for (int c = 0; c < kColourMapEntryBytes; ++c)
                map[static_cast<std::size_t>(i) * kColourMapEntryBytes + c] = owner->palette[i * 4 + c];
        if (!WriteBytes(map.data(), map.size())) {
            Fail(kTgaErrorWriteHeader);
            return false;
        }
    }
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        Fail(kTgaErrorColour);
        return false;
    }
    std::uint64_t rowBytes = CImageFile::RowBytes(owner->width, bits);
    std::uint64_t stride = rowBytes + static_cast<std::uint64_t>(owner->rowPadding);
    // A red-green-blue row is turned into the file's blue-green-red in a copy: the picture stays.
    std::vector<std::uint8_t> swapped(bits == 24 && !m_rgbOrder ? rowBytes : 0);
    for (std::int64_t n = 0; n < owner->height; ++n) {
        // Flipped memory already starts with the bottom row and is written in order. Otherwise
        // writing starts at the end: with 32 rows, n = 0 takes row 31.
        std::int64_t row = m_flip ? n : owner->height - 1 - n;
        const std::uint8_t* source = owner->pixels + static_cast<std::uint64_t>(row) * stride;
        // An empty copy buffer means that no swap is needed and the row is written straight from
        // the picture.
        if (!swapped.empty()) {
            std::copy(source, source + rowBytes, swapped.begin());
            SwapRedBlue(swapped.data(), static_cast<std::uint64_t>(owner->width));
            source = swapped.data();
        }
        // Writes the pixels alone; the caller's row padding does not go into the file.
        if (!WriteBytes(source, rowBytes)) {
            Fail(kTgaErrorWriteHeader);
            return false;
        }
    }
    return true;
}
