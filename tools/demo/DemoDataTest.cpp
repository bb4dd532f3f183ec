// The generated demo sources: faces that tell their letter and colour apart, and tones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/testing/HostTestSupport.h"
#include "media/imagefile/TgaImageFile.h"
#include "tools/demo/DemoData.h"
#include "tools/imagefile/HostFiles.h"

namespace {

TEST(DemoDataTest, AFaceShowsItsColourAroundALetterOfContrastingColour) {
    const CFaceColour dark{48, 80, 192};
    const CFaceColour light{240, 240, 240};
    // The N's left stroke runs down the letter's first column; its middle column is open at the top.
    const int size = 128;
    const int cell = size / 2 / 7;
    const int left = (size - 5 * cell) / 2;
    const int top = (size - 7 * cell) / 2;
    struct Case {
        CFaceColour colour;
        int x, y;
        std::uint8_t red;
    } cases[] = {
        {dark, 2, 2, 48},                                       // a corner: the background
        {dark, left + cell / 2, top + 3 * cell, 255},           // the left stroke, white on dark
        {light, left + cell / 2, top + 3 * cell, 0},            // black on light
        {dark, left + 2 * cell + cell / 2, top + cell / 2, 48}, // open at the top middle
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FacePixel(size, c.colour, 'N', c.x, c.y).red, c.red) << c.x << "," << c.y;
    }
    EXPECT_TRUE(BuildFaceTga(size, dark, '#').empty()) << "no glyph";
    EXPECT_TRUE(BuildFaceTga(8, dark, 'N').empty()) << "too small for a letter";
}

TEST(DemoDataTest, AFaceIsATgaPictureTheImageReaderLoadsBack) {
    const CFaceColour colour{192, 48, 48};
    std::string tga = BuildFaceTga(64, colour, 'E');
    ASSERT_FALSE(tga.empty());
    CTempDir dir;
    const std::string path = dir.Write("face.tga", tga);
    CHostFilesScope files;
    CTgaImageFile file;
    file.CheckVersion(CImageFile::kVersion);
    ASSERT_TRUE(file.OpenRead(path.c_str()));
    ASSERT_TRUE(file.ReadHeader(-1));
    EXPECT_EQ(file.width, 64);
    EXPECT_EQ(file.height, 64);
    EXPECT_EQ(file.bitsPerPixel, 24);
}

TEST(DemoDataTest, AToneHasItsLengthAndStartsAndEndsInSilence) {
    WavPcm tone = BuildTone(440, 500, 22050);
    ASSERT_EQ(tone.channels, 1);
    ASSERT_EQ(tone.samples.size(), 11025u);
    EXPECT_EQ(tone.samples.front(), 0);
    EXPECT_EQ(tone.samples.back(), 0);
    int peak = 0;
    for (std::int16_t s : tone.samples)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_NEAR(peak, 32767 / 4, 16);
    EXPECT_TRUE(BuildTone(0, 500, 22050).samples.empty());
    EXPECT_TRUE(BuildTone(440, 0, 22050).samples.empty());
}

// Held, the key is the pointer: the game puts the picture's top-left pixel on the mouse's point, so
// that pixel is the blade's tip, outlined as the arrow's is, with the metal right behind it.
TEST(DemoDataTest, TheKeysTipIsItsTopLeftPixel) {
    const SpritePicture key = DemoKeyPicture();
    ASSERT_EQ(key.pixels.size(), static_cast<std::size_t>(key.width) * key.height);
    auto at = [&](int x, int y) { return key.pixels[static_cast<std::size_t>(y) * key.width + x]; };
    EXPECT_EQ(at(0, 0), 0xFF000000u);
    EXPECT_EQ(at(1, 1), 0xFF000000u | kDemoKeyColour);
    // The other corners are see-through: only the key itself covers the scene.
    EXPECT_EQ(at(key.width - 1, 0) >> 24, 0u);
    EXPECT_EQ(at(0, key.height - 1) >> 24, 0u);
}

// In the bar's cell the key lies low: the band at the cell's top, where the bar lays the key's
// tooltip, is clear, and the key below it is the pointer's picture, whole and centred across.
TEST(DemoDataTest, TheKeyInItsCellLiesBelowTheTooltipsBand) {
    const SpritePicture key = DemoKeyPicture();
    const SpritePicture item = DemoKeyItemPicture();
    ASSERT_EQ(item.width, kDemoKeyCell);
    ASSERT_EQ(item.height, kDemoKeyCell);
    ASSERT_EQ(item.pixels.size(), static_cast<std::size_t>(kDemoKeyCell) * kDemoKeyCell);
    auto at = [&](int x, int y) { return item.pixels[static_cast<std::size_t>(y) * item.width + x]; };
    int shown = 0;
    for (int y = 0; y < item.height; ++y)
        for (int x = 0; x < item.width; ++x)
            if (at(x, y) >> 24 != 0) {
                EXPECT_GE(y, kDemoKeyItemTop) << x;
                ++shown;
            }
    int keyShown = 0;
    for (std::uint32_t pixel : key.pixels)
        keyShown += pixel >> 24 != 0 ? 1 : 0;
    EXPECT_EQ(shown, keyShown);
    const int left = (kDemoKeyCell - key.width) / 2;
    EXPECT_EQ(at(left + 1, kDemoKeyItemTop + 1), 0xFF000000u | kDemoKeyColour);
    EXPECT_LE(kDemoKeyItemTop + key.height, kDemoKeyCell);
}

} // namespace
