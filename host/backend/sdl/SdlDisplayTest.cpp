/*
 * Checks the SDL display from the host's Windows-style calls down to the pixels and events of a
 * real SDL window. The fixture installs a CSdlDisplay as the host's display, and the tests then
 * draw through DirectDraw and compare what ReadPixels returns. Input goes the other way: events
 * are pushed into SDL's queue, pumped by the host and read from DirectInput devices. Host state is
 * shared between tests, so it is reset before and after each one that gets a display. The scancode
 * table is tested without the fixture and needs no display.
 */
#include "host/backend/sdl/SdlDisplay.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/Cursor.h"
#include "host/DirectDraw.h"
#include "host/DirectInput.h"
#include "host/Messages.h"
#include "host/Window.h"
#include "host/backend/headless/HeadlessTestSupport.h"
#include "host/backend/sdl/SdlScancodes.h"
#include "host/testing/SdlWindowTestSupport.h"

namespace {

// Channels of two 0xRRGGBB colours differ by little (scaling and 16-bit rounding).
bool Near(std::uint32_t a, std::uint32_t b) {
    // Channels are compared one by one, and the top byte is ignored. The tolerance of 8 covers
    // widening from 16 bits: a full five-bit red of 31 shifted up gives 248, which is 7 away from
    // 255.
    for (int shift : {0, 8, 16}) {
        int ca = static_cast<int>((a >> shift) & 0xFF);
        int cb = static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(ca - cb) > 8)
            return false;
    }
    return true;
}

TEST(SdlScancodesTest, KeysMapToTheirScanCodes) {
    struct Case {
        SDL_Scancode sdl;
        BYTE dik;
    };
    // The pairs include keys that share a base code and differ in the high bit, such as the left
    // and right Alt (0x38 and 0xB8), so a table that merged them would fail.
    const Case cases[] = {{SDL_SCANCODE_ESCAPE, DIK_ESCAPE},
                          {SDL_SCANCODE_RETURN, DIK_RETURN},
                          {SDL_SCANCODE_SPACE, DIK_SPACE},
                          {SDL_SCANCODE_F4, DIK_F4},
                          {SDL_SCANCODE_F5, DIK_F5},
                          {SDL_SCANCODE_F6, DIK_F6},
                          {SDL_SCANCODE_KP_PLUS, DIK_ADD},
                          {SDL_SCANCODE_KP_MINUS, DIK_SUBTRACT},
                          {SDL_SCANCODE_LALT, DIK_LMENU},
                          {SDL_SCANCODE_RALT, DIK_RMENU},
                          {SDL_SCANCODE_A, DIK_A},
                          {SDL_SCANCODE_Q, DIK_Q},
                          {SDL_SCANCODE_KP_ENTER, DIK_NUMPADENTER},
                          {SDL_SCANCODE_UP, DIK_UP},
                          {SDL_SCANCODE_DELETE, DIK_DELETE},
                          {SDL_SCANCODE_F12, DIK_F12}};
    for (const Case& c : cases)
        EXPECT_EQ(HostDikFromSdlScancode(c.sdl), c.dik) << SDL_GetScancodeName(c.sdl);
    // Keys without a counterpart and values just outside SDL's range on both sides must give 0,
    // which PumpEvents takes as no key.
    EXPECT_EQ(HostDikFromSdlScancode(SDL_SCANCODE_UNKNOWN), 0);
    EXPECT_EQ(HostDikFromSdlScancode(SDL_SCANCODE_AUDIOPLAY), 0);
    EXPECT_EQ(HostDikFromSdlScancode(-1), 0);
    EXPECT_EQ(HostDikFromSdlScancode(SDL_NUM_SCANCODES), 0);
}

// Opens the SDL display for real; only where a display exists (scripts/test runs Xvfb).
class SdlDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here leaves the sdl pointer null, and TearDown goes by that to tell that no
        // display was installed. A failed Create ends the same way.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no DISPLAY";
        UseSoftwareWindows();
        systemLibraries = std::make_unique<CSystemLibraryAllocations>();
        auto created = CSdlDisplay::Create();
        ASSERT_TRUE(created) << SDL_GetError();
        // The plain pointer is taken before ownership moves to the host, because the tests still
        // need ReadPixels and Window, which the base interface does not offer to them here.
        sdl = created.get();
        previous = HostInstallDisplay(std::move(created));
        Reset();
    }
    void TearDown() override {
        if (!sdl) {
            systemLibraries.reset();
            return;
        }
        // The host's windows and devices are reset while the SDL display is still installed; only
        // then does the earlier display take its place. The library allocations object goes last,
        // as it was made before the display.
        Reset();
        HostInstallDisplay(std::move(previous));
        systemLibraries.reset();
    }
    // A failed ASSERT leaves a test before its Release calls, so the next test cannot count on the
    // state it finds and starts from this reset.
    static void Reset() {
        HostResetWindows();
        HostResetMessages();
        HostResetDirectDraw();
        HostResetDirectInput();
        HostResetCursor();
    }
    // Reads the window and gives the pixel at a fraction of its size.
    std::uint32_t ShownAt(double fx, double fy) {
        std::vector<std::uint32_t> pixels;
        int w = 0;
        int h = 0;
        EXPECT_TRUE(sdl->ReadPixels(pixels, w, h)) << SDL_GetError();
        // This value stands for a failed read. Its channels, AD, BE and EF, are more than 8 away
        // from the colours tested here, so Near rejects it.
        if (pixels.empty())
            return 0xDEADBEEF;
        // Both fractions must be below 1, since 1 would give an index past the last column or row.
        // In a 320x240 window, 0.25 and 0.5 give x 80 and y 120, so element 120 * 320 + 80 =
        // 38480.
        int x = static_cast<int>(w * fx);
        int y = static_cast<int>(h * fy);
        return pixels[static_cast<std::size_t>(y) * w + x];
    }
    // The colour is a raw value in the surface's own pixel format, and a null rectangle fills the
    // whole surface. A failed ASSERT here ends only this helper; the calling test records the
    // failure and goes on.
    static void Fill(IDirectDrawSurface4* s, DWORD colour, RECT* rect = nullptr) {
        DDBLTFX fx{};
        fx.dwSize = sizeof(fx);
        fx.dwFillColor = colour;
        ASSERT_EQ(s->Blt(rect, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    }

    std::unique_ptr<CSystemLibraryAllocations> systemLibraries;
    // Not owned: the host holds the display once it is installed.
    CSdlDisplay* sdl = nullptr;
    std::unique_ptr<CDisplayBackend> previous;
};

TEST_F(SdlDisplayTest, WindowShowsTheBlitIntoThePrimaryAndCloses) {
    // The outer size adds the frame and caption to the wanted client area, so that the client area
    // comes out as exactly 320x240, as checked below.
    HWND window =
        CreateTestWindow(WS_OVERLAPPED | WS_CAPTION, 320 + 2 * GetSystemMetrics(SM_CXDLGFRAME),
                         240 + GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYDLGFRAME));
    // The title is set before the window is first shown, so it also has to survive until the SDL
    // window is created. Its characters are plain ASCII, which conversion to UTF-8 leaves
    // unchanged.
    SetWindowTextA(window, "Belvarenne 2 ( developpement )...");
    ShowWindow(window, SW_SHOWNORMAL);
    ASSERT_NE(sdl->Window(), nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(sdl->Window()), "Belvarenne 2 ( developpement )...");

    IDirectDraw* dd = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
    ASSERT_EQ(dd->SetCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    IDirectDrawSurface4* primary = nullptr;
    ASSERT_EQ(dd->CreateSurface(&desc, &primary, nullptr), DD_OK);
    RECT client{};
    GetClientRect(window, &client);
    ASSERT_EQ(client.right, 320);
    ASSERT_EQ(client.bottom, 240);
    // The description is reused from the primary surface; an offscreen surface also needs its
    // width and height, so their flags are added.
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.dwWidth = 320;
    desc.dwHeight = 240;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    IDirectDrawSurface4* back = nullptr;
    ASSERT_EQ(dd->CreateSurface(&desc, &back, nullptr), DD_OK);
    RECT left{0, 0, 160, 240};
    RECT right{160, 0, 320, 240};
    // In 565 format 0xF800 is full red and 0x001F full blue.
    Fill(back, 0xF800, &left);
    Fill(back, 0x001F, &right);
    // A windowed primary surface is addressed in screen coordinates, so the client origin has to
    // be converted before it can serve as the blit's target.
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    RECT onScreen{origin.x, origin.y, origin.x + 320, origin.y + 240};
    ASSERT_EQ(primary->Blt(&onScreen, back, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_FALSE(sdl->FullScreen());
    // The samples lie at x 80 and 240, in the middle of each half and far from the seam at 160,
    // where scaling could mix the colours.
    EXPECT_PRED2(Near, ShownAt(0.25, 0.5), 0xFF0000u);
    EXPECT_PRED2(Near, ShownAt(0.75, 0.5), 0x0000FFu);

    // A key pressed in the window reaches the keyboard device through the scancode table.
    IDirectInputA* input = nullptr;
    ASSERT_EQ(DirectInputCreateA(nullptr, DIRECTINPUT_VERSION, &input, nullptr), DI_OK);
    IDirectInputDeviceA* keyboard = nullptr;
    ASSERT_EQ(input->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
    keyboard->SetDataFormat(&c_dfDIKeyboard);
    // Background access lets the device be read without the window having the focus.
    keyboard->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
    // Buffered reads need a buffer size above the default of zero, and DirectInput accepts it only
    // before Acquire.
    DIPROPDWORD size{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 16};
    keyboard->SetProperty(DIPROP_BUFFERSIZE, &size.diph);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    // The zeroed event has its repeat field at 0; PumpEvents would drop it otherwise.
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_F5;
    SDL_PushEvent(&key);
    HostPumpEvents();
    DIDEVICEOBJECTDATA event{};
    // The count goes in as the room in the array and comes back as the number of events read.
    DWORD count = 1;
    ASSERT_EQ(keyboard->GetDeviceData(sizeof(event), &event, &count, 0), DI_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(event.dwOfs, DIK_F5);
    // The high bit of the data marks a press; a release has it clear.
    EXPECT_EQ(event.dwData, 0x80u);
    keyboard->Release();
    input->Release();

    // Closing the window ends in the quit message.
    SetRecordingHook([](HWND, UINT message, WPARAM, LPARAM) {
        // The quit message is posted from WM_DESTROY, so it shows that the close request went as
        // far as destroying the window.
        if (message == WM_DESTROY)
            PostQuitMessage(0);
        return false;
    });
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = SDL_GetWindowID(sdl->Window());
    SDL_PushEvent(&close);
    EXPECT_FALSE(PumpLikeTheGame());
    SetRecordingHook({});
    EXPECT_FALSE(IsWindow(window));
    // The SDL window is only hidden here and is still held by the display, which is why its flags
    // can be read.
    EXPECT_FALSE(SDL_GetWindowFlags(sdl->Window()) & SDL_WINDOW_SHOWN);
    back->Release();
    primary->Release();
    dd->Release();
}

// A click or a key struck between two reads (a touchpad tap, a quick click) reads down once, then up.
TEST_F(SdlDisplayTest, ShortPressesReadDownOnceThenUp) {
    HWND window = CreateTestWindow(WS_OVERLAPPED | WS_CAPTION, 320, 240);
    ShowWindow(window, SW_SHOWNORMAL);
    IDirectInputA* input = nullptr;
    ASSERT_EQ(DirectInputCreateA(nullptr, DIRECTINPUT_VERSION, &input, nullptr), DI_OK);
    IDirectInputDeviceA* keyboard = nullptr;
    ASSERT_EQ(input->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
    keyboard->SetDataFormat(&c_dfDIKeyboard);
    keyboard->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
    DIPROPDWORD size{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 16};
    keyboard->SetProperty(DIPROP_BUFFERSIZE, &size.diph);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    IDirectInputDeviceA* mouse = nullptr;
    ASSERT_EQ(input->CreateDevice(GUID_SysMouse, &mouse, nullptr), DI_OK);
    mouse->SetDataFormat(&c_dfDIMouse);
    mouse->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
    ASSERT_EQ(mouse->Acquire(), DI_OK);

    // Both the press and the release are queued before the single pump below, so the devices
    // receive them together with no read in between.
    for (const Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event click{};
        click.type = type;
        click.button.button = SDL_BUTTON_LEFT;
        SDL_PushEvent(&click);
    }
    for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event key{};
        key.type = type;
        key.key.keysym.scancode = SDL_SCANCODE_SPACE;
        SDL_PushEvent(&key);
    }
    HostPumpEvents();
    // Each pass reads both devices once. The array has room for four events, yet one is expected
    // per read: the press (0x80) in the first pass and the release (0) in the second.
    for (const BYTE expected : {BYTE{0x80}, BYTE{0}}) {
        DIMOUSESTATE state{};
        ASSERT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);
        EXPECT_EQ(state.rgbButtons[0], expected);
        DIDEVICEOBJECTDATA events[4]{};
        DWORD count = 4;
        ASSERT_EQ(keyboard->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), events, &count, 0), DI_OK);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(events[0].dwOfs, DIK_SPACE);
        EXPECT_EQ(events[0].dwData, expected);
    }
    mouse->Release();
    keyboard->Release();
    input->Release();
    DestroyWindow(window);
}

TEST_F(SdlDisplayTest, FullScreenFlipShowsTheModeScaledOntoTheWindow) {
    HWND window = CreateTestWindow(WS_POPUP, 640, 480);
    ShowWindow(window, SW_SHOWNORMAL);
    IDirectDraw* dd = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
    // Exclusive full-screen access comes before the mode change, which DirectDraw otherwise
    // refuses for a mode of another depth.
    ASSERT_EQ(dd->SetCooperativeLevel(window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE | DDSCL_ALLOWREBOOT), DD_OK);
    ASSERT_EQ(dd->SetDisplayMode(640, 480, 16, 0, 0), DD_OK);
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(desc);
    // The primary is created together with two back buffers as one flipping chain; the back buffer
    // is then fetched from it, not created separately.
    desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    desc.dwBackBufferCount = 2;
    IDirectDrawSurface4* front = nullptr;
    ASSERT_EQ(dd->CreateSurface(&desc, &front, nullptr), DD_OK);
    DDSCAPS2 caps{DDSCAPS_BACKBUFFER, 0, 0, 0};
    IDirectDrawSurface4* back = nullptr;
    ASSERT_EQ(front->GetAttachedSurface(&caps, &back), DD_OK);
    // Full green in 565, the layout expected of the 16-bit mode set above.
    Fill(back, 0x07E0);
    ASSERT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    EXPECT_TRUE(sdl->FullScreen());
    // The centre lies inside the picture whatever the display's shape; near the edges the sample
    // could fall on a black bar.
    EXPECT_PRED2(Near, ShownAt(0.5, 0.5), 0x00FF00u);
    back->Release();
    front->Release();
    dd->Release();
    DestroyWindow(window);
}

} // namespace
