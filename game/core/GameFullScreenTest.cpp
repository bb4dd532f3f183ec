// Alt+Enter on a real window: every toggle, both ways and any number of times, gives the SDL window
// the mode the game draws for, and the picture lands where the player sees it, also while a puzzle
// holds the 640x480 mode.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/input/InputDispatch.h"
#include "engine/input/InputState.h"
#include "game/core/Game.h"
#include "game/core/PuzzleRegistry.h"
#include "game/core/testing/FrameTestSupport.h"
#include "host/backend/sdl/SdlDisplay.h"
#include "host/testing/SdlWindowTestSupport.h"
#include "scene/effects/Fader.h"

namespace {

// The puzzle draws pure green.
bool IsPuzzle(std::uint32_t rgb) {
    return ((rgb >> 16) & 0xFF) < 24 && ((rgb >> 8) & 0xFF) > 230 && (rgb & 0xFF) < 24;
}
// The manor's panorama shows red 180 in the test's pixel layout.
bool IsScene(std::uint32_t rgb) {
    return std::abs(static_cast<int>((rgb >> 16) & 0xFF) - 180) < 12 && ((rgb >> 8) & 0xFF) < 24;
}

void PushKey(SDL_Scancode key, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = key;
    SDL_PushEvent(&e);
}

TEST(GameFullScreenSdlTest, AltEnterFourTimesKeepsTheWindowAndThePictureInStep) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no DISPLAY";
    CSystemLibraryAllocations systemLibraries;
    std::unique_ptr<CSdlDisplay> created = OpenTestSdlDisplay();
    ASSERT_TRUE(created) << SDL_GetError();
    CSdlDisplay& sdl = *created;
    ResetPuzzleRegistry();
    RegisterPuzzleFactory("Eau", [] { return std::make_unique<CFramePuzzle>("Eau", 0x07E0, 0); });
    {
        CFrameTestGame t(CFrameTestGame::Settings(), std::move(created));
        t->fader->SetEnabled(false);
        t->fadeGuardFrames = 0;
        t.AddManor();
        ASSERT_TRUE(t.EnterManor());
        t->ShowCursor(false);
        // As CGame::Create installs it.
        KeyUpListener = CCallback<CInputEvent>(&CGame::OnKey);

        const auto frames = [&](int count) {
            for (int i = 0; i < count; ++i) {
                DXDispatch(WindowTask());
                t.Frame();
            }
        };
        frames(2);
        ASSERT_TRUE(sdl.FullScreen());

        SDL_DisplayMode desktop{};
        ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
        // The start in the full screen; toggle 1 to a window, 2 back to the full screen, then the
        // puzzle's 640x480 mode, 3 to a window and 4 to the full screen again.
        for (int toggle = 0; toggle <= 4; ++toggle) {
            SCOPED_TRACE("toggle " + std::to_string(toggle));
            if (toggle == 3) {
                t->StartPuzzle("Eau");
                frames(2);
                ASSERT_NE(t->puzzle, nullptr);
                ASSERT_TRUE(t->stretching);
            }
            if (toggle > 0) {
                PushKey(SDL_SCANCODE_LALT, true);
                PushKey(SDL_SCANCODE_RETURN, true);
                PushKey(SDL_SCANCODE_RETURN, false);
                PushKey(SDL_SCANCODE_LALT, false);
            }
            frames(3);
            const bool fullScreen = toggle % 2 == 0;
            ASSERT_EQ(t->fullScreen, fullScreen);
            EXPECT_EQ(t->window.IsFullScreen(), fullScreen);
            EXPECT_EQ(sdl.FullScreen(), fullScreen);
            EXPECT_EQ((SDL_GetWindowFlags(sdl.Window()) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0, fullScreen);
            // Where the X server shows the window, and what it shows there.
            SDL_Rect shown{};
            ASSERT_TRUE(ReadXWindowRect(sdl.Window(), shown));
            if (fullScreen) {
                EXPECT_EQ(shown.x, 0);
                EXPECT_EQ(shown.y, 0);
                EXPECT_EQ(shown.w, desktop.w);
                EXPECT_EQ(shown.h, desktop.h);
            } else {
                EXPECT_EQ(shown.w, 800);
                EXPECT_EQ(shown.h, 600);
            }
            // The 800x600 picture (a puzzle's 640x480 stretched onto it) fills the window, scaled to
            // the screen's height in the full screen.
            CXScreen screen;
            ASSERT_TRUE(ReadXScreen(sdl.Window(), screen));
            const SDL_Rect area = fullScreen ? SDL_Rect{0, 0, desktop.w, desktop.h} : shown;
            const int pictureW = fullScreen ? area.h * 800 / 600 : area.w;
            const int left = area.x + (area.w - pictureW) / 2;
            const bool puzzle = toggle >= 3;
            for (const auto& [fx, fy] : std::vector<std::pair<double, double>>{
                     {0.01, 0.01}, {0.99, 0.01}, {0.5, 0.5}, {0.01, 0.99}, {0.99, 0.99}}) {
                const int x = left + static_cast<int>(pictureW * fx);
                const int y = area.y + static_cast<int>(area.h * fy);
                ASSERT_TRUE(x >= 0 && x < screen.width && y >= 0 && y < screen.height) << x << "," << y;
                const std::uint32_t rgb = screen.At(x, y);
                if (puzzle)
                    EXPECT_TRUE(IsPuzzle(rgb)) << fx << "," << fy << ": " << std::hex << rgb;
                else
                    EXPECT_TRUE(IsScene(rgb)) << fx << "," << fy << ": " << std::hex << rgb;
            }
        }
    }
    ResetPuzzleRegistry();
    SDL_SetEventFilter(nullptr, nullptr);
}

} // namespace
