/*
 * Draws picture items on a test screen and reads single pixels back to check transparency,
 * clipping, full-screen detection and the choice of thumbnail; one test checks mouse events
 * instead. The fixtures generate the picture files in SetUp, and a test then creates an item,
 * fills the screen with a known value, draws and compares. JPEG colours are compared with a
 * tolerance, while TGA colours, thumbnails and untouched background are compared exactly. The
 * thumbnail test replaces the game's save manager, so the order of its steps matters.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "game/core/Game.h"
#include "ui/items/ImageItem.h"
#include "ui/testing/UiTestSupport.h"

namespace {

constexpr std::uint32_t kMagenta = 0xFFFF00FF;
constexpr std::uint32_t kBlue = 0xFF2040E0;
// Fills the screen before a draw, so a pixel that still holds exactly this value was not written.
constexpr std::uint16_t kBelow = 0x1234;

// A page to own items that notify.
class CTestPage : public CPage {
public:
    // Both overrides are empty because the page serves only as the owner an item needs before it
    // notifies.
    void Update(int) override {}
    void Draw(CDirectDrawSurface*, bool) override {}
};

// Flat blocks on the encoder's 16-pixel grid: the left half magenta, the right half blue.
std::vector<std::uint32_t> HalfMagenta(int width, int height) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    // The colours meet at column 32, 320 or 400 for the widths used here, all multiples of 16, so
    // no encoder block mixes the two and blurs the edge.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<std::size_t>(y) * width + x] = x < width / 2 ? kMagenta : kBlue;
    return pixels;
}

// Whether the 5-6-5 pixel is near the colour (JPEG is lossy).
bool Near(std::uint16_t pixel, std::uint32_t colour) {
    // The pixel is widened to 8 bits per channel and each channel may differ by up to 24, which
    // leaves room for both JPEG loss and the bits dropped by 5-6-5. Alpha is not compared.
    const std::uint32_t rgb = UiRgbOf565(pixel);
    for (int shift : {0, 8, 16}) {
        const int a = static_cast<int>((rgb >> shift) & 0xFF);
        const int b = static_cast<int>((colour >> shift) & 0xFF);
        if (std::abs(a - b) > 24)
            return false;
    }
    return true;
}

class ImageItemTest : public CUiTest {
protected:
    // The flag picks the screen size: 800 x 600 by default, 640 x 480 when the derived fixture
    // passes false.
    explicit ImageItemTest(bool largeScreen = true) : CUiTest(largeScreen) {}
    void SetUp() override {
        CUiTest::SetUp();
        Add("Small.jpg", UiJpegFile(64, 32, HalfMagenta(64, 32)));
        Add("Screen640.jpg", UiJpegFile(640, 480, HalfMagenta(640, 480)));
        Add("Screen800.jpg", UiJpegFile(800, 600, HalfMagenta(800, 600)));
        // This file can be opened but not decoded. Together with a name that is never written, it
        // covers two ways for a load to fail.
        Add("Broken.jpg", "not a picture");
    }
    std::string Path(const char* name) { return UiDataPath(name); }
};

class ImageItemSmallScreenTest : public ImageItemTest {
protected:
    ImageItemSmallScreenTest() : ImageItemTest(false) {}
};

TEST_F(ImageItemTest, MagentaShowsWhatLayBelow) {
    CImageItem item;
    ASSERT_TRUE(item.CreateAt("pic", Path("Small.jpg").c_str(), Window(), 100, 200));
    EXPECT_EQ(item.GetWidth(), 64);
    EXPECT_EQ(item.GetHeight(), 32);
    EXPECT_FALSE(item.IsFullScreen());
    FillScreen(kBelow);
    item.Draw(&Screen(), false);
    EXPECT_FALSE(ScreenLocked());
    // The picture covers x 100 to 163 and y 200 to 231. Column 108 is in the magenta half and 156
    // in the blue one, while columns 99 and 164 and row 232 are the first ones outside.
    EXPECT_EQ(Pixel(108, 216), kBelow);
    EXPECT_TRUE(Near(Pixel(156, 216), kBlue));
    EXPECT_EQ(Pixel(99, 216), kBelow);
    EXPECT_EQ(Pixel(164, 216), kBelow) << "nothing right of the picture";
    EXPECT_EQ(Pixel(156, 232), kBelow) << "nothing below it";

    // Centred in a box.
    CImageItem centred;
    ASSERT_TRUE(centred.Create("pic", Path("Small.jpg").c_str(), Window(), 10, 20, 101, 51));
    // The box's odd sizes show the rounding: 101 / 2 is 50 and 51 / 2 is 25, so the corner is at
    // (28, 29).
    EXPECT_EQ(centred.GetX(), 10 + 50 - 32);
    EXPECT_EQ(centred.GetY(), 20 + 25 - 16);

    for (const char* bad : {"Broken.jpg", "Missing.jpg"}) {
        CImageItem failed;
        EXPECT_FALSE(failed.CreateAt("pic", Path(bad).c_str(), Window(), 0, 0));
        FillScreen(kBelow);
        // Drawing after a failed creation must leave the screen untouched.
        failed.Draw(&Screen(), false);
        EXPECT_EQ(Pixel(0, 0), kBelow);
    }
    CImageItem none;
    EXPECT_FALSE(none.CreateAt("pic", nullptr, Window(), 0, 0));
}

struct FullScreenCase {
    const char* file;
    // Chooses Create with a box the size of the screen instead of CreateAt at the origin.
    bool centredBox;
    bool fullScreen;
};

// Pixel is a member of the fixture, so the caller passes the reading in as a function.
void CheckFullScreen(ImageItemTest& test, CImageItem& item, const FullScreenCase& c, int width, int height,
                     std::function<std::uint16_t(int, int)> pixel) {
    (void)test;
    (void)width;
    EXPECT_EQ(item.IsFullScreen(), c.fullScreen);
    // The magenta half is drawn as it is only when the picture covers the screen.
    const std::uint16_t left = pixel(8, height / 2);
    if (c.fullScreen)
        EXPECT_TRUE(Near(left, kMagenta));
    else
        EXPECT_EQ(left, kBelow);
}

TEST_F(ImageItemTest, FullScreenAt800x600) {
    const FullScreenCase cases[] = {
        {"Screen640.jpg", false, false}, {"Screen800.jpg", false, true}, {"Screen800.jpg", true, true}};
    for (const FullScreenCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.centredBox ? " box" : " at"));
        CImageItem item;
        ASSERT_TRUE(c.centredBox ? item.Create("bg", Path(c.file).c_str(), Window(), 0, 0, 800, 600)
                                 : item.CreateAt("bg", Path(c.file).c_str(), Window(), 0, 0));
        FillScreen(kBelow);
        item.Draw(&Screen(), false);
        CheckFullScreen(*this, item, c, 800, 600, [this](int x, int y) { return Pixel(x, y); });
        // The column has to lie in the blue half of the picture drawn: 320 to 639 for the smaller
        // file, 400 to 799 for the larger.
        EXPECT_TRUE(Near(Pixel(c.file == std::string("Screen640.jpg") ? 600 : 790, 300), kBlue));
    }
    CImageItem shifted;
    // One pixel of shift is enough to lose full-screen drawing, even when the sizes match.
    ASSERT_TRUE(shifted.CreateAt("bg", Path("Screen800.jpg").c_str(), Window(), 1, 0));
    EXPECT_FALSE(shifted.IsFullScreen());
}

TEST_F(ImageItemSmallScreenTest, FullScreenAt640x480) {
    const FullScreenCase cases[] = {{"Screen640.jpg", false, true}, {"Screen640.jpg", true, true}};
    for (const FullScreenCase& c : cases) {
        SCOPED_TRACE(c.centredBox);
        CImageItem item;
        ASSERT_TRUE(c.centredBox ? item.Create("bg", Path(c.file).c_str(), Window(), 0, 0, 640, 480)
                                 : item.CreateAt("bg", Path(c.file).c_str(), Window(), 0, 0));
        FillScreen(kBelow);
        item.Draw(&Screen(), false);
        CheckFullScreen(*this, item, c, 640, 480, [this](int x, int y) { return Pixel(x, y); });
    }
    CImageItem large;
    ASSERT_TRUE(large.CreateAt("bg", Path("Screen800.jpg").c_str(), Window(), 0, 0));
    // The larger picture hides the whole screen, yet it does not count, because the sizes must be
    // equal.
    EXPECT_FALSE(large.IsFullScreen());
}

TEST_F(ImageItemTest, FocusOnceInALifeAndClicOnEachPress) {
    CTestPage page;
    CImageItem item;
    ASSERT_TRUE(item.CreateAt("pic", Path("Small.jpg").c_str(), Window(), 100, 100));
    item.SetScriptId(4);
    // Without an owner the item does not notify.
    SetInput(110, 110, true, false);
    // Without an owner, Update returns before it marks the item as focused, so the first step
    // below can still send its Focus.
    item.Update(0);
    EXPECT_TRUE(TakeEvents().empty());

    item.SetNotify(true, &page);
    struct Step {
        int x;
        bool now;
        bool before;
        std::vector<std::string> events;
    };
    // The steps run in order on one item. The first sends both events, Clic first; coming back in
    // the fifth sends no new Focus; the sixth shows that a new press still sends Clic; the last is
    // a press outside the picture.
    const Step steps[] = {
        {110, true, false, {"4 pic Clic 0 0", "4 pic Focus 0 1"}},
        {110, true, true, {}},
        {110, false, true, {}},
        {10, false, false, {}},
        {110, false, false, {}},
        {110, true, false, {"4 pic Clic 0 0"}},
        {10, true, false, {}},
    };
    for (const Step& s : steps) {
        SetInput(s.x, 110, s.now, s.before);
        item.Update(0);
        EXPECT_EQ(TakeEvents(), s.events) << s.x << " " << s.now << s.before;
    }
    item.SetEnabled(false);
    SetInput(110, 110, true, false);
    item.Update(0);
    EXPECT_TRUE(TakeEvents().empty());
    // Enabled again, so that the hidden cursor alone explains the silence that follows.
    item.SetEnabled(true);
    SetInput(110, 110, true, false, false);
    item.Update(0);
    EXPECT_TRUE(TakeEvents().empty()) << "the cursor is hidden";
}

class TgaItemTest : public CUiTest {
protected:
    void SetUp() override {
        CUiTest::SetUp();
        // Top half red, bottom half green, with a key-coloured square in the top-left corner.
        std::vector<std::uint32_t> pixels(32 * 32);
        // Rows 0 to 15 are red and 16 to 31 green, except for the key colour in the first 8 rows
        // and columns.
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                pixels[static_cast<std::size_t>(y * 32 + x)] =
                    x < 8 && y < 8 ? kKey : (y < 16 ? 0xFFF80000 : 0xFF00FC00);
        Add("Bar.tga", UiTgaFile(32, 32, pixels));
    }
    // The key, the red and the green use only the bits that 5-6-5 keeps, so nothing is lost in
    // conversion and the tests can compare exact values.
    static constexpr std::uint32_t kKey = 0xFF0000F8;
    const std::uint16_t red = UiPixel565(0xFFF80000);
    const std::uint16_t green = UiPixel565(0xFF00FC00);
};

TEST_F(TgaItemTest, KeyedAndClippedAtTheBottom) {
    struct Case {
        int y;
        int topRows;    // rows of red drawn
        int bottomRows; // rows of green drawn
    };
    // The picture is 32 rows high. At y = 584 only the 16 red rows fit on the 600-line screen; at
    // y = 576 there are 24 rows, 16 red and 8 green; from y = 600 on nothing is drawn.
    const Case cases[] = {{100, 16, 16}, {600 - 16, 16, 0}, {600 - 24, 16, 8}, {600, 0, 0}, {700, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        CTgaImageItem item;
        const std::uint32_t key = kKey;
        ASSERT_TRUE(item.Create("bar", UiDataPath("Bar.tga").c_str(), Window(), 50, c.y, &key));
        FillScreen(kBelow);
        item.Draw(&Screen(), false);
        EXPECT_FALSE(ScreenLocked());
        int redRows = 0;
        int greenRows = 0;
        for (int y = std::max(0, c.y); y < std::min(600, c.y + 32); ++y) {
            // Column 70 is 20 pixels into the picture, clear of the key square, so each visible
            // row counts as red or green.
            redRows += Pixel(70, y) == red;
            greenRows += Pixel(70, y) == green;
        }
        EXPECT_EQ(redRows, c.topRows);
        EXPECT_EQ(greenRows, c.bottomRows);
        if (c.topRows > 0) {
            EXPECT_EQ(Pixel(52, c.y + 2), kBelow) << "the key shows what lay below";
        }
        // The picture ends at column 81. The row is held to 599 because two of the cases start
        // below the screen.
        EXPECT_EQ(Pixel(82, std::min(599, c.y + 5)), kBelow) << "nothing right of it";
    }
    CTgaImageItem item;
    EXPECT_FALSE(item.Create("bar", UiDataPath("Missing.tga").c_str(), Window(), 0, 0, nullptr));
    EXPECT_FALSE(item.IsReady());
}

TEST_F(ImageItemTest, PictureShowsTheSelectedSlotOverTheCapturedOne) {
    CPictureItem early;
    game->saveManager.reset();
    EXPECT_FALSE(early.Create("thumb", 10, 10)) << "no save manager yet";

    // The root path, the save folder and the text file are put in place before the new manager is
    // created.
    game->rootPath = game.data.Path();
    game.data.Write("Save/.keep", "");
    Add("Q4.bin", UiStringFile({{1, "Texte"}, {5, "Partie"}}));
    ASSERT_TRUE(game->stringManager.Create(UiDataPath("Q4.bin").c_str()));
    game->saveManager = std::make_unique<CSaveManager>();
    ASSERT_TRUE(game->saveManager->Create(20, 0.01f));
    CSaveManager& saves = *game->saveManager;
    const int w = saves.GetThumbWidth();
    const int h = saves.GetThumbHeight();
    // A scale of 0.01 on the 800 x 600 screen gives a thumbnail of 8 x 6.
    ASSERT_EQ(w, 8);
    ASSERT_EQ(h, 6);

    CPictureItem item;
    ASSERT_TRUE(item.Create("thumb", 700, 590));
    EXPECT_EQ(item.GetWidth(), w);
    FillScreen(kBelow);
    item.Draw(&Screen(), false);
    EXPECT_EQ(Pixel(700, 590), kBelow) << "nothing captured or selected yet";

    // Slot 3 saved from a screen of one colour, then the game captured from another.
    FillScreen(0x00F0);
    ASSERT_TRUE(saves.UpdateGameSav());
    ASSERT_TRUE(saves.SaveGameSav(3, 5));
    // The second capture has another colour than the saved slot, so the pixel drawn tells which
    // buffer it came from.
    FillScreen(0x0F00);
    ASSERT_TRUE(saves.UpdateGameSav());
    FillScreen(kBelow);
    item.Draw(&Screen(), false);
    EXPECT_EQ(Pixel(700, 590), 0x0F00) << "the captured thumbnail";
    // The last pixel of the thumbnail: 700 + 7 and 590 + 5.
    EXPECT_EQ(Pixel(707, 595), 0x0F00);
    EXPECT_EQ(Pixel(708, 595), kBelow);

    ASSERT_TRUE(saves.SelectGameSav(3));
    FillScreen(kBelow);
    item.Draw(&Screen(), false);
    // The capture is still held at this point, so this value shows that the selected slot wins
    // over it.
    EXPECT_EQ(Pixel(700, 590), 0x00F0) << "the selected slot's";
    EXPECT_FALSE(ScreenLocked());

    // Placed partly off the screen, only the part on it is copied.
    item.SetPosition(796, 597);
    FillScreen(kBelow);
    item.Draw(&Screen(), false);
    // Only 4 columns and 3 rows fit on the screen from (796, 597), and this is the last pixel of
    // them.
    EXPECT_EQ(Pixel(799, 599), 0x00F0);
    EXPECT_EQ(Pixel(795, 599), kBelow);
}

} // namespace
