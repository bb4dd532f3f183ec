/*
 * Checks fills, clipping and line drawing pixel by pixel on small in-memory images. Most tests run
 * a table of cases, each on a fresh image, and compare every pixel, so a stray write fails as
 * surely as a missing one. Fill tests expect untouched memory to read 0xAA, while tests that
 * collect lit pixels start from zeroed images. Lock counters on the test image show which calls
 * lock and which leave that to the caller.
 */
#include "engine/image/Draw.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "engine/image/TestImage.h"

namespace {

using Id = PixelFormatId;
using Points = std::set<std::pair<int, int>>;

// All four bounds are inclusive: R(2, 1, 5, 3) covers 4 by 3 pixels.
CImageRect R(int left, int top, int right, int bottom) {
    return CImageRect().Set(left, top, right, bottom);
}

// The 64-bit parameters let unsigned loop counters be compared with signed bounds, which may be
// negative, without wrapping.
bool InBox(const CImageRect& box, std::int64_t x, std::int64_t y) {
    return x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;
}

TEST(FillRectTest, FillsTheInclusiveRectangleOnly) {
    CTestImage image(8, 6, Id::R5G6B5);
    const CColor white(0x00FFFFFF);
    CImage::FillRect(image, R(2, 1, 5, 3), &white);
    for (std::uint32_t y = 0; y < 6; ++y)
        for (std::uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(image.Get(x, y), InBox(R(2, 1, 5, 3), x, y) ? 0xFFFFu : 0xAAAAu) << x << "," << y;
    EXPECT_EQ(image.locks, 1);
    EXPECT_EQ(image.unlocks, 1);
    // This is ImageLockWrite: the flag has to be set before Lock runs, so that Lock can see which
    // access is wanted.
    EXPECT_EQ(image.flagsAtLock, 0x20000000u);
}

TEST(FillRectTest, StoresThePackedValueForEachPixelSize) {
    // A 12-bit format has no fill routine, so it must reach the default branch and leave the
    // pixels alone.
    CPixelFormat rgb12;
    rgb12.Set(12, PixelFormatRgb, 0, 0xF00, 0xF0, 0xF, 0);
    struct Case {
        CPixelFormat format;
        std::uint32_t colour;
        std::vector<std::uint8_t> firstBytes; // of pixel (1, 1), then the byte after it
    };
    const auto F = [](Id id) { return CPixelFormat().FromId(id); };
    // Bytes are listed lowest address first. Grey 0x808080 packs to 16, 32 and 16 in R5G6B5, which
    // is 0x8410, stored as 10 84. Palette formats keep just the low bits of the colour value, and
    // D16 and L8 pack to 0.
    const Case cases[] = {
        {F(Id::R3G3B2), 0x00FFFFFF, {0xFF, 0xAA}},
        {F(Id::R5G6B5), 0x00808080, {0x10, 0x84, 0xAA}},
        {F(Id::R8G8B8), 0x00123456, {0x56, 0x34, 0x12, 0xAA}},
        {F(Id::X8R8G8B8), 0xFF123456, {0x56, 0x34, 0x12, 0x00, 0xAA}},
        {F(Id::Palette8), 0x00001234, {0x34, 0xAA}},
        {F(Id::Palette16), 0x00123456, {0x56, 0x34, 0xAA}},
        {F(Id::D16), 0x00FFFFFF, {0x00, 0x00, 0xAA}},
        {F(Id::L8), 0x00FFFFFF, {0x00, 0xAA}},
        {F(Id::Palette4), 0x00FFFFFF, {0xAA}},
        {F(Id::Dxt1), 0x00FFFFFF, {0xAA}},
        {rgb12, 0x00FFFFFF, {0xAA}},
    };
    for (const Case& c : cases) {
        CTestImage image(3, 3, c.format);
        const CColor colour(c.colour);
        CImage::FillRect(image, R(1, 1, 1, 1), &colour);
        const std::size_t bytes = c.format.bitsPerPixel / 8;
        // Pixel (1, 1) is the fifth in rows of three, so R8G8B8 starts at byte 12.
        const std::size_t start = (3 + 1) * bytes;
        for (std::size_t i = 0; i < c.firstBytes.size(); ++i)
            EXPECT_EQ(image.Storage()[start + i], c.firstBytes[i]) << c.format.bitsPerPixel << " byte " << i;
        // Below one byte per pixel the start offset is 0 and proves little, so the whole storage
        // is compared instead.
        if (bytes == 0) {
            EXPECT_EQ(image.Storage(), std::vector<std::uint8_t>(image.Storage().size(), 0xAA));
        }
    }
}

TEST(FillRectTest, ClipsToTheImageAtEveryEdge) {
    struct Case {
        const char* what;
        CImageRect rect;
        CImageRect filled;
        bool any;
    };
    // The filled rectangle is ignored when any is false. For "left of the image" the clipped right
    // edge stays at -1, below the left edge 0, which counts as empty.
    const Case cases[] = {
        {"left", R(-3, 1, 2, 2), R(0, 1, 2, 2), true},
        {"top", R(1, -5, 2, 0), R(1, 0, 2, 0), true},
        {"right", R(6, 2, 40, 3), R(6, 2, 7, 3), true},
        {"bottom", R(0, 4, 1, 100), R(0, 4, 1, 5), true},
        {"all sides", R(-10, -10, 100, 100), R(0, 0, 7, 5), true},
        {"left of the image", R(-9, 0, -1, 5), R(0, 0, 0, 0), false},
        {"below the image", R(0, 6, 7, 9), R(0, 0, 0, 0), false},
        {"empty", R(5, 3, 4, 3), R(0, 0, 0, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTestImage image(8, 6, Id::R5G6B5);
        const CColor colour(0x000000FF);
        CImage::FillRect(image, c.rect, &colour);
        for (std::uint32_t y = 0; y < 6; ++y)
            for (std::uint32_t x = 0; x < 8; ++x)
                EXPECT_EQ(image.Get(x, y), c.any && InBox(c.filled, x, y) ? 0x001Fu : 0xAAAAu)
                    << x << "," << y;
        // Nothing past the last row either.
        EXPECT_EQ(image.Storage().back(), 0xAA);
    }
}

// The top byte 0x12 must survive, since no packing takes place on this path. The right bound 9 is
// cut to 3, and no lock is taken.
TEST(FillRectTest, FillRect32StoresTheValueAsItIs) {
    CTestImage image(4, 2, Id::A8R8G8B8);
    FillRect32(image, R(1, 0, 9, 0), 0x12345678);
    EXPECT_EQ(image.GetAll(), (std::vector<std::uint32_t>{0xAAAAAAAA, 0x12345678, 0x12345678, 0x12345678,
                                                          0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA}));
    EXPECT_EQ(image.locks, 0);
}

TEST(FillTest, ClearsOnlyTheWidthOfEachRow) {
    const CColor black(0);
    // A pitch of 5 over a width of 3 rules out the single memset, so columns 3 and 4 must keep
    // their old value.
    CTestImage padded(3, 2, Id::R5G6B5, 5);
    CImage::Fill(padded, &black);
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 5; ++x)
            EXPECT_EQ(padded.Get(x, y), x < 3 ? 0u : 0xAAAAu) << x << "," << y;
    EXPECT_EQ(padded.locks, 1);

    // Here pitch equals width and the memset path runs over 3 * 3 * 2 = 18 bytes. The last storage
    // byte lies past them and must survive.
    CTestImage contiguous(3, 2, Id::R8G8B8);
    CImage::Fill(contiguous, &black);
    EXPECT_EQ(contiguous.GetAll(), std::vector<std::uint32_t>(6, 0));
    EXPECT_EQ(contiguous.Storage().back(), 0xAA);

    const CColor red(0xFFFF0000);
    CTestImage locked(3, 2, Id::R5G6B5, 4);
    // With the write bit already set, Fill must neither call Lock nor clear the caller's flag on
    // the way out.
    locked.flags = 0x20000000;
    CImage::Fill(locked, &red);
    EXPECT_EQ(locked.GetAll(), std::vector<std::uint32_t>(6, 0xF800));
    EXPECT_EQ(locked.Get(3, 0), 0xAAAAu);
    EXPECT_EQ(locked.locks, 0);
    EXPECT_EQ(locked.flags, 0x20000000u);
}

TEST(ClipLineTest, MovesEndPointsOntoTheRectangle) {
    struct Case {
        CImageRect clip;
        int x0, y0, x1, y1;
        bool visible;
        int rx0, ry0, rx1, ry1;
    };
    const CImageRect box = R(0, 0, 99, 99);
    // In the other-diagonal case the line is x + y = 100. The end (120,-20) moves to (99,1) on the
    // right edge, then the start moves to (1,99) on the bottom edge. The corner case follows x + y
    // = -5, which meets the top edge at x = -5, outside the box, so it is refused.
    const Case cases[] = {
        {box, 10, 10, 20, 30, true, 10, 10, 20, 30},   // inside: unchanged
        {box, -50, 50, 50, 50, true, 0, 50, 50, 50},   // start beyond the left edge
        {box, -10, -10, 200, 100, true, 9, 0, 99, 47}, // both ends out
        {box, -20, 120, 120, -20, true, 1, 99, 99, 1}, // both ends out, the other diagonal
        {box, -5, -5, -1, 50, false, -5, -5, -1, 50},  // both beyond the left edge
        {box, 50, 50, 150, 100, true, 50, 50, 99, 75}, // right edge, 74.5 rounds up
        {box, 50, 50, 60, 150, true, 50, 50, 55, 99},  // bottom edge, 54.9 rounds to 55
        {box, 50, 50, 40, -50, true, 50, 50, 45, 0},   // top edge
        {box, -20, 30, 40, 60, true, 0, 40, 40, 60},   // left edge
        {box, -10, 5, 5, -10, false, -10, 5, 5, -10},  // passes outside the corner
        {R(10, 20, 50, 40), 0, 30, 60, 30, true, 10, 30, 50, 30},
        {R(10, 20, 50, 40), 30, 0, 30, 100, true, 30, 20, 30, 40},
    };
    for (const Case& c : cases) {
        // ClipLine writes through its references, so it works on copies and the message can still
        // print the original ends.
        int x0 = c.x0, y0 = c.y0, x1 = c.x1, y1 = c.y1;
        EXPECT_EQ(ClipLine(c.clip, x0, y0, x1, y1), c.visible)
            << "(" << c.x0 << "," << c.y0 << ")-(" << c.x1 << "," << c.y1 << ")";
        // A refused segment may have been partly moved, so its coordinates are not checked.
        if (c.visible) {
            EXPECT_EQ(x0, c.rx0);
            EXPECT_EQ(y0, c.ry0);
            EXPECT_EQ(x1, c.rx1);
            EXPECT_EQ(y1, c.ry1);
        }
    }
}

// Any nonzero pixel within the width counts as lit, so the image must start zeroed. A set has no
// drawing order, which lets a line and its reverse share one expected result.
Points LitPixels(const CTestImage& image) {
    Points lit;
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 0; x < image.width; ++x)
            if (image.Get(x, y) != 0)
                lit.insert({static_cast<int>(x), static_cast<int>(y)});
    return lit;
}

TEST(DrawLineTest, LightsTheBresenhamPixels) {
    struct Case {
        int x0, y0, x1, y1;
        Points lit;
    };
    // Reversed pairs must light identical pixels. From (0,5) to (5,3) the decision value starts at
    // 2 * 2 - 5 = -1, so y drops at x = 2 and again at x = 4.
    const Case cases[] = {
        {0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        {5, 2, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {2, 2, 2, 2, {{2, 2}}},
        {0, 0, 2, 5, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
        {2, 5, 0, 0, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
        {5, 0, 3, 5, {{5, 0}, {5, 1}, {4, 2}, {4, 3}, {3, 4}, {3, 5}}},
        {0, 5, 5, 3, {{0, 5}, {1, 5}, {2, 4}, {3, 4}, {4, 3}, {5, 3}}},
        {1, 6, 6, 6, {{1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 6}}},
        {7, 7, 7, 4, {{7, 4}, {7, 5}, {7, 6}, {7, 7}}},
    };
    for (const Case& c : cases) {
        CTestImage image(8, 8, Id::R5G6B5, 0, 0);
        DrawLine16(image, c.x0, c.y0, c.x1, c.y1, R(0, 0, 7, 7), 0xFFFF);
        EXPECT_EQ(LitPixels(image), c.lit)
            << "(" << c.x0 << "," << c.y0 << ")-(" << c.x1 << "," << c.y1 << ")";
    }
}

TEST(DrawLineTest, ClipsToTheRectangleAndToTheImage) {
    struct Case {
        const char* what;
        CImageRect clip;
        int x0, y0, x1, y1;
        Points lit;
    };
    // The clip is first cut to the image: -9..99 becomes 0..7, so the line from x = -3 to 20
    // lights the full row. A clip starting at 10 leaves nothing to draw in.
    const Case cases[] = {
        {"clip inside", R(2, 2, 5, 5), 0, 0, 7, 7, {{2, 2}, {3, 3}, {4, 4}, {5, 5}}},
        {"clip past the image", R(0, 0, 99, 99), 4, 4, 50, 50, {{4, 4}, {5, 5}, {6, 6}, {7, 7}}},
        {"clip before the image",
         R(-9, -9, 99, 99),
         -3,
         1,
         20,
         1,
         {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}}},
        {"wholly outside", R(0, 0, 7, 7), 9, 0, 20, 5, {}},
        {"clip outside the image", R(10, 10, 20, 20), 0, 0, 30, 30, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTestImage image(8, 8, Id::R5G6B5, 0, 0);
        DrawLine16(image, c.x0, c.y0, c.x1, c.y1, c.clip, 0xFFFF);
        EXPECT_EQ(LitPixels(image), c.lit);
        EXPECT_EQ(image.Storage().back(), 0);
    }
}

// Has just the x and y members that the template overload of DrawLine reads, so the test also
// covers that overload.
struct CPoint {
    std::int32_t x;
    std::int32_t y;
};

TEST(DrawLineTest, PacksTheColourAndChoosesTheMemberBySize) {
    struct Case {
        Id format;
        std::uint32_t colour;
        std::uint32_t pixel;
    };
    // Alpha is dropped, so 0xFF123456 is expected as 0x00123456. B8G8R8 reverses the byte order,
    // and the palette formats cut 0x0107 to 0x07 and 0x12345 to 0x2345.
    const Case cases[] = {
        {Id::R3G3B2, 0xFFFFFFFF, 0xFF},         {Id::R5G6B5, 0xFFFFFFFF, 0xFFFF},
        {Id::R8G8B8, 0x00123456, 0x123456},     {Id::B8G8R8, 0x00123456, 0x563412},
        {Id::A8R8G8B8, 0xFF123456, 0x00123456}, {Id::Palette8, 0x00000107, 0x07},
        {Id::Palette16, 0x00012345, 0x2345},    {Id::D16, 0xFFFFFFFF, 0},
    };
    for (const Case& c : cases) {
        CTestImage image(4, 3, c.format);
        const CColor colour(c.colour);
        CImage::DrawLine(image, CPoint{0, 1}, CPoint{3, 1}, R(0, 0, 3, 2), &colour);
        // Builds the untouched pixel from one 0xAA per byte, giving 0xAAAAAA at 24 bits.
        std::uint32_t untouched = 0;
        for (std::uint32_t i = 0; i < image.format.bitsPerPixel / 8; ++i)
            untouched = untouched << 8 | 0xAA;
        for (std::uint32_t y = 0; y < 3; ++y) {
            for (std::uint32_t x = 0; x < 4; ++x) {
                EXPECT_EQ(image.Get(x, y), y == 1 ? c.pixel : untouched)
                    << static_cast<int>(c.format) << " " << x << "," << y;
            }
        }
        // DrawLine leaves locking to its caller, so the count stays 0.
        EXPECT_EQ(image.locks, 0);
    }
    // Formats without a line routine must leave every byte of storage as it was.
    for (Id format : {Id::Palette4, Id::Dxt1}) {
        CTestImage image(4, 3, format);
        const CColor colour(0xFFFFFFFF);
        CImage::DrawLine(image, 0, 0, 3, 2, R(0, 0, 3, 2), &colour);
        EXPECT_EQ(image.Storage(), std::vector<std::uint8_t>(image.Storage().size(), 0xAA));
    }
}

} // namespace
