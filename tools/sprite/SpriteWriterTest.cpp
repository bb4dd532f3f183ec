/*
 * Checks the sprite writer and the TGA reader and writer at byte level, with small decoding
 * helpers of its own instead of the sprite library. The layout tests walk a written file the way a
 * reader would, from flags to frame table to face to picture header. Others fix the signatures,
 * the palette order and the inputs that must be refused. The TGA tests write a picture, read it
 * back, and then damage or rearrange the bytes to reach the remaining branches.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/sprite/SpriteWriter.h"
#include "tools/sprite/Tga.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Widens each byte to unsigned before shifting, so a top byte of 0x80 or more does not shift into
// an int's sign bit.
std::uint32_t U32(const Bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
           (std::uint32_t{b[at + 3]} << 24);
}
int U16(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8);
}
// The cast restores the sign that U16 loses: 0xFF9C reads as 65436 there and as -100 here.
int S16(const Bytes& b, std::size_t at) {
    return static_cast<std::int16_t>(U16(b, at));
}

SpritePicture Solid(int w, int h, std::uint32_t argb, int hotX = 0, int hotY = 0) {
    return SpritePicture{w, h, hotX, hotY, std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h, argb)};
}

TEST(SpriteWriter, AnimationLayoutIsWhatTheFaceAnimationDataReads) {
    // What the face animation data reads by itself, from the data (file offset 8): the flags' bits
    // 2 and 3 count 512-byte blocks after 8 bytes; then the frame table of offsets from the table;
    // each frame six face offsets from the frame, 0 for none; each face width, height, hot spot.
    SpwFrame frame;
    // Faces are filled out of order and with different sizes and hot spots, so a mix-up between
    // face slots would show in the checks below.
    frame.faces[3] = Solid(40, 30, 0xFF336699, -100, -50);
    frame.faces[0] = Solid(2, 1, 0xFF000000, 5, 6);
    struct Case {
        SpritePixels pixels;
        std::size_t table;
    } cases[] = {{SpritePixels::Direct, 8},
                 {SpritePixels::ShortPalette, 8 + 512},
                 {SpritePixels::LongPalette, 8 + 1024}};
    for (const Case& c : cases) {
        Bytes file;
        std::string error;
        // The empty frame comes first, so the painted one has to be found through the second entry
        // of the frame table.
        ASSERT_TRUE(
            WriteAnimationFile({SpwFrame{}, frame}, SpriteWriteOptions{c.pixels, false}, &file, &error));
        ASSERT_EQ(std::string(file.begin(), file.begin() + 8), "SPWTARN ");
        const Bytes data(file.begin() + 8, file.end());
        const std::uint32_t flags = U32(data, 0);
        EXPECT_EQ(U32(data, 4), data.size()) << "the data length";
        EXPECT_EQ(flags >> 16, 2u) << "the frame count";
        // The shift binds tighter than the last &, so this takes bits 2 and 3 as a number: 0 for
        // direct pixels, 1 for the short palette (8 + 512 = 520) and 2 for the long one (8 + 1024
        // = 1032).
        const std::size_t table = 8 + 512 * ((flags & 0xFFFF) >> 2 & 3);
        ASSERT_EQ(table, c.table);
        // A frame that paints nothing still has its record of six offsets, all zero.
        const std::size_t empty = table + U32(data, table);
        for (int face = 0; face < 6; ++face)
            EXPECT_EQ(U32(data, empty + 4 * face), 0u);
        const std::size_t second = table + U32(data, table + 4);
        // Face 3's slot is 3 * 4 = 12 bytes into the frame record, and its value counts from that
        // record, not from the table.
        const std::size_t face3 = second + U32(data, second + 12);
        EXPECT_EQ(U16(data, face3), 40);
        EXPECT_EQ(U16(data, face3 + 2), 30);
        // Rectangle left = -hot x, top = -hot y: (100, 50, 140, 80).
        EXPECT_EQ(-S16(data, face3 + 4), 100);
        EXPECT_EQ(-S16(data, face3 + 6), 50);
        const std::size_t face0 = second + U32(data, second);
        EXPECT_EQ(S16(data, face0 + 4), 5);
        EXPECT_EQ(U32(data, second + 4), 0u);
    }
}

TEST(SpriteWriter, SignaturesAndFlags) {
    Bytes file;
    std::string error;
    ASSERT_TRUE(WriteSpriteFile({Solid(1, 1, 0xFFFFFFFF)}, SpriteWriteOptions{}, &file, &error));
    EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "SPRTARN ");
    // Offsets in this test are in the whole file, so the flags sit at 8, behind the signature.
    EXPECT_EQ(U32(file, 8), (1u << 16) | (1u << 7)) << "one frame, direct pixels, a sprite";
    // With no frames the count bits are 0 and there is no frame table, which leaves the signature,
    // the header and the full 1024-byte palette.
    ASSERT_TRUE(WriteSpriteFile({}, SpriteWriteOptions{SpritePixels::LongPalette, true}, &file, &error));
    EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "SPRTARN1");
    EXPECT_EQ(U32(file, 8), 1u << 3);
    EXPECT_EQ(file.size(), 8u + 8 + 1024);
}

TEST(SpriteWriter, PalettesHoldTheColoursInFirstSeenOrder) {
    SpritePicture p = Solid(3, 1, 0xFFFF0000);
    p.pixels[1] = 0; // transparent takes no entry
    p.pixels[2] = 0xFF0000FF;
    Bytes file;
    std::string error;
    ASSERT_TRUE(WriteSpriteFile({p}, SpriteWriteOptions{SpritePixels::ShortPalette, false}, &file, &error));
    // The palette begins at 16, after 8 signature and 8 header bytes, with two bytes per short
    // entry. The value at 20 is the first unused entry; it would hold blue if the transparent
    // pixel had taken a place.
    EXPECT_EQ(U16(file, 16), 0x7C00);
    EXPECT_EQ(U16(file, 18), 0x001F);
    EXPECT_EQ(U16(file, 20), 0);
    ASSERT_TRUE(WriteSpriteFile({p}, SpriteWriteOptions{SpritePixels::LongPalette, false}, &file, &error));
    EXPECT_EQ(U32(file, 16), 0x00FF0000u) << "blue, green, red, 0";
    EXPECT_EQ(U32(file, 20), 0x000000FFu);
}

TEST(SpriteWriter, RefusesWhatTheLayoutCannotHold) {
    std::vector<std::uint32_t> many;
    // Green and blue both follow i. The last value, i = 256, gives 0x010100, which is a new colour
    // in 8 bits per channel but becomes black in 5-5-5.
    for (std::uint32_t i = 0; i < 257; ++i)
        many.push_back(0xFF000000 | (i << 8) | i);
    // 257 colours apart in 8 bits per channel; cut to 5-5-5 only 32 remain.
    const SpritePicture colourful{257, 1, 0, 0, many};
    struct Case {
        const char* what;
        SpritePicture picture;
        SpritePixels pixels;
    } cases[] = {
        {"pixel count", SpritePicture{2, 2, 0, 0, {0, 0, 0}}, SpritePixels::Direct},
        {"negative size", SpritePicture{-1, 1, 0, 0, {}}, SpritePixels::Direct},
        {"too wide", SpritePicture{70000, 0, 0, 0, {}}, SpritePixels::Direct},
        {"hot spot", Solid(1, 1, 0xFF000000, 40000, 0), SpritePixels::Direct},
        {"hot spot", Solid(1, 1, 0xFF000000, 0, -32769), SpritePixels::Direct},
        {"colours", colourful, SpritePixels::LongPalette},
    };
    // Each picture is meant to break a single limit. The 70000 wide one has height 0, so its empty
    // pixel list matches the size and only the width can be refused; -32769 is one below the
    // smallest 16-bit value.
    for (const Case& c : cases) {
        Bytes file;
        std::string error;
        EXPECT_FALSE(WriteSpriteFile({c.picture}, SpriteWriteOptions{c.pixels, false}, &file, &error))
            << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    // Cut to 5-5-5 the same colours fit the short palette.
    Bytes file;
    std::string error;
    EXPECT_TRUE(
        WriteSpriteFile({colourful}, SpriteWriteOptions{SpritePixels::ShortPalette, false}, &file, &error));
}

TEST(Tga, RoundTripsPicturesWithTransparencyAndOrigin) {
    SpritePicture p = Solid(3, 2, 0xFF102030, -7, -9);
    p.pixels[1] = 0xFFFF00FF; // the key colour in 24 bits
    p.pixels[4] = 0x00000000;
    SpritePicture back;
    std::string error;
    // 24-bit files carry no alpha, so pixel 4 is written as plain black and comes back opaque,
    // while the magenta pixel 1 matches the key.
    ASSERT_TRUE(ReadTga(WriteTga(p, 24), kTgaDefaultKey, &back, &error)) << error;
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(back.hotX, -7);
    EXPECT_EQ(back.hotY, -9);
    EXPECT_EQ(back.pixels,
              (std::vector<std::uint32_t>{0xFF102030, 0, 0xFF102030, 0xFF102030, 0xFF000000, 0xFF102030}))
        << "24 bits: the key is transparent, black is not";
    // Without a key no 24-bit pixel is transparent, so magenta survives.
    ASSERT_TRUE(ReadTga(WriteTga(p, 24), std::nullopt, &back, &error));
    EXPECT_EQ(back.pixels[1], 0xFFFF00FFu);
    ASSERT_TRUE(ReadTga(WriteTga(p, 32), kTgaDefaultKey, &back, &error));
    EXPECT_EQ(back.pixels,
              (std::vector<std::uint32_t>{0xFF102030, 0xFFFF00FF, 0xFF102030, 0xFF102030, 0, 0xFF102030}))
        << "32 bits: alpha decides";

    // The same picture stored top row first.
    Bytes bottomUp = WriteTga(p, 32);
    // Rebuilds the file by hand: the 18-byte header with the top-first bit set in byte 17, then
    // the two rows swapped. A row is 3 pixels of 4 bytes, hence the 12.
    Bytes topDown(bottomUp.begin(), bottomUp.begin() + 18);
    topDown[17] |= 0x20;
    topDown.insert(topDown.end(), bottomUp.begin() + 18 + 12, bottomUp.end());
    topDown.insert(topDown.end(), bottomUp.begin() + 18, bottomUp.begin() + 18 + 12);
    SpritePicture flipped;
    ASSERT_TRUE(ReadTga(topDown, kTgaDefaultKey, &flipped, &error));
    EXPECT_EQ(flipped.pixels, back.pixels);
}

TEST(Tga, RefusesWhatItDoesNotRead) {
    // A valid file of 18 + 12 bytes; each case below spoils one thing in a copy of it.
    const Bytes good = WriteTga(Solid(2, 2, 0xFFFFFFFF), 24);
    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t value;
        std::size_t cutTo;
    } cases[] = {
        {"colour map", 1, 1, 0},        {"run-length", 2, 10, 0},      {"16 bits", 16, 16, 0},
        {"right to left", 17, 0x10, 0}, {"cut pixels", 0, 0, 18 + 11}, {"cut header", 0, 0, 17},
    };
    // A nonzero cutTo shortens the file and otherwise one header byte is replaced. Cutting to 18 +
    // 11 leaves the pixels one byte short, and 17 does the same to the header.
    for (const Case& c : cases) {
        Bytes b = good;
        if (c.cutTo)
            b.resize(c.cutTo);
        else
            b[c.at] = c.value;
        SpritePicture p;
        std::string error;
        EXPECT_FALSE(ReadTga(b, kTgaDefaultKey, &p, &error)) << c.what;
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
