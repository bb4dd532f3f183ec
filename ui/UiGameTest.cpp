/*
 * Runs the game on a headless display and checks, mostly by reading pixels of the presented
 * frames, that cursors and masks are drawn as they should be. The fixture registers the interface
 * and switches fading off before each test, and tears down the game and the sprite library after
 * it. A test adds its own small picture files, changes the game's state, calls Frame() and
 * compares colours at chosen points.
 */
#include <gtest/gtest.h>

#include "engine/display/DirectDrawWindow.h"
#include "engine/display/MSWindowBase.h"
#include "engine/input/InputDispatch.h"
#include "game/core/testing/FrameTestSupport.h"
#include "media/sprite/SpriteBinding.h"
#include "scene/effects/Fader.h"
#include "ui/UiRegistration.h"
#include "ui/testing/UiTestSupport.h"

namespace {

class UiGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterUserInterface();
        // The tests compare exact colours, which a running fade could change.
        game->fader->SetEnabled(false);
        game->fadeGuardFrames = 0;
    }
    void TearDown() override {
        // The game goes first, then whatever sprite uses remain are released, and the library is
        // freed only at a count of zero.
        game->Destroy();
        while (Spr_GetUseCount() > 0)
            Spr_Release();
        Spr_FreeDll();
    }
    // The window task delivers the queued events to the devices and reads them, then the game runs
    // its frame.
    void Frame() {
        // Input is dispatched before the game's frame, so a mouse move queued by a test already
        // shows in the frame that this call presents.
        DXDispatch(WindowTask());
        DXDispatch(WindowTask());
        game.Frame();
    }
    // The dot reaches the test harness (files, display, frames), the arrow the game itself.
    CFrameTestGame game;
};

TEST_F(UiGameTest, CursorSpritesFollowTheMouseInThePresentedFrames) {
    // Cursor 0 is a 18 x 27 block of red, cursor 1 one of blue.
    game.Add("Arrow.spr", UiSpriteFile({UiSolidFrame(18, 27, 0xFFF80000)}));
    game.Add("Hand.spr", UiSpriteFile({UiSolidFrame(18, 27, 0xFF0000F8)}));
    ASSERT_TRUE(game->AllocCursor(2));
    ASSERT_TRUE(game->SetCursor(0, UiDataPath("Arrow.spr").c_str()));
    ASSERT_TRUE(game->SetCursor(1, UiDataPath("Hand.spr").c_str()));
    EXPECT_FALSE(game->SetCursor(1, UiDataPath("Missing.spr").c_str()));
    // Loaded again after the refused file, so that slot 1 holds the blue block whatever the failed
    // call left there.
    ASSERT_TRUE(game->SetCursor(1, UiDataPath("Hand.spr").c_str()));
    EXPECT_EQ(game->cursors[0]->GetWidth(), 18);
    // Frames are compared as 16-bit 565 values. 0xF8 uses only the top five bits, so these colours
    // lose nothing in the conversion.
    const std::uint16_t red = UiSpritePixel565(0xFFF80000);
    const std::uint16_t blue = UiSpritePixel565(0xFF0000F8);

    Frame();
    // The starting position is read, not assumed; later checks are relative to it.
    const int x0 = game->input.mouse.x;
    const int y0 = game->input.mouse.y;
    EXPECT_EQ(game.Display().LastFrame().PixelAt(x0, y0), red);

    game.Display().QueueMouseMove(40, 30);
    Frame();
    ASSERT_EQ(game->input.mouse.x, x0 + 40);
    const CHeadlessFrame& moved = game.Display().LastFrame();
    EXPECT_EQ(moved.PixelAt(x0 + 40, y0 + 30), red);
    // The block's last pixel: 18 x 27 covers offsets 0 to 17 and 0 to 26.
    EXPECT_EQ(moved.PixelAt(x0 + 40 + 17, y0 + 30 + 26), red);
    EXPECT_NE(moved.PixelAt(x0 + 39, y0 + 30), red);
    EXPECT_NE(moved.PixelAt(x0, y0), red) << "nothing left at the old place";

    // Only the index changes, so the other sprite must appear at the same position without a mouse
    // move.
    game->currentCursor = 1;
    Frame();
    EXPECT_EQ(game.Display().LastFrame().PixelAt(x0 + 40, y0 + 30), blue);

    // Pushed past the bottom-right corner, 5/9 of the cursor stays on the screen.
    game.Display().QueueMouseMove(2000, 2000);
    Frame();
    // Multiplying before dividing matters in integers, as 5 / 9 alone is 0. 18 * 5 / 9 = 10 gives
    // 790, and 27 * 5 / 9 = 15 gives 585.
    const int maxX = 800 - 18 * 5 / 9;
    const int maxY = 600 - 27 * 5 / 9;
    const CHeadlessFrame& corner = game.Display().LastFrame();
    EXPECT_EQ(corner.PixelAt(maxX, maxY), blue);
    EXPECT_EQ(corner.PixelAt(799, 599), blue);
    // The pixels just left of and above the corner show that the cursor stops exactly there.
    EXPECT_NE(corner.PixelAt(maxX - 1, maxY), blue);
    EXPECT_NE(corner.PixelAt(maxX, maxY - 1), blue);

    // Hidden, it is not drawn.
    game->ShowCursor(false);
    Frame();
    EXPECT_NE(game.Display().LastFrame().PixelAt(799, 599), blue);
}

TEST_F(UiGameTest, TheRegistrationInstallsTheSubtitleTextItem) {
    std::unique_ptr<ISceneTextItem> item = MakeGameTextItem();
    ASSERT_NE(item, nullptr);
    // The temporary vector lives until the end of the full expression, so its data stays valid
    // throughout the call.
    ASSERT_TRUE(game->fontManager.Create("Times New Roman", 1, std::vector<int>{20}.data(), 0));
    const std::uint32_t white = 0xFFFFFFFF;
    EXPECT_TRUE(item->Create("SubTitle", "Bonjour", 0, &white, &game->window, 10, 500, 2, 0, 780, -1));
    EXPECT_GT(item->GetHeight(), 0);
    EXPECT_NE(MakeGameCursor(), nullptr);
}

} // namespace

namespace {

TEST_F(UiGameTest, AMaskShowsTheSceneThroughItsMagenta) {
    game.AddManor();
    ASSERT_TRUE(game.EnterManor());
    // Magenta everywhere but a black band across the top 100 rows.
    std::vector<std::uint32_t> pixels(800 * 600, 0xFFFF00FF);
    // Rows 0 to 99 are black, which makes row 100 the first magenta one.
    for (int i = 0; i < 800 * 100; ++i)
        pixels[static_cast<std::size_t>(i)] = 0xFF000000;
    game.Add("Mask.tga", UiTgaFile(800, 600, pixels));
    // A cursor over one of the sampled points would falsify the comparison.
    game->ShowCursor(false);
    Frame();
    const DWORD scene = game.Display().LastFrame().PixelAt(400, 300);
    // The mask's band reads as 0, so the scene must differ from 0 at both points for the later
    // checks to tell them apart.
    ASSERT_NE(scene, 0u);
    const DWORD sceneTop = game.Display().LastFrame().PixelAt(400, 50);
    ASSERT_NE(sceneTop, 0u);

    ASSERT_TRUE(game->CreateMask(UiDataPath("Mask.tga").c_str()));
    Frame();
    const CHeadlessFrame& masked = game.Display().LastFrame();
    EXPECT_EQ(masked.PixelAt(400, 50), 0u) << "the mask's black band";
    EXPECT_EQ(masked.PixelAt(400, 300), scene) << "the scene through the magenta";
    // The first row below the band, compared with the colour at row 300; the scene has to show the
    // same colour at both.
    EXPECT_EQ(masked.PixelAt(400, 100), scene);

    game->DestroyMask();
    Frame();
    // Compared with the value taken before the mask, so the scene must be back where the band was.
    EXPECT_EQ(game.Display().LastFrame().PixelAt(400, 50), sceneTop);
    EXPECT_FALSE(game->CreateMask(UiDataPath("Missing.tga").c_str()));
}

} // namespace
