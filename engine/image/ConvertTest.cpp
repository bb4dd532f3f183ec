/*
 * Runs the pixel converters, the depth conversion and the keyed blit on small in-memory images and
 * compares raw pixel values. Fixed tables hold hand-worked values, while the two sweeps over the
 * format table check against a slow per-channel model built from ChannelRule and ExpectedPixel.
 * Most tests go in through ConvertImage or ConvertImageKeyed and so cover locking and dispatch as
 * well; the palette tests call ConvertPixels directly. Destinations are prefilled with a known
 * byte, so a write outside the expected area shows up as a changed pixel or storage byte.
 */
#include "engine/image/Convert.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/image/TestImage.h"

namespace {

using Id = PixelFormatId;
using Pixels = std::vector<std::uint32_t>;

CPixelFormat Format(Id id) {
    return CPixelFormat().FromId(id);
}

// Both value and result are raw pixels in their own image's layout, so the tables below can be
// read as hexadecimal bit patterns. The 1 x 1 size means only the handling of a single leftover
// pixel is reached; whole groups of pixels are left to the wide-row test.
std::uint32_t ConvertOne(const CPixelFormat& srcFormat, std::uint32_t value, const CPixelFormat& dstFormat) {
    CTestImage src(1, 1, srcFormat);
    CTestImage dst(1, 1, dstFormat);
    src.Put(0, 0, value);
    ConvertImage(dst, src);
    return dst.Get(0, 0);
}

TEST(ConvertImageTest, ConvertsEveryPairOfPixelSizes) {
    struct Case {
        Id src;
        std::uint32_t value;
        Id dst;
        std::uint32_t expected;
    };
    // Widening fills the new low bits with zeros and does not repeat the high ones: 0xFF in R3G3B2
    // has red 7, green 7 and blue 3, which become 28, 56 and 24 in R5G6B5, so 0xE000 | 0x700 |
    // 0x18 = 0xE718. A destination with alpha gets it fully set when the source has none: 0x123456
    // into A1R5G5B5 is 0x8000 | 0x800 | 0xC0 | 0x0A = 0x88CA. An X byte in the source is dropped,
    // and one in the destination is written as 0.
    const Case cases[] = {
        {Id::R3G3B2, 0xE3, Id::B3G3R2, 0xC3},
        {Id::R3G3B2, 0xFF, Id::R5G6B5, 0xE718},
        {Id::R3G3B2, 0xFF, Id::R8G8B8, 0xE0E0C0},
        {Id::R3G3B2, 0xFF, Id::X8R8G8B8, 0x00E0E0C0},
        {Id::R5G6B5, 0xFFFF, Id::R3G3B2, 0xFF},
        {Id::R5G5B5, 0x7FFF, Id::R5G6B5, 0xFFDF},
        {Id::R5G6B5, 0xF81F, Id::R8G8B8, 0xF800F8},
        {Id::R5G6B5, 0xFFFF, Id::X8R8G8B8, 0x00F8FCF8},
        {Id::R8G8B8, 0xFF8040, Id::R3G3B2, 0xF1},
        {Id::R8G8B8, 0xFF8040, Id::R5G6B5, 0xFC08},
        {Id::R8G8B8, 0xFF8040, Id::R5G5B5, 0x7E08},
        {Id::R8G8B8, 0x123456, Id::B8G8R8, 0x563412},
        {Id::R8G8B8, 0xFF8040, Id::A8R8G8B8, 0xFFFF8040},
        {Id::R8G8B8, 0x123456, Id::X8R8G8B8, 0x00123456},
        {Id::X8R8G8B8, 0x00204080, Id::R3G3B2, 0x2A},
        {Id::X8R8G8B8, 0x00123456, Id::A1R5G5B5, 0x88CA},
        {Id::X8R8G8B8, 0xAB123456, Id::R8G8B8, 0x123456},
        {Id::B8G8R8X8, 0x56341200, Id::A8R8G8B8, 0xFF123456},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvertOne(Format(c.src), c.value, Format(c.dst)), c.expected)
            << static_cast<int>(c.src) << " -> " << static_cast<int>(c.dst) << " of " << std::hex << c.value;
}

TEST(ConvertImageTest, AlphaIsConvertedWhenBothHaveItAndDroppedWhenOnlyTheSourceHasIt) {
    struct Case {
        Id src;
        std::uint32_t value;
        Id dst;
        std::uint32_t expected;
    };
    // Alpha follows the same rule as a colour, so 4-bit 0xF widens to 0xF0, not 0xFF, and a 1-bit
    // alpha takes just the top bit: 0x12 gives 0 and 0x80 gives 1, the only difference between the
    // two A1R5G5B5 results 0x194F and 0x994F. Without alpha in the destination the colour is kept
    // as it is, not scaled by the source alpha: alpha 0x00 still yields 0xFC08.
    const Case cases[] = {
        {Id::A4R4G4B4, 0xF123, Id::A8R8G8B8, 0xF0102030},
        {Id::A8R8G8B8, 0x12345678, Id::A1R5G5B5, 0x194F},
        {Id::A8R8G8B8, 0x80345678, Id::A1R5G5B5, 0x994F},
        {Id::R8G8B8A8, 0x123456F0, Id::A4R4G4B4, 0xF135},
        {Id::A8R8G8B8, 0x00FF8040, Id::R5G6B5, 0xFC08},
        {Id::A8R8G8B8, 0x80FF8040, Id::X8R8G8B8, 0x00FF8040},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvertOne(Format(c.src), c.value, Format(c.dst)), c.expected)
            << static_cast<int>(c.src) << " -> " << static_cast<int>(c.dst) << " of " << std::hex << c.value;
}

// The channel rule as stated: most significant bits aligned, surplus low bits dropped.
std::uint32_t ChannelRule(std::uint32_t v, std::uint32_t srcMask, std::uint32_t dstMask) {
    // Each sum is the position just above the mask's top bit, so the difference is the shift that
    // brings the two top bits together. Red from R8G8B8 to R5G6B5: 24 - 16 = 8, and 0xFF0000 >> 8
    // = 0xFF00, which the mask cuts to 0xF800. Blue from R5G6B5 to R8G8B8: 5 - 8 = -3, a left
    // shift that turns 0x1F into 0xF8.
    const int n = static_cast<int>(MaskShift(srcMask) + MaskBitCount(srcMask)) -
                  static_cast<int>(MaskShift(dstMask) + MaskBitCount(dstMask));
    return dstMask & ShiftSigned(v & srcMask, n);
}

std::uint32_t ExpectedPixel(const CPixelFormat& s, const CPixelFormat& d, std::uint32_t v, bool useKey,
                            std::uint32_t key) {
    const std::uint32_t rgb = ChannelRule(v, s.redMask, d.redMask) |
                              ChannelRule(v, s.greenMask, d.greenMask) |
                              ChannelRule(v, s.blueMask, d.blueMask);
    // The order of these cases is part of the rule. A source with alpha returns before the key is
    // looked at, so the key has no effect on it, whether or not the destination has alpha.
    const bool srcAlpha = s.flags & PixelFormatAlpha;
    const bool dstAlpha = d.flags & PixelFormatAlpha;
    if (srcAlpha && dstAlpha)
        return rgb | ChannelRule(v, s.alphaMask, d.alphaMask);
    if (srcAlpha)
        return rgb;
    // A keyed pixel becomes 0 in every bit, alpha included, so in a destination with alpha it ends
    // up fully transparent while its neighbours are opaque.
    if (useKey && v == key)
        return 0;
    // The mask is added without a test of the destination's flags, which relies on formats without
    // alpha having an alpha mask of 0.
    return rgb | d.alphaMask;
}

TEST(ConvertImageTest, MatchesTheChannelRuleForEveryRgbPair) {
    std::uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, so a failing pixel comes back on every
    // run. The multiplication wraps modulo 2^32, which is defined for unsigned values. The lowest
    // bits of such a generator repeat after a few steps, so the result mixes in higher ones by
    // shifting; the shifts bind tighter than the ^.
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8 ^ seed << 13;
    };
    int pairs = 0;
    for (const PixelFormatRow& from : PixelFormatTable()) {
        if (!(from.format.flags & PixelFormatRgb))
            continue;
        for (const PixelFormatRow& to : PixelFormatTable()) {
            if (!(to.format.flags & PixelFormatRgb))
                continue;
            ++pairs;
            const std::uint32_t bits = from.format.bitsPerPixel;
            // Shifting a 32-bit 1 by 32 is undefined, so the 32-bit mask is written out. For the
            // other sizes the mask keeps the value within the pixel, since GetAll is later
            // compared with these same numbers.
            const std::uint32_t valueMask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
            Pixels in(24);
            for (std::uint32_t& v : in)
                v = next() & valueMask;
            for (bool useKey : {false, true}) {
                CTestImage src(8, 3, from.format);
                CTestImage dst(8, 3, to.format);
                src.PutAll(in);
                // Taking the key from the picture guarantees at least one match; with 8-bit
                // sources other pixels may match by chance, which the model covers as it compares
                // values and not positions.
                const std::uint32_t key = in[5];
                ConvertImageKeyed(dst, src, useKey, key);
                const Pixels out = dst.GetAll();
                for (std::size_t i = 0; i < in.size(); ++i) {
                    // Equal formats without a key are copied as memory, so bits that belong to no
                    // channel survive: 0xAB123456 in X8R8G8B8 stays as it is. With a key the same
                    // pair goes through the converter, and the pixel comes out as 0x00123456. That
                    // is why the model applies to equal formats only when useKey is set.
                    const std::uint32_t expected =
                        from.format.Equals(to.format) && !useKey
                            ? in[i]
                            : ExpectedPixel(from.format, to.format, in[i], useKey, key) &
                                  (to.format.bitsPerPixel == 32 ? 0xFFFFFFFFu
                                                                : (1u << to.format.bitsPerPixel) - 1);
                    ASSERT_EQ(out[i], expected)
                        << from.name << " -> " << to.name << " key " << useKey << " of " << std::hex << in[i];
                }
            }
        }
    }
    // Pins the number of RGB formats in the table at 19. It also keeps the test from passing with
    // nothing compared, should the filters above stop matching. Adding an RGB format to the table
    // means changing this number.
    EXPECT_EQ(pairs, 19 * 19);
}

// Rows of 24-bit pixels are converted several at a time, 16 or 8 to a group, with the rest done
// apart: every width around those groups gives the rule's pixels, keyed ones included, and nothing
// past the row.
TEST(ConvertImageTest, WideRowsOf24BitPixelsMatchTheRuleAtEveryWidth) {
    std::uint32_t seed = 987;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8 ^ seed << 13;
    };
    int pairs = 0;
    for (const PixelFormatRow& from : PixelFormatTable()) {
        if (!(from.format.flags & PixelFormatRgb) || from.format.bitsPerPixel != 24)
            continue;
        for (const PixelFormatRow& to : PixelFormatTable()) {
            // Leaves the 16-bit and 32-bit destinations.
            if (!(to.format.flags & PixelFormatRgb) || to.format.bitsPerPixel < 16 ||
                to.format.bitsPerPixel == 24)
                continue;
            ++pairs;
            const std::uint32_t dstMask = to.format.bitsPerPixel == 32 ? 0xFFFFFFFFu : 0xFFFFu;
            // The widths sit at and next to multiples of 8 and 16, where a loop over groups hands
            // over to the code for the rest. 77 is the mixed case: four groups of 16, one of 8 and
            // 5 pixels left.
            for (std::uint32_t width : {1u, 8u, 9u, 10u, 15u, 16u, 17u, 23u, 31u, 32u, 33u, 64u, 77u}) {
                const std::uint32_t height = 3;
                Pixels in(width * height);
                for (std::uint32_t& v : in)
                    v = next() & 0xFFFFFF;
                const std::uint32_t key = in[0];
                // The key also inside the first group of eight and in the last pixel of a row.
                for (std::size_t i = 0; i < in.size(); i += 5)
                    in[i] = key;
                for (int run = 0; run < 3; ++run) {
                    // Unkeyed with the widest vectors the processor has, then with 128-bit ones;
                    // keyed.
                    const bool useKey = run == 2;
                    // Only run 0 allows the 256-bit routines, so the keyed run is made with them
                    // off too.
                    AllowWideVectorConversion(run == 0);
                    CTestImage src(width, height, from.format);
                    // The pitch is three pixels more than the width and the fill is 0x5C, which
                    // leaves a strip behind each row where a vector store running over the end
                    // becomes visible.
                    CTestImage dst(width, height, to.format, static_cast<std::int32_t>(width) + 3, 0x5C);
                    src.PutAll(in);
                    ConvertImageKeyed(dst, src, useKey, key);
                    // The switch is global and outlives the test, so it is turned back on before
                    // the assertions: a failing ASSERT returns from the test at once and would
                    // leave the wide routines off for the tests that follow.
                    AllowWideVectorConversion(true);
                    const Pixels out = dst.GetAll();
                    for (std::size_t i = 0; i < in.size(); ++i)
                        ASSERT_EQ(out[i], ExpectedPixel(from.format, to.format, in[i], useKey, key) & dstMask)
                            << from.name << " -> " << to.name << " width " << width << " pixel " << i
                            << " key " << useKey;
                    // Reads the strip behind each row, the last row included, through x values
                    // past the width. Each of its pixels must still be made of the fill byte.
                    for (std::uint32_t y = 0; y < height; ++y)
                        for (std::uint32_t x = width; x < width + 3; ++x)
                            ASSERT_EQ(dst.Get(x, y), to.format.bitsPerPixel == 32 ? 0x5C5C5C5Cu : 0x5C5Cu)
                                << "padding of " << to.name << " width " << width;
                }
            }
        }
    }
    // Guards against a pass with no work done if the format filters were to match nothing.
    EXPECT_GT(pairs, 4);
}

TEST(ConvertImageTest, KeyedPixelsBecomeZero) {
    struct Case {
        Id src;
        Pixels in;
        Id dst;
        bool useKey;
        std::uint32_t key;
        Pixels out;
    };
    // Plain pixels next to the keyed one show that the zero does not spread: 0x102030 gives 0x1000
    // | 0x100 | 0x06 = 0x1106. The key 0x1FF is chosen because its low byte is 0xFF, a value in
    // that picture: cutting the key down to 8 bits would wrongly clear the pixel.
    const Case cases[] = {
        {Id::R8G8B8, {0x102030, 0xFF00FF, 0xFF8040}, Id::R5G6B5, true, 0xFF00FF, {0x1106, 0, 0xFC08}},
        {Id::R8G8B8, {0x102030, 0xFF00FF, 0xFF8040}, Id::R5G6B5, false, 0xFF00FF, {0x1106, 0xF81F, 0xFC08}},
        {Id::R8G8B8,
         {0x102030, 0xFF00FF, 0xFF8040},
         Id::A8R8G8B8,
         true,
         0xFF00FF,
         {0xFF102030, 0, 0xFFFF8040}},
        // Only the raw 24 bits are compared: a key with an upper byte never matches.
        {Id::R8G8B8, {0x102030, 0xFF00FF, 0xFF8040}, Id::R5G6B5, true, 0xFFFF00FF, {0x1106, 0xF81F, 0xFC08}},
        // Equal formats with a key go through the converter.
        {Id::R5G6B5, {0x1234, 0xF81F, 0xFFFF}, Id::R5G6B5, true, 0xF81F, {0x1234, 0, 0xFFFF}},
        // An 8-bit source never matches a key above 0xFF.
        {Id::R3G3B2, {0x00, 0xFF, 0x1F}, Id::R3G3B2, true, 0x1FF, {0x00, 0xFF, 0x1F}},
        // A source with alpha converts every pixel, the key included.
        {Id::A8R8G8B8, {0, 0x00FF00FF, 0}, Id::R5G6B5, true, 0x00FF00FF, {0, 0xF81F, 0}},
    };
    for (const Case& c : cases) {
        CTestImage src(3, 1, Format(c.src));
        CTestImage dst(3, 1, Format(c.dst));
        src.PutAll(c.in);
        ConvertImageKeyed(dst, src, c.useKey, c.key);
        EXPECT_EQ(dst.GetAll(), c.out) << static_cast<int>(c.src) << " key " << std::hex << c.key;
    }
}

TEST(ConvertImageTest, CoversOnlyTheCommonTopLeftArea) {
    // A taller and wider source: destination rows past its height stay as they were.
    CTestImage src(7, 3, Id::R8G8B8, 0, 0xFF);
    // Source 7 x 3 and destination 5 x 5 share 5 columns and 3 rows, so rows 3 and 4 must keep
    // 0xAAAA.
    CTestImage dst(5, 5, Id::R5G6B5, 0, 0xAA);
    ConvertImage(dst, src);
    for (std::uint32_t y = 0; y < 5; ++y)
        for (std::uint32_t x = 0; x < 5; ++x)
            EXPECT_EQ(dst.Get(x, y), y < 3 ? 0xFFFFu : 0xAAAAu) << x << "," << y;

    // A narrower destination pitch-wise: columns past the source width stay too.
    CTestImage narrow(3, 5, Id::R8G8B8, 0, 0xFF);
    // Here the common area is 3 x 4. The pitch of 6 adds one padding column, which the loop reads
    // as x = 5; the untouched columns keep even their X byte, while converted pixels get 0 there.
    CTestImage wide(5, 4, Id::X8R8G8B8, 6, 0xAA);
    ConvertImage(wide, narrow);
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 6; ++x)
            EXPECT_EQ(wide.Get(x, y), x < 3 ? 0x00FFFFFFu : 0xAAAAAAAAu) << x << "," << y;
}

TEST(ConvertImageTest, EqualFormatsAreCopiedRowByRowHonouringEachPitch) {
    const Pixels values = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Contiguous rows.
    {
        CTestImage src(4, 3, Id::R5G6B5);
        CTestImage dst(4, 3, Id::R5G6B5, 0, 0);
        src.PutAll(values);
        ConvertImage(dst, src);
        EXPECT_EQ(dst.GetAll(), values);
    }
    // A wider destination pitch: the padding between rows is untouched.
    {
        CTestImage src(4, 3, Id::R5G6B5);
        CTestImage dst(4, 3, Id::R5G6B5, 6, 0xAA);
        src.PutAll(values);
        ConvertImage(dst, src);
        EXPECT_EQ(dst.GetAll(), values);
        for (std::uint32_t y = 0; y < 3; ++y)
            for (std::uint32_t x = 4; x < 6; ++x)
                EXPECT_EQ(dst.Get(x, y), 0xAAAAu);
    }
    // Both pitches equal the destination width but the source is narrower: still row by row.
    {
        CTestImage src(2, 3, Id::R5G6B5, 4);
        CTestImage dst(4, 3, Id::R5G6B5, 0, 0xAA);
        src.PutAll({1, 2, 3, 4, 5, 6});
        ConvertImage(dst, src);
        EXPECT_EQ(dst.GetAll(), (Pixels{1, 2, 0xAAAA, 0xAAAA, 3, 4, 0xAAAA, 0xAAAA, 5, 6, 0xAAAA, 0xAAAA}));
    }
    // Bottom-up source rows.
    {
        // A negative pitch puts the last row first in memory. The source's storage therefore
        // starts with the 9 of its third row, while the destination, filled top-down, starts with
        // 1. Copying the buffer as one block would turn the picture upside down, so rows have to
        // be addressed through each image's own pitch.
        CTestImage src(4, 3, Id::R8G8B8, -4);
        CTestImage dst(4, 3, Id::R8G8B8, 0, 0);
        src.PutAll(values);
        ConvertImage(dst, src);
        EXPECT_EQ(dst.GetAll(), values);
        EXPECT_EQ(dst.Storage()[0], 1);
        EXPECT_EQ(src.Storage()[0], 9);
    }
}

TEST(ConvertImageTest, PairsNoConverterHandlesLeaveTheDestination) {
    CPixelFormat luminance32;
    luminance32.Set(32, PixelFormatLuminance, 0, 0, 0, 0xFF, 0);
    CPixelFormat rgb12;
    rgb12.Set(12, PixelFormatRgb, 0, 0xF00, 0xF0, 0xF, 0);
    struct Case {
        CPixelFormat src;
        CPixelFormat dst;
    };
    // Several pairs have a pixel size that a converter exists for and fail on the kind of format
    // alone, such as R5G6B5 into a 32-bit luminance format. The 12-bit case is the reverse: a
    // valid RGB format with a size no converter has. The Palette8 source is given no palette here,
    // so its indices have no colours to go through.
    const Case cases[] = {
        {Format(Id::R5G6B5), luminance32},
        {Format(Id::R5G6B5), Format(Id::L8)},
        {rgb12, Format(Id::R5G6B5)},
        {Format(Id::Palette8), Format(Id::R5G6B5)},
        {Format(Id::D16), Format(Id::R5G6B5)},
        {Format(Id::R5G6B5), Format(Id::D16)},
        {Format(Id::Dxt1), Format(Id::R5G6B5)},
        {Format(Id::S8), Format(Id::L8)},
    };
    for (const Case& c : cases) {
        CTestImage src(2, 2, c.src, 0, 0x55);
        CTestImage dst(2, 2, c.dst, 0, 0xAA);
        // The whole storage is compared, not just the pixels. The fills 0x55 and 0xAA differ, so a
        // raw copy of the source would be noticed as well.
        const std::vector<std::uint8_t> before = dst.Storage();
        ConvertImage(dst, src);
        EXPECT_EQ(dst.Storage(), before) << c.src.bitsPerPixel << " -> " << c.dst.bitsPerPixel;
    }
}

TEST(ConvertImageTest, LocksEachUnlockedImageForItsRole) {
    CTestImage src(2, 2, Id::R8G8B8);
    CTestImage dst(2, 2, Id::R5G6B5);
    // An unrelated flag bit is set beforehand to show that locking adds its bit and unlocking
    // removes just that one: 0x40000000 becomes 0x60000000 during the lock and 0x40000000 again
    // after it. The destination is locked with 0x20000000, the source with 0x10000000.
    dst.flags = 0x40000000;
    ConvertImage(dst, src);
    EXPECT_EQ(dst.locks, 1);
    EXPECT_EQ(dst.unlocks, 1);
    EXPECT_EQ(dst.flagsAtLock, 0x60000000u);
    EXPECT_EQ(dst.flags, 0x40000000u);
    EXPECT_EQ(src.locks, 1);
    EXPECT_EQ(src.unlocks, 1);
    EXPECT_EQ(src.flagsAtLock, 0x10000000u);
    EXPECT_EQ(src.flags, 0u);

    // Images that already carry the lock bit for their role are used as they are. The lock counts
    // stay at 1 from the first conversion, and the bits are still set afterwards, so a lock taken
    // by the caller remains the caller's to release.
    src.flags = 0x10000000;
    dst.flags = 0x20000000;
    ConvertImage(dst, src);
    EXPECT_EQ(dst.locks, 1);
    EXPECT_EQ(src.locks, 1);
    EXPECT_EQ(dst.flags, 0x20000000u);
    EXPECT_EQ(src.flags, 0x10000000u);
}

// A one-row palette of 32-bit x8b8g8r8 entries, as a DirectDraw palette is held.
CTestImage MakePalette(const Pixels& entries, Id id = Id::X8B8G8R8) {
    // The image's width is the number of entries, and this is the bound an index is checked
    // against.
    CTestImage palette(static_cast<std::uint32_t>(entries.size()), 1, id);
    palette.PutAll(entries);
    return palette;
}

TEST(ConvertPixelsTest, PaletteIndicesGoThroughTheirEntries) {
    const CTestImage palette = MakePalette({0x00000000, 0x000000FF, 0x0000FF00, 0x00FF0000});
    CTestImage src(5, 1, Id::Palette8);
    src.PutAll({0, 1, 2, 3, 200});
    struct Case {
        Id dst;
        bool useKey;
        std::uint32_t key;
        Pixels out;
    };
    // The key is compared with the index, not with the colour it stands for: key 1 clears the
    // pixel of index 1, whose entry is 0x000000FF. That entry has red in its low byte and so gives
    // 0xF800 in R5G6B5. Index 200 lies past the four entries and takes the colour of entry 0,
    // which in A8R8G8B8 is opaque black, 0xFF000000, in contrast to the plain 0 of a keyed pixel.
    const Case cases[] = {
        {Id::R5G6B5, false, 0, {0, 0xF800, 0x07E0, 0x001F, 0}},
        {Id::R5G6B5, true, 1, {0, 0, 0x07E0, 0x001F, 0}},
        {Id::A8R8G8B8, true, 2, {0xFF000000, 0xFFFF0000, 0, 0xFF0000FF, 0xFF000000}},
        {Id::R8G8B8, false, 0, {0, 0xFF0000, 0x00FF00, 0x0000FF, 0}},
        {Id::R3G3B2, false, 0, {0, 0xE0, 0x1C, 0x03, 0}},
    };
    for (const Case& c : cases) {
        CTestImage dst(5, 1, c.dst, 0, 0xAA);
        EXPECT_TRUE(ConvertPixels(dst, src, &palette, c.useKey, c.key));
        EXPECT_EQ(dst.GetAll(), c.out) << static_cast<int>(c.dst);
    }
}

TEST(ConvertPixelsTest, EntriesOfTheDestinationFormatAreStoredUnchanged) {
    const CTestImage palette = MakePalette({0x12345678, 0x9ABCDEF0}, Id::A8R8G8B8);
    CTestImage src(2, 1, Id::Palette8);
    src.PutAll({1, 0});
    CTestImage dst(2, 1, Id::A8R8G8B8);
    ConvertPixels(dst, src, &palette, false, 0);
    EXPECT_EQ(dst.GetAll(), (Pixels{0x9ABCDEF0, 0x12345678}));
    // With a key the entries are converted, and made opaque.
    ConvertPixels(dst, src, &palette, true, 7);
    // Key 7 equals neither index, so no pixel is cleared, yet its presence alone rules out the
    // plain store: the entries' own alpha bytes 0x9A and 0x12 are replaced by 0xFF. Palette alpha
    // is thus kept only when the formats are equal and no key is in use.
    EXPECT_EQ(dst.GetAll(), (Pixels{0xFFBCDEF0, 0xFF345678}));
}

TEST(ConvertPixelsTest, PaletteSizesAndSourceSizesOutsideTheFamilyDoNothing) {
    const CTestImage palette24 = MakePalette({0x0000FF, 0x00FF00}, Id::R8G8B8);
    const CTestImage palette16 = MakePalette({0xF800, 0x001F}, Id::R5G6B5);
    CTestImage src(2, 1, Id::Palette8);
    src.PutAll({1, 0});
    // The first two destinations are converted. Index 1 is green and index 0 blue in the 24-bit
    // palette, giving 0x1C and 0x03; the 16-bit palette widens 0x001F to 0x0000F8 and 0xF800 to
    // 0xF80000. Only the 4-bit source and the absent palette further down return false and leave
    // the pixels alone.
    CTestImage dst8(2, 1, Id::R3G3B2, 0, 0xAA);
    ConvertPixels(dst8, src, &palette24, false, 0);
    EXPECT_EQ(dst8.GetAll(), (Pixels{0x1C, 0x03}));
    CTestImage dst24(2, 1, Id::R8G8B8, 0, 0xAA);
    ConvertPixels(dst24, src, &palette16, false, 0);
    EXPECT_EQ(dst24.GetAll(), (Pixels{0x0000F8, 0xF80000}));

    CTestImage src4(2, 1, Id::Palette4, 4);
    CTestImage untouched(2, 1, Id::R5G6B5, 0, 0xAA);
    EXPECT_FALSE(ConvertPixels(untouched, src4, &palette16, false, 0));
    EXPECT_FALSE(ConvertPixels(untouched, src, nullptr, false, 0));
    EXPECT_EQ(untouched.GetAll(), (Pixels{0xAAAA, 0xAAAA}));
}

// Reinterprets the bits instead of converting the number, so a table can name an exact float:
// 0x31000000 has the exponent field 98, and 98 - 127 = -29, hence 2^-29.
float DepthOf(std::uint32_t bits) {
    return std::bit_cast<float>(bits);
}

TEST(ConvertDepthTest, FloatDepthIntoFixedAndPackedDepth) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float f;
        Id dst;
        std::uint32_t expected;
    };
    // Z16 scales by 65535 and cuts towards zero: 0.5 gives 32767.5 and so 32767. Z32 scales by
    // 2^31, where 1.0 no longer fits a signed 32-bit integer and, like NaN, yields 0x80000000. D16
    // takes that same scaled integer and stores the position of its highest set bit in the top 5
    // bits and the bits below it, left-aligned, in the other 11: 0.75 scales to 2^30 + 2^29,
    // giving 30 << 11 | 0x400 = 0xF400. For NaN the highest bit is 31, hence 0xF800.
    const Case cases[] = {
        {0.5f, Id::Z16, 32767},
        {0.5f, Id::Z32, 0x40000000},
        {0.25f, Id::Z32, 0x20000000},
        {-0.5f, Id::Z16, 0x8001},    // -32767 keeps its low 16 bits
        {1.0f, Id::Z32, 0x80000000}, // out of range: the processor's answer
        {nan, Id::Z32, 0x80000000},
        {2.0f, Id::Z16, 0xFFFE},                  // 131070 keeps its low 16 bits
        {0.5f, Id::D16, 0xF000},                  // exponent 30, no mantissa
        {0.75f, Id::D16, 0xF400},                 // exponent 30, mantissa 0b1 left-aligned
        {DepthOf(0x31000000), Id::D16, 2u << 11}, // 2^-29 scales to 4: exponent 2
        {0.0f, Id::D16, 0},
        {nan, Id::D16, 0xF800},
    };
    for (const Case& c : cases) {
        CTestImage src(1, 1, Id::D32);
        CTestImage dst(1, 1, c.dst, 0, 0xAA);
        src.Put(0, 0, std::bit_cast<std::uint32_t>(c.f));
        ConvertImage(dst, src);
        EXPECT_EQ(dst.Get(0, 0), c.expected) << c.f << " -> " << static_cast<int>(c.dst);
    }
}

TEST(ConvertDepthTest, SmallValuesLeftAlignTheirMantissa) {
    // 11 = 0b1011: exponent 3, the three bits below (0b011) left-aligned into 11 bits.
    CTestImage src(2, 1, Id::D32);
    // Dividing by 2^31 is exact in a float, so the scaling gets back exactly 11 and 1. The value 1
    // has its highest bit at position 0 and nothing below it, so it packs to 0, the same as a
    // depth of 0.0.
    src.PutAll({std::bit_cast<std::uint32_t>(11.0f / 2147483648.0f),
                std::bit_cast<std::uint32_t>(1.0f / 2147483648.0f)});
    CTestImage dst(2, 1, Id::D16);
    ConvertDepth(dst, src);
    EXPECT_EQ(dst.GetAll(), (Pixels{3u << 11 | 0x300, 0}));
}

TEST(ConvertDepthTest, OtherPairsDoNothing) {
    struct Case {
        Id src;
        Id dst;
    };
    const Case cases[] = {
        {Id::Z32, Id::Z16},   // both fixed-point
        {Id::Z16, Id::D16},   // source not 32-bit
        {Id::D32, Id::Z24},   // destination neither 16 nor 32 bits
        {Id::D32, Id::D24X8}, // floating-point packing is 16-bit only
    };
    for (const Case& c : cases) {
        // The fill makes a D32 source 0x3F3F3F3F, an ordinary depth of about 0.75, so the pair
        // itself is what stops the conversion and not an odd value.
        CTestImage src(1, 1, c.src, 0, 0x3F);
        CTestImage dst(1, 1, c.dst, 0, 0xAA);
        const std::vector<std::uint8_t> before = dst.Storage();
        ConvertImage(dst, src);
        EXPECT_EQ(dst.Storage(), before) << static_cast<int>(c.src) << " -> " << static_cast<int>(c.dst);
    }
}

TEST(ShiftSignedTest, ShiftsRightForPositiveAndLeftForNegative) {
    EXPECT_EQ(ShiftSigned(0x80, 3), 0x10u);
    EXPECT_EQ(ShiftSigned(0x80, -3), 0x400u);
    EXPECT_EQ(ShiftSigned(0x80, 0), 0x80u);
    EXPECT_EQ(ShiftSigned(1, -31), 0x80000000u);
    // C++ leaves a shift by 32 or more undefined, and x86 uses only the low 5 bits of the count,
    // which would return the value unchanged for 32. The zero therefore has to come from an
    // explicit check of the count, in both directions.
    EXPECT_EQ(ShiftSigned(0xFFFFFFFF, 32), 0u);
    EXPECT_EQ(ShiftSigned(1, -40), 0u);
}

// The same colour as kMagentaKey, packed as R5G6B5: red 0xF800 and blue 0x1F.
constexpr std::uint16_t kMagenta565 = 0xF81F;
const CColor kMagentaKey(0xFFFF00FF);

// A w x h 16-bit image whose pixel (x, y) is 0x100 * y + x + 1.
CTestImage Numbered(std::uint32_t w, std::uint32_t h, Id id = Id::R5G6B5) {
    // At the sizes used here the values stay far below both the key and the 0xAAAA fill (the last
    // pixel of 10 x 6 is 0x50A), so no pixel is skipped by accident and an untouched one cannot
    // pass for a copied one.
    CTestImage image(w, h, id);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            image.Put(x, y, 0x100 * y + x + 1);
    return image;
}

// Pixel (x, y) of dst after a blit: the expected source position or nothing.
void ExpectBlit(const CTestImage& dst, std::int32_t offsetX, std::int32_t offsetY, std::int32_t x0,
                std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    for (std::uint32_t y = 0; y < dst.height; ++y) {
        for (std::uint32_t x = 0; x < dst.width; ++x) {
            const bool inside = static_cast<std::int32_t>(x) >= x0 && static_cast<std::int32_t>(x) <= x1 &&
                                static_cast<std::int32_t>(y) >= y0 && static_cast<std::int32_t>(y) <= y1;
            // The offset is source position minus destination position and may be negative, so the
            // sum is formed in signed arithmetic first. With offsetX = -6, destination column 6
            // must hold source column 0.
            const std::uint32_t expected =
                inside ? 0x100u * static_cast<std::uint32_t>(static_cast<std::int32_t>(y) + offsetY) +
                             static_cast<std::uint32_t>(static_cast<std::int32_t>(x) + offsetX) + 1
                       : 0xAAAAu;
            EXPECT_EQ(dst.Get(x, y), expected) << x << "," << y;
        }
    }
}

TEST(BlitTransparentTest, SkipsKeyPixelsAndKeepsTheDestinationThere) {
    CTestImage src = Numbered(4, 3);
    src.Put(1, 0, kMagenta565);
    src.Put(3, 2, kMagenta565);
    CTestImage dst(6, 5, Id::R5G6B5);
    // The rectangles include their right and bottom edges: the destination is 5 x 4 and the source
    // 4 x 3, so the smaller one decides and columns 1 to 4 of rows 1 to 3 are drawn.
    BlitTransparent(dst, CImageRect().Set(1, 1, 5, 4), src, CImageRect().Set(0, 0, 3, 2), kMagentaKey);
    for (std::uint32_t y = 0; y < 5; ++y) {
        for (std::uint32_t x = 0; x < 6; ++x) {
            std::uint32_t expected = 0xAAAA;
            if (x >= 1 && x <= 4 && y >= 1 && y <= 3)
                expected = src.Get(x - 1, y - 1);
            // Where the source holds the key the old pixel must remain: source (1, 0) and (3, 2)
            // leave 0xAAAA at (2, 1) and (4, 3).
            if (expected == kMagenta565)
                expected = 0xAAAA;
            EXPECT_EQ(dst.Get(x, y), expected) << x << "," << y;
        }
    }
    EXPECT_EQ(dst.locks, 1);
    EXPECT_EQ(dst.unlocks, 1);
    EXPECT_EQ(src.locks, 1);
    EXPECT_EQ(dst.flags, 0u);
}

TEST(BlitTransparentTest, EveryRowLengthAndOffsetKeepsTheDestinationExactlyUnderKeyPixels) {
    // Rows of 1 to 40 pixels from odd columns, the key alone, in runs of every length, and absent,
    // as the interface bar's picture has them; the destination is compared with a pixel-by-pixel
    // expectation, its pixels outside the rectangle included.
    std::uint32_t state = 12345;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    CTestImage src(48, 6, Id::R5G6B5);
    for (std::uint32_t y = 0; y < 6; ++y)
        for (std::uint32_t x = 0; x < 48;) {
            const std::uint32_t run = 1 + next() % 11;
            const bool keyed = next() % 3 == 0;
            // The inner loop also advances x, which is why the outer one has no step of its own;
            // the bound on x cuts the last run at the row's end.
            for (std::uint32_t i = 0; i < run && x < 48; ++i, ++x)
                src.Put(x, y, keyed ? kMagenta565 : (next() & 0xFFFF) | 1);
        }
    for (std::int32_t width = 1; width <= 40; ++width) {
        // The two starting columns follow different cycles, 0 to 6 and 0 to 4, so source and
        // destination meet in many relative alignments. Even the largest start plus 40 pixels
        // stays inside the 48 columns, which keeps clipping out of this test.
        const std::int32_t srcLeft = width % 7, dstLeft = width % 5;
        CTestImage dst(48, 6, Id::R5G6B5);
        for (std::uint32_t y = 0; y < 6; ++y)
            for (std::uint32_t x = 0; x < 48; ++x)
                dst.Put(x, y, 0x1000 + y * 48 + x);
        // Source rows 0 to 3 land in rows 1 to 4, leaving rows 0 and 5 to show any write above or
        // below the rectangle.
        BlitTransparent(dst, CImageRect().Set(dstLeft, 1, dstLeft + width - 1, 4), src,
                        CImageRect().Set(srcLeft, 0, srcLeft + width - 1, 3), kMagentaKey);
        for (std::uint32_t y = 0; y < 6; ++y)
            for (std::int32_t x = 0; x < 48; ++x) {
                std::uint32_t expected = 0x1000 + y * 48 + static_cast<std::uint32_t>(x);
                if (y >= 1 && y <= 4 && x >= dstLeft && x < dstLeft + width) {
                    const std::uint32_t v = src.Get(x - dstLeft + srcLeft, y - 1);
                    if (v != kMagenta565)
                        expected = v;
                }
                ASSERT_EQ(dst.Get(x, y), expected) << "width " << width << " at " << x << "," << y;
            }
    }
}

TEST(BlitTransparentTest, AnImageOntoItselfCopiesPixelByPixelFromTheLeft) {
    // Moved two pixels right within one row: each pixel is read after the copy of the pixel two to
    // its left has reached it, so pixel 0 repeats in every even column, and pixel 3, which kept its
    // own value under the key of pixel 1, in every odd one.
    CTestImage image(20, 1, Id::R5G6B5);
    for (std::uint32_t x = 0; x < 20; ++x)
        image.Put(x, 0, x == 1 ? kMagenta565 : 0x100 + x);
    // Column 2 takes 0x100 from column 0, column 3 keeps 0x103 because column 1 holds the key, and
    // column 4 then reads the new 0x100 in column 2. A copy that loaded several pixels before
    // storing them would put the old 0x102 into column 4, so overlapping rows must go one pixel at
    // a time.
    BlitTransparent(image, CImageRect().Set(2, 0, 19, 0), image, CImageRect().Set(0, 0, 17, 0), kMagentaKey);
    for (std::uint32_t x = 2; x < 20; ++x)
        EXPECT_EQ(image.Get(x, 0), x % 2 == 0 ? 0x100u : 0x103u) << x;
}

TEST(BlitTransparentTest, PacksTheKeyInTheSourceFormat) {
    CTestImage src(3, 1, Id::R5G5B5);
    // In R5G5B5 the magenta key packs to 0x7C1F, so the first pixel is skipped. 0xF81F, the key's
    // value in R5G6B5, is an ordinary pixel here and is copied.
    src.PutAll({0x7C1F, kMagenta565, 0x0001});
    CTestImage dst(3, 1, Id::R5G5B5);
    BlitTransparent(dst, CImageRect().Set(0, 0, 2, 0), src, CImageRect().Set(0, 0, 2, 0), kMagentaKey);
    EXPECT_EQ(dst.GetAll(), (Pixels{0xAAAA, kMagenta565, 0x0001}));
}

TEST(BlitTransparentTest, ClipsAtEveryEdgeMovingBothStartsTogether) {
    struct Case {
        const char* what;
        CImageRect dstRect;
        CImageRect srcRect;
        // dst (x, y) receives src (x + offsetX, y + offsetY) over the inclusive dst box.
        std::int32_t offsetX, offsetY, x0, y0, x1, y1;
    };
    const auto R = [](int l, int t, int r, int b) { return CImageRect().Set(l, t, r, b); };
    // Cutting an edge off one rectangle moves the start of the other by the same amount, which
    // keeps the offset constant. In "both corners out" the destination loses 3 columns on the
    // left, so the source starts at column 3; the source loses 2 rows at the top, so the
    // destination starts at row 2. Source columns 3 to 9 are 7 wide, which ends the copy at
    // destination column 6.
    const Case cases[] = {
        {"inside", R(1, 1, 3, 2), R(2, 1, 9, 9), 1, 0, 1, 1, 3, 2},
        {"dst right", R(6, 0, 15, 1), R(0, 0, 9, 9), -6, 0, 6, 0, 7, 1},
        {"dst bottom", R(0, 4, 1, 20), R(0, 0, 9, 9), 0, -4, 0, 4, 1, 5},
        {"dst left and top", R(-2, -1, 3, 2), R(0, 0, 9, 9), 2, 1, 0, 0, 3, 2},
        {"src left and top", R(0, 0, 7, 5), R(-1, -2, 9, 9), -1, -2, 1, 2, 7, 5},
        {"src right and bottom", R(0, 0, 7, 5), R(7, 4, 20, 20), 7, 4, 0, 0, 2, 1},
        {"both corners out", R(-3, 0, 7, 5), R(0, -2, 9, 9), 3, -2, 0, 2, 6, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTestImage src = Numbered(10, 6);
        CTestImage dst(8, 6, Id::R5G6B5);
        BlitTransparent(dst, c.dstRect, src, c.srcRect, kMagentaKey);
        ExpectBlit(dst, c.offsetX, c.offsetY, c.x0, c.y0, c.x1, c.y1);
    }
}

TEST(BlitTransparentTest, DrawsNothingWhenOutsideOrOfAnotherFormat) {
    struct Case {
        const char* what;
        Id srcFormat;
        Id dstFormat;
        CImageRect dstRect;
        CImageRect srcRect;
    };
    const auto R = [](int l, int t, int r, int b) { return CImageRect().Set(l, t, r, b); };
    // In the last case each rectangle overlaps its own image, yet nothing remains: clipping 4
    // columns off the destination's left moves the source start to column 4, past its right edge
    // at 3. The rectangles starting at column 8 and row 6 lie just outside, since the images end
    // at column 7 and row 5.
    const Case cases[] = {
        {"formats differ", Id::R5G6B5, Id::R5G5B5, R(0, 0, 3, 3), R(0, 0, 3, 3)},
        {"32-bit pixels", Id::X8R8G8B8, Id::X8R8G8B8, R(0, 0, 3, 3), R(0, 0, 3, 3)},
        {"8-bit pixels", Id::R3G3B2, Id::R3G3B2, R(0, 0, 3, 3), R(0, 0, 3, 3)},
        {"dst rect beyond the right", Id::R5G6B5, Id::R5G6B5, R(8, 0, 12, 3), R(0, 0, 3, 3)},
        {"dst rect above", Id::R5G6B5, Id::R5G6B5, R(0, -9, 3, -1), R(0, 0, 3, 3)},
        {"src rect beyond the bottom", Id::R5G6B5, Id::R5G6B5, R(0, 0, 3, 3), R(0, 6, 3, 9)},
        {"source ends left of the destination", Id::R5G6B5, Id::R5G6B5, R(-4, 0, 1, 3), R(0, 0, 3, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTestImage src(10, 6, c.srcFormat, 0, 0x11);
        CTestImage dst(8, 6, c.dstFormat, 0, 0xAA);
        const std::vector<std::uint8_t> before = dst.Storage();
        BlitTransparent(dst, c.dstRect, src, c.srcRect, kMagentaKey);
        EXPECT_EQ(dst.Storage(), before);
        // Whether an image is locked before the call gives up is left open; what counts is that
        // each lock has its unlock and no lock bit remains.
        EXPECT_EQ(dst.locks, dst.unlocks);
        EXPECT_EQ(dst.flags, 0u);
    }
}

} // namespace
