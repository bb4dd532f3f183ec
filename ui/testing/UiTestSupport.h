// Shared by the user interface's tests: data files made by our writers (sprites, pictures, strings,
// dialogues), the headless game of one test with its fonts, input set frame by frame, surfaces in
// memory, and the items' events seen through the scene services' recording fake.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/display/DirectDrawSurface.h"
#include "game/core/testing/FrameTestSupport.h"
#include "scene/base/testing/SceneServicesTestSupport.h"
#include "tools/sprite/SpriteWriter.h"

// An opaque frame of one colour (0xAARRGGBB), w x h, its hot spot at the top-left corner.
SpritePicture UiSolidFrame(int width, int height, std::uint32_t colour);
// The sprite file of the frames; fails the test when the writer refuses.
std::string UiSpriteFile(const std::vector<SpritePicture>& frames);
// A TGA of 24 bits, top row first, from 0xAARRGGBB pixels row by row.
std::string UiTgaFile(int width, int height, const std::vector<std::uint32_t>& pixels);
// A JPEG of the 0xAARRGGBB pixels (alpha dropped).
std::string UiJpegFile(int width, int height, const std::vector<std::uint32_t>& pixels);
// A sound: `ms` milliseconds of a mono 16-bit square wave at 22050 Hz, as a WAV file.
std::string UiWavFile(int ms);
// A string table and a dialogue file of the entries.
std::string UiStringFile(const std::map<std::uint32_t, std::string>& strings);
std::string UiDialogFile(const std::map<std::uint32_t, std::pair<std::string, std::string>>& lines);

// 0xAARRGGBB as the 5-6-5 pixel the display stores, and back to 8-bit channels.
std::uint16_t UiPixel565(std::uint32_t argb);
std::uint32_t UiRgbOf565(std::uint16_t pixel);
// A sprite pixel as the display shows it: the file keeps 5 bits a channel, and green widens to 6 by
// repeating its top bit.
std::uint16_t UiSpritePixel565(std::uint32_t argb);

// The game's script global of the name; -1 when there is none.
float UiScriptGlobal(const char* name);
// The running game's menu, its current page's name ("" when none), and the centre of an item of the
// current page ((-1, -1) when it is not there).
class CMenu;
CMenu* UiMenu();
std::string UiMenuPage();
std::pair<int, int> UiMenuItemCentre(const char* name);

// The name under which the game's file manager opens an added file.
std::string UiDataPath(const std::string& name);

// A test with the headless game (window open, fonts made, the user interface registered) and the
// recording fake of the scene services over it, which answers the items' questions from the fields a
// test sets (mouse, buttons, cursor shown) and records their events. The sprite library returns to
// start-up afterwards.
class CUiTest : public ::testing::Test {
protected:
    explicit CUiTest(bool largeScreen = true);
    void SetUp() override;
    void TearDown() override;

    // A data file; opened as UiDataPath(name).
    void Add(const std::string& name, const std::string& bytes);
    // This frame's input: the mouse, the left button now and in the previous frame, the cursor shown.
    void SetInput(int x, int y, bool leftNow, bool leftBefore, bool cursorShown = true);
    // The item events recorded since the last call ("Clic 0 0" style: action value1 value2, each
    // prefixed by the item's name), then forgets them.
    std::vector<std::string> TakeEvents();

    CDirectDrawWindow* Window() { return &game->window; }
    CDirectDrawSurface& Screen() { return CDirectDrawWindow::BackBuffer; }
    void FillScreen(std::uint16_t value);
    std::uint16_t Pixel(int x, int y);
    // Locks the back buffer for writing as a caller holding it locked does.
    void LockScreen();
    void UnlockScreen();
    bool ScreenLocked() const { return (CDirectDrawWindow::BackBuffer.flags & ImageLockMask) != 0; }
    // An off-screen surface in system memory in the back buffer's format.
    std::unique_ptr<CDirectDrawSurface> MemorySurface(int width, int height);

    CFrameTestGame game;
    CFakeSceneServices services;
};
