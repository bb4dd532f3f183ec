/*
 * Builds TGA files in memory from header fields taken as they are, with no check that they agree
 * with the data. A caller that wants run-length data packs its pixels first and passes the result
 * on as pixel data, setting the image type itself. Nothing here keeps state between calls.
 */
#include "tools/imagefile/TgaWriter.h"

#include <algorithm>

namespace {

constexpr std::size_t kMaxPacket = 128;

// Lowest byte first: value 300 with 2 bytes gives 2C 01. Bits above the asked width are dropped.
void Append(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>(value >> (8 * i));
}

} // namespace

std::string BuildTga(const CTgaHeaderFields& header, const std::string& id, const std::string& colourMap,
                     const std::string& pixelData) {
    std::string out;
    // The cap matches the cut of the ID below; a longer ID would otherwise shift everything after
    // it against its one-byte length.
    Append(out, static_cast<std::uint32_t>(std::min<std::size_t>(id.size(), 255)), 1);
    Append(out, header.colourMapType, 1);
    Append(out, header.imageType, 1);
    Append(out, header.firstIndex, 2);
    Append(out, header.mapLength, 2);
    Append(out, header.mapEntrySize, 1);
    Append(out, header.xOrigin, 2);
    Append(out, header.yOrigin, 2);
    Append(out, header.width, 2);
    Append(out, header.height, 2);
    Append(out, header.depth, 1);
    Append(out, header.descriptor, 1);
    out += id.substr(0, 255);
    out += colourMap;
    out += pixelData;
    return out;
}

std::string TgaRunLength(const std::string& values, int bytesPerPixel) {
    auto size = static_cast<std::size_t>(bytesPerPixel);
    // Bytes at the end that don't fill a whole value are left out, and a size of 0 gives an empty
    // result.
    std::size_t count = size == 0 ? 0 : values.size() / size;
    auto value = [&](std::size_t i) { return values.substr(i * size, size); };
    std::string out;
    std::size_t i = 0;
    while (i < count) {
        std::size_t run = 1;
        while (i + run < count && run < kMaxPacket && value(i + run) == value(i))
            ++run;
        if (run >= 2) {
            // The high bit marks a repeat packet and the low seven bits hold the length less one:
            // three equal values give 0x82 and the value once.
            out += static_cast<char>(0x80 | (run - 1));
            out += value(i);
            i += run;
            continue;
        }
        // Raw values up to the next pair of equal ones.
        std::size_t raw = 1;
        // Stops before a pair so that the pair can open a repeat packet. One-byte values A B C C
        // become 01 A B, then 81 C.
        while (i + raw < count && raw < kMaxPacket &&
               !(i + raw + 1 < count && value(i + raw) == value(i + raw + 1)))
            ++raw;
        out += static_cast<char>(raw - 1);
        out += values.substr(i * size, raw * size);
        i += raw;
    }
    return out;
}
