/*
 * Pins down the pixel format table and the operations on a seven-word format record. The table
 * tests walk the rows themselves to fix their order, ids and words. The others start from a row
 * fetched by id, or from a hand-filled record, and look it up again, change single words of it or
 * pack colours with its masks. A lookup by id and a lookup by content are checked against each
 * other, so a wrong row shows up in both directions. Each test builds its own records.
 */
#include "engine/image/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

// Starts from a default record. Since FromId leaves the record alone when the id has no row, a
// missing id comes back here as that default record and not as an error.
CPixelFormat Format(PixelFormatId id) {
    return CPixelFormat().FromId(id);
}

TEST(PixelFormatTableTest, RowsAreStoredInOrderWith174Before173) {
    std::vector<std::uint32_t> ids;
    for (const PixelFormatRow& row : PixelFormatTable())
        ids.push_back(static_cast<std::uint32_t>(row.id));
    std::vector<std::uint32_t> expected;
    for (std::uint32_t id = 128; id <= 142; ++id)
        expected.push_back(id);
    for (std::uint32_t id = 148; id <= 172; ++id)
        expected.push_back(id);
    // The tail is not ascending: 175 and 176 come first, then 174 before 173. A search that relies
    // on sorted ids would therefore miss rows.
    for (std::uint32_t id : {175u, 176u, 174u, 173u, 177u, 178u, 179u, 180u, 181u})
        expected.push_back(id);
    // Comparing whole vectors also fixes the row count at 15 + 25 + 9 = 49, so an extra or missing
    // row fails too.
    EXPECT_EQ(ids, expected);
}

TEST(PixelFormatTableTest, EveryRowRoundTripsThroughItsId) {
    // No two rows are equal in all seven words, so GetId finds each row's own id.
    for (const PixelFormatRow& row : PixelFormatTable()) {
        const CPixelFormat f = Format(row.id);
        EXPECT_TRUE(f.Equals(row.format)) << row.name;
        EXPECT_EQ(f.GetId(), row.id) << row.name;
    }
}

TEST(PixelFormatTableTest, SampleRowsHoldTheirSevenWords) {
    struct Case {
        PixelFormatId id;
        const char* name;
        CPixelFormat words; // flags, bits, FourCC, red, green, blue, alpha
    };
    // The mask words don't all hold colours. The l8a8 row has 0xFF00 in the blue word and no red
    // or green mask, and s1d15 and d15s1 split their 16 bits between the red and alpha words in
    // opposite orders (0x8000 with 0x7FFF, 0x1 with 0xFFFE).
    const Case cases[] = {
        {PixelFormatId::Palette8, "palette8", {0x40, 8, 0, 0, 0, 0, 0}},
        {PixelFormatId::R5G5B5, "r5g5b5", {0x1, 16, 0, 0x7C00, 0x3E0, 0x1F, 0}},
        {PixelFormatId::R5G6B5, "r5g6b5", {0x1, 16, 0, 0xF800, 0x7E0, 0x1F, 0}},
        {PixelFormatId::A4R4G4B4, "a4r4g4b4", {0x5, 16, 0, 0xF00, 0xF0, 0xF, 0xF000}},
        {PixelFormatId::R8G8B8, "r8g8b8", {0x1, 24, 0, 0xFF0000, 0xFF00, 0xFF, 0}},
        {PixelFormatId::X8B8G8R8, "x8b8g8r8", {0x1, 32, 0, 0xFF, 0xFF00, 0xFF0000, 0}},
        {PixelFormatId::B8G8R8A8, "b8g8r8a8", {0x5, 32, 0, 0xFF00, 0xFF0000, 0xFF000000, 0xFF}},
        {PixelFormatId::L8A8, "l8a8", {0x104, 16, 0, 0, 0, 0xFF00, 0xFF}},
        {PixelFormatId::Z24, "z24", {0x808, 24, 0, 0, 0, 0, 0xFFFFFF}},
        {PixelFormatId::S1D15, "s1d15", {0x208, 16, 0, 0x8000, 0, 0, 0x7FFF}},
        {PixelFormatId::D15S1, "d15s1", {0x208, 16, 0, 0x1, 0, 0, 0xFFFE}},
        {PixelFormatId::S8D24, "s8d24", {0x208, 32, 0, 0xFF000000, 0, 0, 0xFFFFFF}},
    };
    for (const Case& c : cases) {
        const CPixelFormat f = Format(c.id);
        EXPECT_TRUE(f.Equals(c.words)) << c.name;
    }
    // Names live in the table rows and not in the record, hence the second walk. A case whose id
    // had no row would skip this check, but it has already failed above, because no case expects
    // seven zero words.
    for (const PixelFormatRow& row : PixelFormatTable()) {
        for (const Case& c : cases) {
            if (row.id == c.id) {
                EXPECT_STREQ(row.name, c.name);
            }
        }
    }
}

TEST(PixelFormatTableTest, CompressedRowsCarryTheirFourCCInMemoryOrder) {
    const char* codes[] = {"DXT1", "DXT2", "DXT3", "DXT4", "DXT5"};
    for (std::uint32_t i = 0; i < 5; ++i) {
        const CPixelFormat f = Format(static_cast<PixelFormatId>(177 + i));
        char bytes[4];
        // Copying the bytes as they lie in memory tests the storage order itself: 'D' must be at
        // the lowest address, which on a little-endian machine is the low byte of the word.
        std::memcpy(bytes, &f.fourCC, 4);
        // The array has no terminator, so the length has to be given.
        EXPECT_EQ(std::string(bytes, 4), codes[i]);
        EXPECT_EQ(f.flags, 0x20u);
        // These rows have no size per pixel, so a row length can't be worked out from bitsPerPixel
        // for them.
        EXPECT_EQ(f.bitsPerPixel, 0u);
    }
}

TEST(PixelFormatTest, FromIdOfAMissingIdLeavesTheRecordAndUnknownClearsIt) {
    CPixelFormat f = Format(PixelFormatId::R5G6B5);
    // 143 falls in the gap between 142 and 148, and 200 lies past the last id, 181. Both must
    // leave the earlier contents in place.
    f.FromId(static_cast<PixelFormatId>(143));
    EXPECT_TRUE(f.Equals(Format(PixelFormatId::R5G6B5)));
    f.FromId(static_cast<PixelFormatId>(200));
    EXPECT_EQ(f.GetId(), PixelFormatId::R5G6B5);
    f.FromId(PixelFormatId::Unknown);
    EXPECT_TRUE(f.Equals(CPixelFormat{}));
}

TEST(PixelFormatTest, GetIdNeedsAllSevenWordsEqual) {
    EXPECT_EQ(CPixelFormat().GetId(), PixelFormatId::Unknown);
    CPixelFormat f = Format(PixelFormatId::R5G6B5);
    f.fourCC = 1;
    EXPECT_EQ(f.GetId(), PixelFormatId::Unknown);
    f = Format(PixelFormatId::R5G6B5);
    f.flags |= PixelFormatAlpha;
    EXPECT_EQ(f.GetId(), PixelFormatId::Unknown);
    // Swapping the FourCC alone turns one compressed row into the other, so the remaining six
    // words of the two rows must be equal.
    f = Format(PixelFormatId::Dxt3);
    f.fourCC = Format(PixelFormatId::Dxt1).fourCC;
    EXPECT_EQ(f.GetId(), PixelFormatId::Dxt1);
}

TEST(PixelFormatTest, SetTakesBitsBeforeFlags) {
    CPixelFormat f;
    // The record itself begins with flags and then bits, the reverse of these arguments. Mixing
    // them up would store 16 as the flags and 1 as the bits.
    f.Set(16, 0x1, 0, 0xF800, 0x7E0, 0x1F, 0);
    EXPECT_EQ(f.GetId(), PixelFormatId::R5G6B5);
    EXPECT_EQ(f.bitsPerPixel, 16u);
    EXPECT_EQ(f.flags, 1u);
    EXPECT_EQ(f.Clear().GetId(), PixelFormatId::Unknown);
}

TEST(PixelFormatTest, MaskBitCountAndShift) {
    struct Case {
        std::uint32_t mask;
        std::uint32_t count;
        std::uint32_t shift;
    };
    // The count covers the lowest unbroken run of set bits, not all of them: 0x0F0F has eight set
    // bits but gives 4. An empty mask gives 0 for both values.
    const Case cases[] = {
        {0x0, 0, 0},         {0x7E0, 6, 5},       {0x0F0F, 4, 0}, {0x8000, 1, 15},     {0xF800, 5, 11},
        {0xFFFFFFFF, 32, 0}, {0xFF000000, 8, 24}, {0x1, 1, 0},    {0xFFFFFF00, 24, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MaskBitCount(c.mask), c.count) << std::hex << c.mask;
        EXPECT_EQ(MaskShift(c.mask), c.shift) << std::hex << c.mask;
    }
}

TEST(PixelFormatTest, PackColorTruncatesEachChannelIntoItsMask) {
    struct Case {
        PixelFormatId id;
        std::uint32_t colour;
        std::uint32_t packed;
    };
    // A channel loses its low bits and is not rounded: 0x80 becomes 0x80 >> 3 = 16 in five bits
    // and 0x80 >> 2 = 32 in six, so 0x808080 packs to 0x8000 | 0x400 | 0x10 = 0x8410. Alpha bits
    // stay 0 even where the format has an alpha mask. The palette format returns the colour word
    // unchanged, and the depth, luminance and compressed cases give 0.
    const Case cases[] = {
        {PixelFormatId::R5G6B5, 0x00FFFFFF, 0xFFFF},
        {PixelFormatId::R5G5B5, 0x00FFFFFF, 0x7FFF},
        {PixelFormatId::R5G6B5, 0x00808080, 0x8410},
        {PixelFormatId::R5G6B5, 0xFF07030F, 0x0001}, // every channel below one step except blue's top bit
        {PixelFormatId::B5G6R5, 0x00FF0000, 0x001F},
        {PixelFormatId::A8R8G8B8, 0xFF123456, 0x00123456},
        {PixelFormatId::X8B8G8R8, 0x00123456, 0x00563412},
        {PixelFormatId::B8G8R8X8, 0x00123456, 0x56341200},
        {PixelFormatId::R3G3B2, 0x00FFFFFF, 0xFF},
        {PixelFormatId::R3G3B2, 0x00204080, 0x2A},
        {PixelFormatId::R4G4B4A4, 0xFFFFFFFF, 0xFFF0},
        {PixelFormatId::A1R5G5B5, 0xFFFFFFFF, 0x7FFF},
        {PixelFormatId::Palette8, 0xFF123456, 0xFF123456},
        {PixelFormatId::D16, 0xFFFFFFFF, 0},
        {PixelFormatId::L8, 0xFFFFFFFF, 0},
        {PixelFormatId::Dxt1, 0xFFFFFFFF, 0},
    };
    for (const Case& c : cases) {
        const CColor colour(c.colour);
        EXPECT_EQ(Format(c.id).PackColor(&colour), c.packed)
            << static_cast<std::uint32_t>(c.id) << " " << std::hex << c.colour;
    }
}

TEST(PixelFormatTest, PackColorWidensChannelsOfMoreThanEightBits) {
    CPixelFormat f;
    f.Set(32, PixelFormatRgb, 0, 0x3FF00000, 0xFFC00, 0x3FF, 0);
    const CColor colour(0x00FF8001);
    // Eight bits move up by two to fill ten, with zeros below: red 0xFF becomes 0x3FC, not 0x3FF,
    // green 0x80 becomes 0x200 and blue 1 becomes 4.
    EXPECT_EQ(f.PackColor(&colour), 0x3FC00000u | 0x80000u | 0x4u);
}

TEST(ColorTest, SetClampsEachComponentTo255) {
    CColor c;
    EXPECT_EQ(c.Set(255, 0, 255, 255).value, 0xFFFF00FFu);
    EXPECT_EQ(c.Set(300, 0, 0, 0).value, 0x00FF0000u);
    // The arguments are unsigned, so -1 arrives as the largest value and is clamped to 255, not to
    // 0. The arguments come as red, green, blue, alpha, while the word holds alpha in its top byte
    // and blue in its lowest.
    EXPECT_EQ(c.Set(static_cast<std::uint32_t>(-1), 1, 2, 3).value, 0x03FF0102u);
    EXPECT_EQ(static_cast<std::uint32_t>(c.Set(0x12, 0x34, 0x56, 0x78)), 0x78123456u);
}

} // namespace
