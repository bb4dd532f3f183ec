// The TGA codec: colour-mapped, true-colour and grey pictures, uncompressed or run-length encoded.
#pragma once

#include <cstdint>

#include "media/imagefile/ImageCodec.h"

class CTgaCodec : public CImageCodec {
public:
    static constexpr int kHeaderSize = 18;
    static constexpr int kMaxColourMapEntries = 256;
    // Colour map entries are always read as three bytes: blue, green, red.
    static constexpr int kColourMapEntryBytes = 3;
    // Descriptor bit: the first row in the file is the top row.
    static constexpr std::uint8_t kTopFirst = 0x20;
    // Image types; run-length types add kRunLength.
    static constexpr int kColourMapped = 1;
    static constexpr int kTrueColour = 2;
    static constexpr int kGrey = 3;
    static constexpr int kRunLength = 8;
    // Packet header bit of a repeat packet, and the bits of its count less one.
    static constexpr int kRepeatPacket = 0x80;
    static constexpr int kPacketCount = 0x7F;

    explicit CTgaCodec(CImageFile* owner);

    // Types 1 (8-bit, colour map type 1), 2 and 3 (8-bit); never a run-length type.
    bool Probe() override;
    // The size is not used.
    bool ReadHeader(std::int64_t size) override;
    bool Decode() override;
    // The header sets the flip flag for files whose first row is the bottom row; a request turns it
    // over, so a request of 0 always gives the top row first in memory.
    void SetFlip(bool request) override { m_flip = m_flip != request; }
    // Writes the owner's picture as an uncompressed file whose first row is the bottom row.
    bool Encode() override;

private:
    // The next pixel value of run-length data, into `out`.
    void FetchPixel(std::uint8_t* out);
    std::uint8_t* MemoryRow(std::int64_t fileRow) const;

    int m_bytesPerPixel = 0;
    std::uint8_t m_value[4] = {};
    std::int16_t m_repeatCount = 0;
    std::int16_t m_rawCount = 0;
    bool m_runLength = false;
    bool m_greyType = false;
    std::uint16_t m_colourMapLength = 0;
};
