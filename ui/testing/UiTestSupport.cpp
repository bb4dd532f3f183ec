/*
 * Builds small data files in memory, converts pixels between 8-bit channels and 5-6-5, and runs a
 * game with recording scene services for tests of the user interface. A test hands file bytes to
 * Add, sets each frame's input, lets the items run, then reads the events or the pixels of the
 * back buffer. SetUp must come first, because it copies the screen size and pixel format from the
 * already constructed game into the services. The back buffer is static, so it is shared by every
 * helper here that draws or reads.
 */
#include "ui/testing/UiTestSupport.h"

#include "engine/display/DirectDrawWindow.h"
#include "game/core/Game.h"
#include "game/script/ScriptManager.h"
#include "media/sprite/SpriteBinding.h"
#include "scene/base/Item.h"
#include "tools/apc/Wav.h"
#include "tools/files/DialogFileWriter.h"
#include "tools/files/StringFileWriter.h"
#include "tools/imagefile/JpegWriter.h"
#include "tools/imagefile/TgaWriter.h"
#include "ui/UiRegistration.h"
#include "ui/menu/Menu.h"
#include "ui/menu/MenuPage.h"

namespace {

constexpr const char* kFontFace = "Times New Roman";
constexpr int kFontSizes[] = {16, 20, 30, 12, 20, 25, 37, 15};

// The screen choice travels only through dvdEdition; the other settings stay those of the frame
// tests.
CGameSettings UiSettings(bool largeScreen) {
    CGameSettings settings = CFrameTestGame::Settings();
    settings.dvdEdition = largeScreen;
    return settings;
}

} // namespace

SpritePicture UiSolidFrame(int width, int height, std::uint32_t colour) {
    SpritePicture picture;
    picture.width = width;
    picture.height = height;
    // Widening before the multiplication keeps the product from overflowing int.
    picture.pixels.assign(static_cast<std::size_t>(width) * height, colour);
    return picture;
}

std::string UiSpriteFile(const std::vector<SpritePicture>& frames) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    // EXPECT rather than ASSERT, since ASSERT needs a function returning void; after a refusal the
    // test is marked failed but still gets whatever bytes were written.
    EXPECT_TRUE(WriteSpriteFile(frames, SpriteWriteOptions{}, &bytes, &error)) << error;
    return std::string(bytes.begin(), bytes.end());
}

std::string UiTgaFile(int width, int height, const std::vector<std::uint32_t>& pixels) {
    CTgaHeaderFields header;
    header.width = static_cast<std::uint16_t>(width);
    header.height = static_cast<std::uint16_t>(height);
    std::string data;
    data.reserve(pixels.size() * 3);
    for (std::uint32_t p : pixels) {
        // Each pixel goes out as blue, green, red: 0xFF112233 becomes 33 22 11, and alpha is
        // dropped.
        data.push_back(static_cast<char>(p & 0xFF));
        data.push_back(static_cast<char>((p >> 8) & 0xFF));
        data.push_back(static_cast<char>((p >> 16) & 0xFF));
    }
    return BuildTga(header, "", "", data);
}

std::string UiJpegFile(int width, int height, const std::vector<std::uint32_t>& pixels) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(pixels.size() * 3);
    for (std::uint32_t p : pixels) {
        rgb.push_back(static_cast<std::uint8_t>(p >> 16));
        rgb.push_back(static_cast<std::uint8_t>(p >> 8));
        rgb.push_back(static_cast<std::uint8_t>(p));
    }
    CJpegWriteOptions options;
    // JPEG stays lossy even at 100, so compare decoded pixels with a tolerance.
    options.quality = 100;
    return EncodeJpeg(rgb.data(), width, height, 3, options);
}

std::string UiWavFile(int ms) {
    WavPcm pcm;
    pcm.channels = 1;
    pcm.rate = 22050;
    // 100 ms gives 22050 * 100 / 1000 = 2205 samples; long long keeps the product from overflowing
    // for long sounds. The sign flips every 50 samples, so the wave runs at 22050 / 100 = 220.5
    // Hz.
    const int count = static_cast<int>(static_cast<long long>(pcm.rate) * ms / 1000);
    for (int i = 0; i < count; ++i)
        pcm.samples.push_back(static_cast<std::int16_t>((i / 50) % 2 ? 8000 : -8000));
    const std::vector<std::uint8_t> bytes = WritePcmWav(pcm);
    return std::string(bytes.begin(), bytes.end());
}

std::string UiStringFile(const std::map<std::uint32_t, std::string>& strings) {
    CStringFileWriter writer;
    for (const auto& [id, text] : strings)
        writer.Add(id, text);
    return writer.Build();
}

std::string UiDialogFile(const std::map<std::uint32_t, std::pair<std::string, std::string>>& lines) {
    CDialogFileWriter writer;
    for (const auto& [id, line] : lines)
        writer.Add(id, line.first, line.second);
    return writer.Build();
}

// Low bits are cut off, not rounded: 0xFFFF8040 gives 31, 32 and 8, packed as 0xFC08.
std::uint16_t UiPixel565(std::uint32_t argb) {
    const std::uint32_t r = (argb >> 16) & 0xFF;
    const std::uint32_t g = (argb >> 8) & 0xFF;
    const std::uint32_t b = argb & 0xFF;
    return static_cast<std::uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

// Differs from UiPixel565 only in green. For green 0x80 the five kept bits are 16, widened to 32 |
// 1 = 33, where UiPixel565 gives 32.
std::uint16_t UiSpritePixel565(std::uint32_t argb) {
    const std::uint32_t g5 = (argb >> 11) & 0x1F;
    return static_cast<std::uint16_t>((UiPixel565(argb) & 0xF81F) | (g5 << 1 | g5 >> 4) << 5);
}

// The top bits are repeated at the bottom so that full scale stays full: 31 becomes 248 | 7 = 255.
// Alpha comes back as 0, so mask it out of a colour before comparing.
std::uint32_t UiRgbOf565(std::uint16_t pixel) {
    const std::uint32_t r = (pixel >> 11) & 0x1F;
    const std::uint32_t g = (pixel >> 5) & 0x3F;
    const std::uint32_t b = pixel & 0x1F;
    return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

std::string UiDataPath(const std::string& name) {
    return "C:\\" + name;
}

CUiTest::CUiTest(bool largeScreen) : game(UiSettings(largeScreen)) {}

void CUiTest::SetUp() {
    RegisterUserInterface();
    // A failed ASSERT leaves SetUp at once, and the test body is then not run.
    ASSERT_TRUE(
        game->fontManager.Create(kFontFace, static_cast<std::uint8_t>(std::size(kFontSizes)), kFontSizes, 0));
    services.screenWidth = game->screenWidth;
    services.screenHeight = game->screenHeight;
    services.backBuffer = &CDirectDrawWindow::BackBuffer;
    services.backBufferFormat = CDirectDrawWindow::BackBuffer.format;
    services.window = &game->window;
    SetInput(0, 0, false, false, true);
    // Clears what an earlier test may have left in the static back buffer.
    FillScreen(0);
}

void CUiTest::TearDown() {
    // A test may end with several uses of the sprite library outstanding, so all are released
    // before it is freed.
    while (Spr_GetUseCount() > 0)
        Spr_Release();
    Spr_FreeDll();
}

void CUiTest::Add(const std::string& name, const std::string& bytes) {
    game.Add(name, bytes);
}

// Nothing here moves "now" into "before"; the test passes both each frame. A fresh press is true,
// false and a release is false, true.
void CUiTest::SetInput(int x, int y, bool leftNow, bool leftBefore, bool cursorShown) {
    services.mouseX = x;
    services.mouseY = y;
    services.buttonNow[6] = leftNow;
    services.buttonBefore[6] = leftBefore;
    services.cursorVisible = cursorShown;
}

std::vector<std::string> CUiTest::TakeEvents() {
    std::vector<std::string> events;
    for (const std::string& line : services.CallsStartingWith("ActionNotify "))
        events.push_back(line.substr(std::string("ActionNotify ").size()));
    // Drops every recorded call, not just the events, so check other calls before taking events.
    services.calls.clear();
    return events;
}

void CUiTest::FillScreen(std::uint16_t value) {
    CDirectDrawSurface& surface = Screen();
    CImageLock lock(surface, true);
    for (std::uint32_t y = 0; y < surface.height; ++y) {
        // Each row's address is asked for separately, so the loop doesn't assume that rows follow
        // each other without padding.
        auto* row = reinterpret_cast<std::uint16_t*>(surface.Row(y));
        for (std::uint32_t x = 0; x < surface.width; ++x)
            row[x] = value;
    }
}

// x and y must lie inside the screen. The value is copied out before the lock goes out of scope.
std::uint16_t CUiTest::Pixel(int x, int y) {
    CDirectDrawSurface& surface = Screen();
    CImageLock lock(surface, false);
    return reinterpret_cast<const std::uint16_t*>(surface.Row(y))[x];
}

void CUiTest::LockScreen() {
    Screen().LockFlags(ImageLockWrite, 0);
}

void CUiTest::UnlockScreen() {
    // Only the flag bits in ImageUnlockKeep survive, and this happens before Unlock runs. Pair
    // each call with LockScreen.
    Screen().flags &= ImageUnlockKeep;
    Screen().Unlock();
}

std::unique_ptr<CDirectDrawSurface> CUiTest::MemorySurface(int width, int height) {
    auto surface = std::make_unique<CDirectDrawSurface>();
    surface->Initialize(static_cast<unsigned>(width), static_cast<unsigned>(height), Screen().format,
                        SurfaceSystemMemory);
    return surface;
}

float UiScriptGlobal(const char* name) {
    // Stays as the answer when the lookup writes nothing, so a global that really holds -1 looks
    // the same as a missing one.
    float value = -1.0f;
    GetScriptGlobalNumber(name, value);
    return value;
}

CMenu* UiMenu() {
    // Null when there is no menu or the object is not a CMenu; the two helpers below check for
    // that.
    return dynamic_cast<CMenu*>(GetGame()->GetMenuPtr());
}

std::string UiMenuPage() {
    CMenu* menu = UiMenu();
    return menu && menu->GetCurrentPage() ? menu->GetCurrentPage()->GetName() : "";
}

std::pair<int, int> UiMenuItemCentre(const char* name) {
    CMenu* menu = UiMenu();
    CItem* item = menu && menu->GetCurrentPage() ? menu->GetCurrentPage()->FindItem(name) : nullptr;
    if (!item)
        return {-1, -1};
    // Halves round down: x 10 with width 25 gives 22. The pair can go straight to SetInput as a
    // mouse position, once (-1, -1) is ruled out.
    return {item->GetX() + item->GetWidth() / 2, item->GetY() + item->GetHeight() / 2};
}
