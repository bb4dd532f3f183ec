/*
 * Converts between TGA bytes and SpritePicture. Reading checks the header first, then turns each
 * pixel into either 0 or an opaque colour and puts the rows in top-first order. Writing goes the
 * other way and stores rows bottom first. In both directions the header's origin is the negated
 * hot spot.
 */
#include "tools/sprite/Tga.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::size_t kHeaderSize = 18;
constexpr std::uint8_t kTrueColour = 2;
constexpr std::uint8_t kTopDown = 0x20;
constexpr std::uint8_t kRightToLeft = 0x10;
constexpr unsigned kAlphaOpaqueFrom = 128;

unsigned Get16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8);
}

void Put16(std::vector<std::uint8_t>& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

bool Fail(std::string* error, const char* reason) {
    if (error)
        *error = reason;
    return false;
}

} // namespace

bool ReadTga(const std::vector<std::uint8_t>& bytes, std::optional<std::uint32_t> colourKey,
             SpritePicture* out, std::string* error) {
    // The header fields are read at fixed positions below, so the full 18 bytes must be present
    // first.
    if (bytes.size() < kHeaderSize)
        return Fail(error, "not a TGA file: too short");
    // An optional ID field of this length lies between the header and the pixels and moves their
    // start.
    const std::size_t idLength = bytes[0];
    if (bytes[1] != 0)
        return Fail(error, "TGA with a colour map is not supported");
    if (bytes[2] != kTrueColour)
        return Fail(error, "only uncompressed true-colour TGA is supported");
    const int width = static_cast<int>(Get16(bytes, 12));
    const int height = static_cast<int>(Get16(bytes, 14));
    const unsigned bits = bytes[16];
    const std::uint8_t descriptor = bytes[17];
    if (bits != 24 && bits != 32)
        return Fail(error, "only 24- and 32-bit TGA is supported");
    if (descriptor & kRightToLeft)
        return Fail(error, "right-to-left TGA is not supported");
    const std::size_t bytesPerPixel = bits / 8;
    const std::size_t start = kHeaderSize + idLength;
    const std::size_t size =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * bytesPerPixel;
    // The first test keeps the unsigned subtraction from wrapping. Extra bytes after the pixels
    // are accepted.
    if (bytes.size() < start || bytes.size() - start < size)
        return Fail(error, "TGA pixels are cut short");

    SpritePicture p;
    p.width = width;
    p.height = height;
    p.hotX = -static_cast<int>(Get16(bytes, 8));
    p.hotY = -static_cast<int>(Get16(bytes, 10));
    p.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const bool topDown = (descriptor & kTopDown) != 0;
    for (int y = 0; y < height; ++y) {
        // Stored row 0 is the bottom one unless the file is top-down: with height 2 it goes to
        // picture row 1.
        const int row = topDown ? y : height - 1 - y;
        const std::uint8_t* src =
            &bytes[start + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * bytesPerPixel];
        for (int x = 0; x < width; ++x, src += bytesPerPixel) {
            // The file stores blue, green, red.
            const std::uint32_t rgb = (std::uint32_t{src[2]} << 16) | (std::uint32_t{src[1]} << 8) | src[0];
            // With 32 bits only alpha counts and the key is ignored; with 24 bits and no key every
            // pixel is opaque.
            const bool opaque = bits == 32 ? src[3] >= kAlphaOpaqueFrom : !(colourKey && rgb == *colourKey);
            p.pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + x] =
                opaque ? (0xFF000000u | rgb) : 0;
        }
    }
    *out = std::move(p);
    return true;
}

// Any depth other than 32 is written as 24 bits.
std::vector<std::uint8_t> WriteTga(const SpritePicture& picture, int bitsPerPixel) {
    std::vector<std::uint8_t> b;
    const unsigned bits = bitsPerPixel == 32 ? 32 : 24;
    b.push_back(0);
    b.push_back(0);
    b.push_back(kTrueColour);
    b.insert(b.end(), 5, 0); // no colour map
    // The origin field is unsigned, so hot spot -7 is written as 7, but a positive one such as 5
    // becomes 0 and is lost on reading back.
    Put16(b, static_cast<unsigned>(std::clamp(-picture.hotX, 0, 0xFFFF)));
    Put16(b, static_cast<unsigned>(std::clamp(-picture.hotY, 0, 0xFFFF)));
    Put16(b, static_cast<unsigned>(picture.width));
    Put16(b, static_cast<unsigned>(picture.height));
    b.push_back(static_cast<std::uint8_t>(bits));
    b.push_back(bits == 32 ? 8 : 0); // alpha bits, rows bottom first
    // Starts at the last row because the descriptor written above leaves the top-down bit clear.
    for (int y = picture.height - 1; y >= 0; --y) {
        for (int x = 0; x < picture.width; ++x) {
            const std::uint32_t argb =
                picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) + x];
            b.push_back(static_cast<std::uint8_t>(argb));
            b.push_back(static_cast<std::uint8_t>(argb >> 8));
            b.push_back(static_cast<std::uint8_t>(argb >> 16));
            if (bits == 32)
                b.push_back(static_cast<std::uint8_t>(argb >> 24));
        }
    }
    return b;
}
