/*
 * Exercises sprite items and their data against small sprite files made by the fixture. The cases
 * cover animation timing, failed loads, drawing, hit testing, clones and the balance of library
 * uses. Drawing is checked by filling the screen with a known value and reading single pixels
 * back, so both painted and untouched places can be told apart.
 */
#include <gtest/gtest.h>

#include <memory>

#include "media/files/FileManager.h"
#include "media/files/GameServices.h"
#include "media/sprite/SpriteBinding.h"
#include "ui/items/SpriteItem.h"
#include "ui/testing/UiTestSupport.h"

namespace {

// One colour per frame, so a pixel read from the screen tells which frame was drawn.
constexpr std::uint32_t kColours[4] = {0xFFF80000, 0xFF00F800, 0xFF0000F8, 0xFF808080};

class SpriteItemTest : public CUiTest {
protected:
    void SetUp() override {
        CUiTest::SetUp();
        std::vector<SpritePicture> four;
        for (std::uint32_t colour : kColours)
            four.push_back(UiSolidFrame(8, 6, colour));
        Add("Four.spr", UiSpriteFile(four));
        Add("One.spr", UiSpriteFile({UiSolidFrame(8, 6, kColours[0])}));
        // A frame whose top-left 3 x 3 corner is transparent.
        SpritePicture corner = UiSolidFrame(10, 10, kColours[1]);
        // Pixels are stored row by row, ten to a row, so y * 10 + x picks one; columns and rows 0
        // to 2 are cleared.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                corner.pixels[static_cast<std::size_t>(y * 10 + x)] = 0;
        Add("Corner.spr", UiSpriteFile({corner}));
        // Two files that open but must not load: one has no bytes, the other has bytes that are no
        // sprite.
        Add("Empty.spr", "");
        Add("Bad.spr", std::string(64, 'x'));
    }

    bool Create(CSpriteItem& item, const char* file, int delay, int x = 10, int y = 20) {
        return item.Create("sprite", UiDataPath(file).c_str(), delay, Window(), x, y, false);
    }
};

// The comments beside the rows give the countdown. In the 1050 ms row it falls to -950, and ten
// steps of 100 bring it to 50; ten frames on from 0 in a cycle of four is frame 2.
TEST_F(SpriteItemTest, FramesStepByTheDelayAndSkipOnLongPauses) {
    struct Case {
        const char* file;
        int delay;
        // Milliseconds left on the countdown just before the timed update.
        int timeLeft;
        int elapsed;
        int frame;
        int timeLeftAfter;
        bool animating;
    };
    const Case cases[] = {
        {"Four.spr", 100, 100, 350, 3, 50, true},  // -250, -150, -50, 50
        {"Four.spr", 100, 100, 99, 0, 1, true},    // not yet
        {"Four.spr", 100, 100, 100, 1, 100, true}, // exactly at 0
        {"Four.spr", 100, 100, 1050, 2, 50, true}, // ten steps wrap past frame 3
        {"One.spr", 100, 0, 350, 0, 0, false},     // one frame never animates
        {"Four.spr", 0, 0, 350, 0, 0, false},      // no delay: still
        {"Four.spr", -20, 0, 350, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " delay " + std::to_string(c.delay) + " elapsed " +
                     std::to_string(c.elapsed));
        CSpriteItem item;
        ASSERT_TRUE(Create(item, c.file, c.delay));
        EXPECT_EQ(item.IsAnimating(), c.animating);
        item.timeToNext = c.timeLeft;
        // Sets the time base, so that the second update sees exactly the case's elapsed time.
        item.Update(1000);
        item.Update(1000 + c.elapsed);
        EXPECT_EQ(item.frame, c.frame);
        EXPECT_EQ(item.timeToNext, c.timeLeftAfter);
    }
}

// Covers a file that is missing, one that is empty and one that is refused, then a null name and a
// null window.
TEST_F(SpriteItemTest, FailedCreateNeitherHangsNorDrawsNorHits) {
    const std::size_t openFiles = GetFileManager()->GetOpenFileCount();
    for (const char* file : {"Missing.spr", "Empty.spr", "Bad.spr"}) {
        SCOPED_TRACE(file);
        CSpriteItem item;
        EXPECT_FALSE(Create(item, file, 0));
        // A failed open takes a handle too: none may stay behind.
        EXPECT_EQ(GetFileManager()->GetOpenFileCount(), openFiles);
        // This is the state that needs the guard in Update: animating with a delay of 0, where
        // adding the delay would never bring the countdown above 0.
        ASSERT_TRUE(item.animating) << "the item still claims to animate";
        for (int t = 0; t < 1000; t += 40)
            item.Update(t);
        // An unusual fill value, so that anything drawn at the item's corner would show.
        FillScreen(0x1234);
        item.Draw(&Screen(), false);
        EXPECT_EQ(Pixel(10, 20), 0x1234);
        EXPECT_FALSE(item.HitTest(10, 20));
    }
    CSpriteItem item;
    EXPECT_FALSE(item.Create("sprite", nullptr, 100, Window(), 0, 0, false));
    EXPECT_FALSE(item.Create("sprite", UiDataPath("Four.spr").c_str(), 100, nullptr, 0, 0, false));
    // The same check after failures with a delay of 100: these updates have to return as well.
    item.Update(0);
    item.Update(500);
}

// Goes through the four frames on an unlocked screen, then draws once while the caller holds the
// lock.
TEST_F(SpriteItemTest, DrawsTheFilesPixelsAtItsPosition) {
    CSpriteItem item;
    ASSERT_TRUE(Create(item, "Four.spr", 0, 30, 40));
    EXPECT_EQ(item.GetWidth(), 8);
    EXPECT_EQ(item.GetHeight(), 6);
    EXPECT_EQ(item.GetFrameCount(), 4);
    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        FillScreen(0x0001);
        item.frame = frame;
        item.Draw(&Screen(), false);
        EXPECT_FALSE(ScreenLocked()) << "the lock taken for drawing is given back";
        // The colour as it should appear on the 16-bit screen.
        const std::uint16_t expected = UiSpritePixel565(kColours[frame]);
        // An 8 by 6 frame at (30, 40) covers x 30 to 37 and y 40 to 45. The first two checks take
        // opposite corners, the next three the pixels just outside.
        EXPECT_EQ(Pixel(30, 40), expected);
        EXPECT_EQ(Pixel(37, 45), expected);
        EXPECT_EQ(Pixel(29, 40), 0x0001);
        EXPECT_EQ(Pixel(38, 45), 0x0001);
        EXPECT_EQ(Pixel(30, 46), 0x0001);
    }
    // Drawn into a surface the caller holds locked, which stays locked.
    LockScreen();
    FillScreen(0x0001);
    item.frame = 0;
    item.Draw(&Screen(), true);
    EXPECT_TRUE(ScreenLocked());
    UnlockScreen();
    EXPECT_EQ(Pixel(30, 40), UiSpritePixel565(kColours[0]));
}

// Tries the indexes just outside 0 to 3 and some far away, with both kinds of hit test.
TEST_F(SpriteItemTest, FramesOutsideTheDataAreNeitherDrawnNorHit) {
    CSpriteItem item;
    ASSERT_TRUE(Create(item, "Four.spr", 0));
    for (bool pixelTest : {false, true}) {
        item.SetPixelHitTest(pixelTest);
        for (int frame : {-1, 4, 1000, -1000}) {
            SCOPED_TRACE(frame);
            item.frame = frame;
            FillScreen(0x0001);
            item.Draw(&Screen(), false);
            EXPECT_EQ(Pixel(10, 20), 0x0001);
            EXPECT_FALSE(item.HitTest(12, 22));
        }
        // The last valid frame at the same point is hit, so the misses above come from the frame
        // number and not from the place.
        item.frame = 3;
        EXPECT_TRUE(item.HitTest(12, 22));
    }
}

// Uses the sprite with the transparent corner at (100, 100), first with the rectangle alone and
// then with the pixel test.
TEST_F(SpriteItemTest, HitTestIncludesTheEdgesAndThePixelTestMissesTransparentPixels) {
    CSpriteItem item;
    ASSERT_TRUE(Create(item, "Corner.spr", 0, 100, 100));
    EXPECT_TRUE(item.HitTest(100, 100));
    // The 10 by 10 picture is painted only up to 109, but the rectangle test accepts 110 too.
    EXPECT_TRUE(item.HitTest(110, 110)) << "right and bottom edges included";
    EXPECT_FALSE(item.HitTest(111, 105));
    item.SetPixelHitTest(true);
    EXPECT_FALSE(item.HitTest(100, 100));
    // The last transparent pixel on the diagonal is (2, 2); one further on, at (3, 3), the picture
    // is solid.
    EXPECT_FALSE(item.HitTest(102, 102));
    EXPECT_TRUE(item.HitTest(103, 103));
    // The top row is transparent only in its first three columns, so its far end counts as a hit.
    EXPECT_TRUE(item.HitTest(109, 100));
    item.SetEnabled(false);
    EXPECT_FALSE(item.HitTest(105, 105));
    item.SetEnabled(true);
    item.SetVisible(false);
    EXPECT_FALSE(item.HitTest(105, 105));
}

// The original moves after cloning, then a second clone, the first clone and the owner go in that
// order. Clones go before the owner because they point into its data.
TEST_F(SpriteItemTest, ClonesShareTheDataAndDieAlone) {
    auto owner = std::make_unique<CSpriteItem>();
    ASSERT_TRUE(Create(*owner, "Four.spr", 100));
    owner->frame = 2;
    owner->SetScriptId(7);
    auto clone = owner->Clone("copy", 200, 300);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetData(), owner->GetData());
    EXPECT_TRUE(clone->IsShared());
    EXPECT_EQ(clone->GetName(), "copy");
    EXPECT_EQ(clone->GetX(), 200);
    // The rectangle has moved with the clone: x 200 plus the width of 8.
    EXPECT_EQ(clone->GetRect().right, 208);
    EXPECT_EQ(clone->frame, 2);
    EXPECT_EQ(clone->GetFrameDelay(), 100);
    EXPECT_EQ(clone->GetScriptId(), 7);
    // Clones start with the rectangle test, as Clone does not copy this setting.
    EXPECT_FALSE(clone->GetPixelHitTest());

    owner->SetPosition(50, 50);
    EXPECT_EQ(clone->GetX(), 200) << "the clone keeps its own place";

    // A second clone dies; the owner and the first clone still draw.
    owner->Clone("other", 0, 0).reset();
    FillScreen(0);
    clone->Draw(&Screen(), false);
    owner->Draw(&Screen(), false);
    EXPECT_EQ(Pixel(200, 300), UiSpritePixel565(kColours[2]));
    EXPECT_EQ(Pixel(50, 50), UiSpritePixel565(kColours[2]));
    clone.reset();
    // Read once the clones are gone, so the drop by one comes from the owner's data alone.
    const int uses = Spr_GetUseCount();
    owner.reset();
    EXPECT_EQ(Spr_GetUseCount(), uses - 1) << "the owner's data goes with it";
}

// Counts are compared with the one at the start, so uses held elsewhere do not matter.
TEST_F(SpriteItemTest, LibraryUsesStayBalanced) {
    const int start = Spr_GetUseCount();
    {
        CSpriteData data;
        EXPECT_FALSE(data.Load(nullptr, Window()));
        EXPECT_FALSE(data.Load(UiDataPath("Four.spr").c_str(), nullptr));
        EXPECT_EQ(Spr_GetUseCount(), start) << "no use taken without a name or a window";
    }
    EXPECT_EQ(Spr_GetUseCount(), start) << "none given back either";
    {
        // Three loads by one object take a single use. The first takes it although its file is
        // missing, and the failures in between do not give it back.
        CSpriteData data;
        EXPECT_FALSE(data.Load(UiDataPath("Missing.spr").c_str(), Window()));
        EXPECT_FALSE(data.Load(UiDataPath("Bad.spr").c_str(), Window()));
        EXPECT_TRUE(data.Load(UiDataPath("Four.spr").c_str(), Window()));
        EXPECT_EQ(data.FrameCount(), 4);
        EXPECT_EQ(Spr_GetUseCount(), start + 1);
    }
    EXPECT_EQ(Spr_GetUseCount(), start);
    // Creating an item twice frees the first data.
    CSpriteItem item;
    ASSERT_TRUE(Create(item, "Four.spr", 0));
    // The second Create deletes the first data along with its library use, so the count is one
    // above the start and not two.
    ASSERT_TRUE(Create(item, "One.spr", 0));
    EXPECT_EQ(Spr_GetUseCount(), start + 1);
    EXPECT_EQ(item.GetFrameCount(), 1);
    item.Destroy();
    EXPECT_EQ(Spr_GetUseCount(), start);
    EXPECT_EQ(item.GetData(), nullptr);
}

// Loads the same file with its offsets dropped and with them kept, and looks for the picture in
// two places.
TEST_F(SpriteItemTest, KeptOffsetsPlaceTheFrameByItsHotSpot) {
    SpritePicture frame = UiSolidFrame(4, 4, kColours[2]);
    // A hot spot is subtracted from the position, so -6 and -3 move the picture right and down:
    // (100, 100) becomes (106, 103).
    frame.hotX = -6;
    frame.hotY = -3;
    Add("Offset.spr", UiSpriteFile({frame}));
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        CSpriteItem item;
        ASSERT_TRUE(item.Create("s", UiDataPath("Offset.spr").c_str(), 0, Window(), 100, 100, keep));
        FillScreen(0);
        item.Draw(&Screen(), false);
        EXPECT_EQ(Pixel(keep ? 106 : 100, keep ? 103 : 100), UiSpritePixel565(kColours[2]));
        // The place the picture must not reach. The frame is only 4 by 4, so neither position
        // covers the point checked for the other.
        EXPECT_EQ(Pixel(keep ? 100 : 106, keep ? 100 : 106), 0);
    }
}

} // namespace
