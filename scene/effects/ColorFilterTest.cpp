/*
 * Checks the colour filter from level extraction through table lookup to the pass over a surface.
 * Tests that call Create first set up the fake services, which supply the screen size and back
 * buffer format; the others build the tables directly or use the 32-bit form, which needs none. As
 * the tables are shared between filters, a test has to establish its layout before tinting.
 */
#include "scene/effects/ColorFilter.h"

#include <gtest/gtest.h>

#include "scene/base/testing/SceneServicesTestSupport.h"
#include "scene/base/testing/SceneTestSupport.h"

namespace {

// 5-6-5 and 5-5-5 pixels from their channels.
std::uint16_t Rgb565(int r, int g, int b) {
    // Channels are not masked: red and blue must stay within 31 and green within 63, or they run
    // into their neighbours.
    return static_cast<std::uint16_t>(r << 11 | g << 5 | b);
}
std::uint16_t Rgb555(int r, int g, int b) {
    // Green is limited to 31 here, and bit 15 stays clear.
    return static_cast<std::uint16_t>(r << 10 | g << 5 | b);
}

// Tints one pixel with the filter's levels.
std::uint16_t Tint(const CColorFilter& filter, std::uint16_t pixel) {
    // The levels come from the filter but the layout from the shared tables, so the filter should
    // be the one created last.
    CColorFilter::Apply(&pixel, filter.GetRedLevel(), filter.GetGreenLevel(), filter.GetBlueLevel(), 1, 1, 1);
    return pixel;
}

// 0x07 and 0x08 sit on either side of the first step: 7 >> 3 is 0 and 8 >> 3 is 1. The case with
// 0xFF on top shows that the fourth byte is ignored.
TEST(ColorFilterTest, LevelsAreTheTopFiveBitsOfEachChannel) {
    struct Case {
        std::uint32_t colour;
        int red;
        int green;
        int blue;
    };
    const Case cases[] = {
        {0x000000, 0, 0, 0},  {0xFFFFFF, 31, 31, 31}, {0x080000, 1, 0, 0}, {0x070000, 0, 0, 0},
        {0x123456, 2, 6, 10}, {0xFF123456, 2, 6, 10}, {0x000800, 0, 1, 0}, {0x000008, 0, 0, 1},
    };
    // Must exist before Create, which asks the registered game for the screen and the pixel
    // format.
    CFakeSceneServices services;
    for (const Case& c : cases) {
        CColorFilter filter;
        ASSERT_TRUE(filter.Create(&c.colour));
        EXPECT_EQ(filter.GetRedLevel(), c.red) << std::hex << c.colour;
        EXPECT_EQ(filter.GetGreenLevel(), c.green) << std::hex << c.colour;
        EXPECT_EQ(filter.GetBlueLevel(), c.blue) << std::hex << c.colour;
    }
}

TEST(ColorFilterTest, CreateSizesTheBufferToTheScreen) {
    CFakeSceneServices services;
    services.screenWidth = 640;
    services.screenHeight = 480;
    CColorFilter filter;
    const std::uint32_t colour = 0x102030;
    ASSERT_TRUE(filter.Create(&colour));
    EXPECT_EQ(filter.GetWidth(), 640);
    EXPECT_EQ(filter.GetHeight(), 480);
    EXPECT_EQ(filter.GetBuffer(), std::vector<std::uint16_t>(640u * 480u, 0));
    // Again, with another colour.
    const std::uint32_t other = 0xFFFFFF;
    ASSERT_TRUE(filter.Create(&other));
    EXPECT_EQ(filter.GetRedLevel(), 31);
    EXPECT_FALSE(filter.Create(nullptr));
    // The refused Create has already emptied the buffer, so this also covers destroying a filter
    // that holds nothing.
    filter.Destroy();
    EXPECT_TRUE(filter.GetBuffer().empty());
}

// White over black gives 31 << 11 = 0xF800, 62 << 5 = 0x07C0 and 31 = 0x001F, together 0xFFDF.
// Colour 0x001000 is green level 2, which adds 4: 10 becomes 14, while 62 stops at 63.
TEST(ColorFilterTest, TintsIn565) {
    CFakeSceneServices services;
    struct Case {
        std::uint32_t colour;
        std::uint16_t pixel;
        std::uint16_t tinted;
    };
    const Case cases[] = {
        // No tint leaves every pixel as it is.
        {0x000000, 0x0000, 0x0000},
        {0x000000, 0xFFFF, 0xFFFF},
        {0x000000, Rgb565(17, 42, 9), Rgb565(17, 42, 9)},
        // Full tint: red and blue saturate, green reaches 63 except from 0 (the level adds 62).
        {0xFFFFFF, 0x0000, 0xFFDF},
        {0xFFFFFF, Rgb565(3, 1, 5), Rgb565(31, 63, 31)},
        {0x080000, Rgb565(30, 0, 0), Rgb565(31, 0, 0)},
        {0x080000, Rgb565(31, 7, 7), Rgb565(31, 7, 7)},
        {0x000800, Rgb565(0, 62, 0), Rgb565(0, 63, 0)},
        {0x001000, Rgb565(0, 62, 0), Rgb565(0, 63, 0)},
        {0x001000, Rgb565(0, 10, 0), Rgb565(0, 14, 0)},
        {0x000008, Rgb565(0, 0, 31), Rgb565(0, 0, 31)},
        {0x123456, Rgb565(1, 1, 1), Rgb565(3, 13, 11)},
    };
    for (const Case& c : cases) {
        CColorFilter filter;
        ASSERT_TRUE(filter.Create(&c.colour));
        EXPECT_EQ(Tint(filter, c.pixel), c.tinted) << std::hex << c.colour << " " << c.pixel;
    }
}

// Green levels are not doubled in this layout, so level 2 takes 10 to 12, and white over black
// reaches 31 in all three channels: 0x7FFF.
TEST(ColorFilterTest, TintsIn555ForA15BitBackBuffer) {
    CFakeSceneServices services;
    services.backBufferFormat.FromId(PixelFormatId::R5G5B5);
    struct Case {
        std::uint32_t colour;
        std::uint16_t pixel;
        std::uint16_t tinted;
    };
    const Case cases[] = {
        {0x000000, Rgb555(17, 21, 9), Rgb555(17, 21, 9)}, {0xFFFFFF, 0x0000, 0x7FFF},
        {0xFFFFFF, Rgb555(3, 1, 5), Rgb555(31, 31, 31)},  {0x000800, Rgb555(0, 30, 0), Rgb555(0, 31, 0)},
        {0x001000, Rgb555(0, 10, 0), Rgb555(0, 12, 0)},   {0x080000, Rgb555(30, 0, 0), Rgb555(31, 0, 0)},
        {0x123456, Rgb555(1, 1, 1), Rgb555(3, 7, 11)},
    };
    for (const Case& c : cases) {
        CColorFilter filter;
        ASSERT_TRUE(filter.Create(&c.colour));
        EXPECT_EQ(Tint(filter, c.pixel), c.tinted) << std::hex << c.colour << " " << c.pixel;
    }

    // Back to 5-6-5 with a 16-bit back buffer.
    services.backBufferFormat.FromId(PixelFormatId::R5G6B5);
    // Changing the fake's format has no effect on the tables until a filter is created; 0xFFDF
    // instead of 0x7FFF proves they were rebuilt.
    CColorFilter filter;
    const std::uint32_t white = 0xFFFFFF;
    ASSERT_TRUE(filter.Create(&white));
    EXPECT_EQ(Tint(filter, 0), 0xFFDF);
}

TEST(ColorFilterTest, OtherTableLayoutsLeaveTheTablesAlone) {
    CColorFilter::BuildTables(16);
    // A copy is needed: the getter returns a reference to the shared tables, and comparing through
    // it would compare them with themselves.
    TintTables before = CColorFilter::GetTintTables();
    CColorFilter::BuildTables(32);
    EXPECT_EQ(CColorFilter::GetTintTables().green, before.green);
    EXPECT_EQ(CColorFilter::GetTintTables().red, before.red);
}

TEST(ColorFilterTest, ApplyStepsRowsByThePitch) {
    // Built explicitly, because an earlier test may have left the 5-5-5 tables behind.
    CColorFilter::BuildTables(16);
    // Two rows of three pixels, rows five apart.
    std::vector<std::uint16_t> pixels(10, 0x0000);
    // Indices 3 and 4 are the gap after the first row. The second row starts at 5, and its gap at
    // 8 and 9 must stay 0.
    pixels[3] = pixels[4] = 0x1111;
    CColorFilter::Apply(pixels.data(), 0, 0, 1, 3, 2, 5);
    EXPECT_EQ(pixels, (std::vector<std::uint16_t>{1, 1, 1, 0x1111, 0x1111, 1, 1, 1, 0, 0}));
}

TEST(ColorFilterTest, The32BitTintSaturatesEachByteAndKeepsTheFourth) {
    // Two rows of three pixels, rows four apart: the odd last pixel of a row is left as it is.
    std::vector<std::uint32_t> pixels = {
        0x80102030, 0x00F0F0F0, 0x11111111, 0xDEADBEEF, 0x00000000, 0xFFFFFFFF, 0x22222222, 0x33333333,
    };
    // Levels 1, 2 and 31 add 8, 16 and 248. In 0x80102030 red goes from 0x10 to 0x18, green from
    // 0x20 to 0x30, and blue 0x30 + 0xF8 passes 255 and stops at 0xFF.
    CColorFilter::Apply32(pixels.data(), 1, 2, 31, 3, 2, 4);
    EXPECT_EQ(pixels, (std::vector<std::uint32_t>{0x801830FF, 0x00F8FFFF, 0x11111111, 0xDEADBEEF, 0x000810F8,
                                                  0xFFFFFFFF, 0x22222222, 0x33333333}));
}

TEST(ColorFilterTest, TheSurfacePassTouchesOnlyWhatBothTheBufferAndTheSurfaceHold) {
    // A filter made for 8 x 4 over a narrower, shorter surface with a wider pitch, then over a
    // larger one: nothing is read or written past either (the sanitizer watches the copies).
    CFakeSceneServices services;
    services.screenWidth = 8;
    services.screenHeight = 4;
    services.backBufferFormat.FromId(PixelFormatId::R5G6B5);
    CColorFilter filter;
    // Blue level 1 turns a black pixel into the value 1, so a touched pixel reads 1 and an
    // untouched one 0.
    const std::uint32_t blue = 0x000008;
    ASSERT_TRUE(filter.Create(&blue));

    CMemorySurface small(5, 3, 7, PixelFormatId::R5G6B5);
    EXPECT_TRUE(filter.ApplyToSurface(small));
    EXPECT_EQ(small.locks, 1);
    EXPECT_EQ(small.unlocks, 1);
    // Runs over the full pitch of 7, so the two padding pixels of each row are checked as well.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(small.At(x, y), x < 5 ? 1 : 0) << x << "," << y;

    // The buffer still holds tinted ones from the small surface. If they were not overwritten by
    // the copy in, those pixels would come out as 2.
    CMemorySurface large(10, 6, 10, PixelFormatId::R5G6B5);
    EXPECT_TRUE(filter.ApplyToSurface(large));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(large.At(x, y), x < 8 && y < 4 ? 1 : 0) << x << "," << y;

    filter.Destroy();
    EXPECT_FALSE(filter.ApplyToSurface(large));
    // Still one: without a buffer the filter refuses before it locks the surface.
    EXPECT_EQ(large.locks, 1);
}

} // namespace
