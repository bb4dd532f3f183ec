/*
 * Draws the demo's lettered faces, its sine tone and its key pictures in memory, leaving the
 * writing of files to the caller. BuildFaceTga checks its input, then asks FacePixel for each
 * pixel in turn and hands the bytes to BuildTga. DemoKeyItemPicture reuses the pixels of
 * DemoKeyPicture, so a change to the key's shape shows in both. Bad input gives an empty string or
 * a WavPcm without samples, which the caller has to test for.
 */
#include "tools/demo/DemoData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "tools/imagefile/TgaWriter.h"
#include "tools/uidata/PixelText.h"

namespace {

constexpr int kGlyphWidth = kPixelGlyphWidth;
constexpr int kGlyphHeight = kPixelGlyphHeight;
constexpr int kMinFace = 16;
constexpr int kMaxFace = 1024;

// The letter fills the middle half of the face's height.
int CellSize(int size) {
    // The side of one glyph dot in whole pixels. Rounding down can leave the letter a little short
    // of half the face, and gives 0 when half the face is lower than the glyph, which FacePixel
    // tests before dividing.
    return size / 2 / kGlyphHeight;
}

// The weights add up to 1000, so the brightness is compared with 128 without fractions. Pure green
// gives 149685 and counts as light, pure red gives 76245 and does not.
bool Light(CFaceColour c) {
    return c.red * 299 + c.green * 587 + c.blue * 114 >= 128 * 1000;
}

} // namespace

bool FaceLetterKnown(char letter) {
    return letter != ' ' && PixelGlyphRows(letter) != nullptr;
}

CFaceColour FacePixel(int size, CFaceColour colour, char letter, int x, int y) {
    const std::uint8_t* glyph = PixelGlyphRows(letter);
    const int cell = CellSize(size);
    if (!glyph || cell <= 0)
        return colour;
    const int left = (size - kGlyphWidth * cell) / 2;
    const int top = (size - kGlyphHeight * cell) / 2;
    // Integer division rounds toward zero, so without the test for x < left a pixel just outside
    // would land in column 0 and widen the letter. The row needs the same.
    const int column = x < left ? -1 : (x - left) / cell;
    const int row = y < top ? -1 : (y - top) / cell;
    if (column < 0 || column >= kGlyphWidth || row < 0 || row >= kGlyphHeight)
        return colour;
    // Bit 0x10 of a row is its leftmost dot, and each column to the right is one bit lower.
    if (!(glyph[row] & (0x10 >> column)))
        return colour;
    return Light(colour) ? CFaceColour{0, 0, 0} : CFaceColour{255, 255, 255};
}

std::string BuildFaceTga(int size, CFaceColour colour, char letter) {
    if (size < kMinFace || size > kMaxFace || !FaceLetterKnown(letter))
        return {};
    std::string pixels;
    pixels.reserve(static_cast<std::size_t>(size) * size * 3);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            CFaceColour c = FacePixel(size, colour, letter, x, y);
            // TGA keeps blue, green, red.
            pixels += static_cast<char>(c.blue);
            pixels += static_cast<char>(c.green);
            pixels += static_cast<char>(c.red);
        }
    }
    CTgaHeaderFields header;
    header.width = static_cast<std::uint16_t>(size);
    header.height = static_cast<std::uint16_t>(size);
    return BuildTga(header, "", "", pixels);
}

WavPcm BuildTone(int frequency, int ms, std::uint32_t rate) {
    WavPcm pcm;
    pcm.channels = 1;
    pcm.rate = rate;
    if (frequency <= 0 || ms <= 0 || rate == 0)
        return pcm;
    const std::size_t frames = static_cast<std::size_t>(rate) * static_cast<std::size_t>(ms) / 1000u;
    // The fade at each end lasts a hundredth of a second, capped at half the tone so that the two
    // never overlap. At 22050 Hz, 100 ms gives 2205 frames and a ramp of 220, while 1 ms gives 22
    // frames and a ramp of 11. Starting and ending at zero avoids a click.
    const std::size_t ramp = std::min<std::size_t>(rate / 100u, frames / 2);
    pcm.samples.resize(frames);
    const double step = 2.0 * std::numbers::pi * frequency / rate;
    for (std::size_t i = 0; i < frames; ++i) {
        double gain = 0.25;
        if (ramp > 0 && i < ramp)
            gain *= static_cast<double>(i) / static_cast<double>(ramp);
        else if (ramp > 0 && frames - 1 - i < ramp)
            gain *= static_cast<double>(frames - 1 - i) / static_cast<double>(ramp);
        pcm.samples[i] =
            static_cast<std::int16_t>(std::lround(32767.0 * gain * std::sin(step * static_cast<double>(i))));
    }
    return pcm;
}

SpritePicture DemoKeyPicture() {
    constexpr int kSize = 24;
    // Whether the middle of the pixel lies in the key's metal.
    auto metal = [](int x, int y) {
        const float fx = static_cast<float>(x) + 0.5f;
        const float fy = static_cast<float>(y) + 0.5f;
        // The ring around (17, 17).
        const float dx = fx - 17.0f;
        const float dy = fy - 17.0f;
        // Compared as a square, which saves the root: the ring runs from a radius of about 2.45 to
        // 6.
        const float r2 = dx * dx + dy * dy;
        if (r2 <= 36.0f && r2 >= 6.0f)
            return true;
        // The blade along the diagonal, and the teeth hanging below it near the tip.
        const float along = (fx + fy) / 2.0f;
        // The signed distance from the diagonal in pixels, positive below it because y grows
        // downward.
        const float across = (fy - fx) / std::numbers::sqrt2_v<float>;
        if (along >= 1.5f && along <= 12.5f && std::fabs(across) <= 1.3f)
            return true;
        // Pixel (2, 5) has its middle at (2.5, 5.5), so along is 4.0 and across about 2.1: outside
        // the blade, but inside the first tooth.
        const bool tooth = (along >= 3.0f && along <= 4.6f) || (along >= 6.0f && along <= 7.6f);
        return tooth && across >= 0.0f && across <= 4.0f;
    };
    SpritePicture picture;
    picture.width = kSize;
    picture.height = kSize;
    picture.pixels.assign(static_cast<std::size_t>(kSize) * kSize, 0u);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            std::uint32_t& pixel = picture.pixels[static_cast<std::size_t>(y) * kSize + x];
            if (metal(x, y)) {
                pixel = 0xFF000000u | kDemoKeyColour;
                continue;
            }
            // A pixel outside the metal turns black when one of its eight neighbours is metal,
            // which outlines the key. The ring ends at 23 and the tip starts at pixel (1, 1),
            // leaving room for the outline within the 24 pixels.
            for (int ny = y - 1; ny <= y + 1; ++ny)
                for (int nx = x - 1; nx <= x + 1; ++nx)
                    if (nx >= 0 && ny >= 0 && nx < kSize && ny < kSize && metal(nx, ny))
                        pixel = 0xFF000000u;
        }
    return picture;
}

SpritePicture DemoKeyItemPicture() {
    const SpritePicture key = DemoKeyPicture();
    SpritePicture item;
    item.width = kDemoKeyCell;
    item.height = kDemoKeyCell;
    item.pixels.assign(static_cast<std::size_t>(kDemoKeyCell) * kDemoKeyCell, 0u);
    // Centred across the cell, while kDemoKeyItemTop sets the height. The copy does not clip, so
    // the cell must hold the whole key below that row.
    const int left = (kDemoKeyCell - key.width) / 2;
    for (int y = 0; y < key.height; ++y)
        for (int x = 0; x < key.width; ++x)
            item.pixels[static_cast<std::size_t>(kDemoKeyItemTop + y) * kDemoKeyCell + left + x] =
                key.pixels[static_cast<std::size_t>(y) * key.width + x];
    return item;
}
