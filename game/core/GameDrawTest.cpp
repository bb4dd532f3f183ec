// The game's rectangle fill: edges clamped to the current screen, bounds included, and a locked
// surface unlocked for the fill and locked again.
#include <gtest/gtest.h>

#include "engine/image/Color.h"
#include "engine/image/ImageRect.h"
#include "game/core/Game.h"
#include "game/core/testing/FrameTestSupport.h"

namespace {

class GameDrawTest : public ::testing::Test {
protected:
    // Fills the whole back buffer with 0x1234, which differs from the 0xFFFF of a white fill, so
    // touched and untouched pixels can be told apart. The lock object lives only as long as this
    // function.
    void Clear() {
        CImageLock lock(t.BackBuffer(), true);
        for (std::uint32_t y = 0; y < t.BackBuffer().height; ++y) {
            auto* row = reinterpret_cast<std::uint16_t*>(t.BackBuffer().Row(y));
            for (std::uint32_t x = 0; x < t.BackBuffer().width; ++x)
                row[x] = 0x1234;
        }
    }

    CFrameTestGame t;
};

TEST_F(GameDrawTest, FillRectClampsToTheCurrentScreenAndIncludesItsBounds) {
    const CColor white(0xFFFFFFFF);
    // One fill: the screen size, the rectangle asked for, and the edges expected after clamping,
    // both ends included.
    struct Case {
        int width;
        int height;
        CImageRect rect;
        int left, top, right, bottom;
    };
    auto R = [](int l, int t, int r, int b) {
        CImageRect rect;
        rect.Set(l, t, r, b);
        return rect;
    };
    const Case cases[] = {
        {800, 600, R(10, 20, 30, 40), 10, 20, 30, 40},
        {800, 600, R(-50, -60, 5, 6), 0, 0, 5, 6},
        {800, 600, R(790, 590, 5000, 7000), 790, 590, 799, 599},
        // In the 640x480 mode the edges stop at 639 and 479.
        {640, 480, R(630, 470, 700, 500), 630, 470, 639, 479},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // Only the game's idea of the screen changes, not the back buffer. In the 640x480 case a
        // wider buffer still has a column 640, which must keep 0x1234.
        t->screenWidth = static_cast<std::uint16_t>(c.width);
        t->screenHeight = static_cast<std::uint16_t>(c.height);
        Clear();
        t->FillRect(c.rect, &white, &t.BackBuffer(), false);
        EXPECT_EQ(t.Pixel(c.left, c.top), 0xFFFF);
        EXPECT_EQ(t.Pixel(c.right, c.bottom), 0xFFFF);
        // A neighbour is checked only where it exists: there is no pixel left of column 0, and
        // none right of 799 in a buffer 800 wide.
        if (c.left > 0) {
            EXPECT_EQ(t.Pixel(c.left - 1, c.top), 0x1234);
        }
        if (c.right + 1 < static_cast<int>(t.BackBuffer().width)) {
            EXPECT_EQ(t.Pixel(c.right + 1, c.bottom), 0x1234);
        }
        if (c.bottom + 1 < static_cast<int>(t.BackBuffer().height)) {
            EXPECT_EQ(t.Pixel(c.left, c.bottom + 1), 0x1234);
        }
    }
}

TEST_F(GameDrawTest, FillRectLeavesALockedSurfaceLocked) {
    const CColor white(0xFFFFFFFF);
    CImageRect rect;
    rect.Set(1, 1, 2, 2);
    t.BackBuffer().LockFlags(ImageLockWrite, 0);
    t->FillRect(rect, &white, &t.BackBuffer(), true);
    EXPECT_NE(t.BackBuffer().flags & ImageLockMask, 0u);
    // The same steps FillRect takes before its own fill: mask the flags, then unlock. The flags
    // are checked first, because this ends the lock under test.
    t.BackBuffer().flags &= ImageUnlockKeep;
    t.BackBuffer().Unlock();
    // Pixel 2,2 is the rectangle's far corner, so it is white only if the right and bottom bounds
    // are filled too.
    EXPECT_EQ(t.Pixel(2, 2), 0xFFFF);
    // Nothing to fill into, or no colour: nothing happens.
    t->FillRect(rect, nullptr, &t.BackBuffer(), false);
    t->FillRect(rect, &white, nullptr, false);
}

} // namespace
