/*
 * Exercises the DirectDraw implementation against a headless display, so flips, blits, mode
 * changes and surface loss can be checked without a real screen. The fixture's helpers create
 * objects and hand one reference of each to m_owned; TearDown releases these and then expects the
 * live object and surface counts to be back at zero. Tests steer the display by editing its
 * capabilities before creating objects, or by queueing an event and pumping it. Results are read
 * back through surface locks, the display's last frame and its counters, or the recorded window
 * messages.
 */
#include "host/DirectDraw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/Messages.h"
#include "host/SurfaceDC.h"
#include "host/Window.h"
#include "host/backend/headless/HeadlessDisplay.h"
#include "host/backend/headless/HeadlessTestSupport.h"

namespace {

// Full intensity of one channel in a 5-6-5 pixel, so the same number serves as fill colour and as
// the word read back; red is 31 << 11 = 0xF800.
constexpr DWORD kRed565 = 0xF800;
constexpr DWORD kGreen565 = 0x07E0;
constexpr DWORD kBlue565 = 0x001F;

// Zeroed apart from dwSize, which the calls check on entry: Lock refuses a description whose size
// is 12. Callers add the flags for the fields they fill in.
DDSURFACEDESC2 Desc() {
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(desc);
    return desc;
}

// A test body may stop early at a failed ASSERT; TearDown still runs, so references given to Keep
// are released either way. It runs before the members are destroyed, so the display outlives the
// objects.
class DirectDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Messages and hook live outside the fixture and would otherwise carry over from the
        // previous test.
        RecordedMessages().clear();
        SetRecordingHook({});
    }
    void TearDown() override {
        // The hook goes before the objects do. Releasing an exclusive object changes the mode and
        // sends messages, and a hook still installed could call through a pointer to a released
        // object.
        SetRecordingHook({});
        // Newest first, so surfaces go before the DirectDraw object that made them.
        for (auto it = m_owned.rbegin(); it != m_owned.rend(); ++it)
            (*it)->Release();
        m_owned.clear();
        // A reference leaked anywhere in the test body shows up here, as a count above zero.
        EXPECT_EQ(HostLiveDirectDrawObjects(), 0);
        EXPECT_EQ(HostLiveSurfaces(), 0u);
    }

    // Takes over the reference the caller already holds, without adding one. Null passes through
    // unrecorded, so the result of a failed creation can be handed in. Whoever releases a kept
    // object early must also remove it from m_owned, or TearDown releases it twice.
    template <class T>
    T* Keep(T* object) {
        if (object)
            m_owned.push_back(object);
        return object;
    }

    // Creation yields the first interface only, so version 4 is queried from it. The query adds
    // its own reference, which keeps the object alive when the first one is released.
    IDirectDraw4* CreateDirectDraw() {
        IDirectDraw* first = nullptr;
        EXPECT_EQ(DirectDrawCreate(nullptr, &first, nullptr), DD_OK);
        IDirectDraw4* dd = nullptr;
        EXPECT_EQ(first->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&dd)), S_OK);
        first->Release();
        return Keep(dd);
    }

    // Gives no pixel format, so the surface takes that of the display. The memory argument adds
    // placement flags such as DDSCAPS_SYSTEMMEMORY.
    IDirectDrawSurface4* Plain(IDirectDraw4* dd, DWORD w, DWORD h, DWORD memory = 0) {
        DDSURFACEDESC2 desc = Desc();
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        desc.dwWidth = w;
        desc.dwHeight = h;
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | memory;
        IDirectDrawSurface4* s = nullptr;
        EXPECT_EQ(dd->CreateSurface(&desc, &s, nullptr), DD_OK);
        return Keep(s);
    }

    // Returns the result instead of expecting success, because several tests want a refusal.
    // Callers must set *front to null first: Keep looks at it even when the creation fails.
    HRESULT CreateChain(IDirectDraw4* dd, DWORD backBuffers, IDirectDrawSurface4** front) {
        DDSURFACEDESC2 desc = Desc();
        desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
        desc.dwBackBufferCount = backBuffers;
        HRESULT hr = dd->CreateSurface(&desc, front, nullptr);
        Keep(*front);
        return hr;
    }

    // No width or height is passed: the primary gets its size from the display, as the windowed
    // test checks.
    IDirectDrawSurface4* Primary(IDirectDraw4* dd) {
        DDSURFACEDESC2 desc = Desc();
        desc.dwFlags = DDSD_CAPS;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        IDirectDrawSurface4* s = nullptr;
        EXPECT_EQ(dd->CreateSurface(&desc, &s, nullptr), DD_OK);
        return Keep(s);
    }

    // A null rectangle fills the whole surface.
    static HRESULT Fill(IDirectDrawSurface4* s, DWORD colour, RECT* rect = nullptr) {
        DDBLTFX fx{};
        fx.dwSize = sizeof(fx);
        fx.dwFillColor = colour;
        return s->Blt(rect, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    }

    // Locks the surface for every pixel, so it must not be called while a lock or a device context
    // is outstanding. Rows are lPitch bytes apart, not width times two: pixel (3, 2) lies at 2 *
    // lPitch + 6.
    static WORD Read(IDirectDrawSurface4* s, int x, int y) {
        DDSURFACEDESC2 desc = Desc();
        EXPECT_EQ(s->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
        WORD v;
        std::memcpy(&v, static_cast<BYTE*>(desc.lpSurface) + y * desc.lPitch + x * 2, 2);
        s->Unlock(nullptr);
        return v;
    }

    // The ASSERT leaves only this helper, not the calling test, and needs a void return type; Read
    // returns a value and therefore uses EXPECT.
    static void Write(IDirectDrawSurface4* s, int x, int y, WORD v) {
        DDSURFACEDESC2 desc = Desc();
        ASSERT_EQ(s->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
        std::memcpy(static_cast<BYTE*>(desc.lpSurface) + y * desc.lPitch + x * 2, &v, 2);
        s->Unlock(nullptr);
    }

    // A shown window, the display held exclusively at 800x600.
    IDirectDraw4* FullScreen(HWND& window) {
        window = CreateShownTestWindow(WS_POPUP, 800, 600);
        IDirectDraw4* dd = CreateDirectDraw();
        // The level must come before the mode, since SetDisplayMode is refused without exclusive
        // mode.
        EXPECT_EQ(dd->SetCooperativeLevel(window, DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT | DDSCL_EXCLUSIVE),
                  DD_OK);
        EXPECT_EQ(dd->SetDisplayMode(800, 600, 16, 0, 0), DD_OK);
        return dd;
    }

    // Must stay declared before the reference below, which is bound from it; members are
    // initialised in declaration order.
    CHeadlessDisplayScope scope;
    CHeadlessDisplay& display = scope.Display();
    // One entry per reference owed, in order of creation.
    std::vector<IUnknown*> m_owned;
};

// The callback is a plain function and gets a null context, so it collects into a global that the
// test clears first.
std::vector<std::string> gDrivers;
BOOL CollectDriver(GUID* guid, LPSTR description, LPSTR name, void*, HMONITOR) {
    gDrivers.push_back(std::string(guid ? "guid" : "null") + "|" + description + "|" + name);
    return TRUE;
}

TEST_F(DirectDrawTest, OneDriverNamedDisplayWithANullGuidAndNoDirect3DDevice) {
    gDrivers.clear();
    EXPECT_EQ(DirectDrawEnumerateExA(CollectDriver, nullptr, 7), DD_OK);
    EXPECT_EQ(gDrivers, (std::vector<std::string>{"null|Primary Display Driver|display"}));

    IDirectDraw4* dd = CreateDirectDraw();
    IDirect3D3* d3d = nullptr;
    ASSERT_EQ(dd->QueryInterface(IID_IDirect3D3, reinterpret_cast<void**>(&d3d)), S_OK);
    Keep(d3d);
    // A lambda passed as a plain function pointer cannot capture, hence the static counter.
    static int devices = 0;
    EXPECT_EQ(d3d->EnumDevices(
                  [](GUID*, LPSTR, LPSTR, D3DDEVICEDESC*, D3DDEVICEDESC*, void*) -> HRESULT {
                      ++devices;
                      return D3DENUMRET_OK;
                  },
                  nullptr),
              D3D_OK);
    EXPECT_EQ(devices, 0);

    IDirectDraw* other = nullptr;
    GUID unknown = HostInterfaceId(1);
    EXPECT_EQ(DirectDrawCreate(&unknown, &other, nullptr), DDERR_INVALIDDIRECTDRAWGUID);
    void* seven = nullptr;
    ASSERT_EQ(DirectDrawCreateEx(nullptr, &seven, IID_IDirectDraw7, nullptr), DD_OK);
    // The cast back to the exact interface comes first, because a void pointer cannot be converted
    // to the IUnknown pointer that Keep stores.
    Keep(static_cast<IDirectDraw7*>(seven));
}

std::vector<std::string> gModes;
// The green mask tells the two 16-bit layouts apart: 0x07E0 prints as g2016 for 5-6-5, and 0x03E0
// as g992 for 5-5-5.
HRESULT CollectMode(DDSURFACEDESC2* desc, void*) {
    gModes.push_back(std::to_string(desc->dwWidth) + "x" + std::to_string(desc->dwHeight) + " " +
                     std::to_string(desc->ddpfPixelFormat.dwRGBBitCount) + " g" +
                     std::to_string(desc->ddpfPixelFormat.dwGBitMask) + " @" +
                     std::to_string(desc->dwRefreshRate));
    return DDENUMRET_OK;
}

TEST_F(DirectDrawTest, DisplayModesAreListedPerRefreshRateOnlyWhenAsked) {
    // Two modes differ only in refresh rate, which is the case the flag decides about.
    display.MutableCapabilities().modes = {HostMode565(640, 480, 60), HostMode565(640, 480, 75),
                                           HostMode555(800, 600, 60)};
    IDirectDraw4* dd = CreateDirectDraw();
    gModes.clear();
    dd->EnumDisplayModes(DDEDM_REFRESHRATES | DDEDM_STANDARDVGAMODES, nullptr, nullptr, CollectMode);
    EXPECT_EQ(gModes, (std::vector<std::string>{"640x480 16 g2016 @60", "640x480 16 g2016 @75",
                                                "800x600 16 g992 @60"}));
    gModes.clear();
    // Without DDEDM_REFRESHRATES the 60 and 75 Hz entries merge into one and the rate is given as
    // 0, so three modes become two.
    dd->EnumDisplayModes(0, nullptr, nullptr, CollectMode);
    EXPECT_EQ(gModes, (std::vector<std::string>{"640x480 16 g2016 @0", "800x600 16 g992 @0"}));
}

TEST_F(DirectDrawTest, CapabilitiesTellWhetherWindowedRenderingWorks) {
    for (bool windowed : {true, false}) {
        // Set before the object is created, so the test holds whether the capabilities are read at
        // creation or at GetCaps.
        display.MutableCapabilities().canRenderWindowed = windowed;
        IDirectDraw4* dd = CreateDirectDraw();
        DDCAPS hardware{};
        hardware.dwSize = 380;
        DDCAPS emulation{};
        emulation.dwSize = 380;
        ASSERT_EQ(dd->GetCaps(&hardware, &emulation), DD_OK);
        EXPECT_EQ((hardware.dwCaps2 & DDCAPS2_CANRENDERWINDOWED) != 0, windowed);
        EXPECT_NE(hardware.dwCaps & DDCAPS_BLTSTRETCH, 0u);
        hardware.dwSize = 100;
        EXPECT_EQ(dd->GetCaps(&hardware, nullptr), DDERR_INVALIDPARAMS);
    }
}

TEST_F(DirectDrawTest, FullScreenFlipShowsWhatWasDrawnIntoTheBackBuffer) {
    // With one back buffer the two surfaces swap; with two, three buffers rotate. In both cases
    // the pointer fetched once below must keep naming the buffer that the next flip shows.
    for (int backBuffers : {1, 2}) {
        SCOPED_TRACE(backBuffers);
        HWND window;
        IDirectDraw4* dd = FullScreen(window);
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
        EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);
        IDirectDrawSurface4* front = nullptr;
        ASSERT_EQ(CreateChain(dd, static_cast<DWORD>(backBuffers), &front), DD_OK);
        DDSCAPS2 caps{DDSCAPS_BACKBUFFER, 0, 0, 0};
        IDirectDrawSurface4* back = nullptr;
        // GetAttachedSurface adds a reference. This one is not given to Keep, so it is released by
        // hand at the end of the pass.
        ASSERT_EQ(front->GetAttachedSurface(&caps, &back), DD_OK);
        // The display is shared by both passes, so its flip counter is compared as a difference.
        int flipsBefore = display.FlipCount();
        // Each frame draws a different colour; the frame shown is always the one just drawn.
        const WORD colours[] = {static_cast<WORD>(kRed565), static_cast<WORD>(kGreen565),
                                static_cast<WORD>(kBlue565), 0x1234};
        for (WORD colour : colours) {
            ASSERT_EQ(Fill(back, colour), DD_OK);
            // The last pixel of an 800x600 surface; it would land elsewhere if size or pitch were
            // wrong on the way to the display.
            Write(back, 799, 599, 0xFFFF);
            ASSERT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DD_OK);
            EXPECT_TRUE(display.LastFrame().fullScreen);
            EXPECT_EQ(display.LastFrame().width, 800);
            EXPECT_EQ(display.LastFrame().PixelAt(10, 10), colour);
            EXPECT_EQ(display.LastFrame().PixelAt(799, 599), 0xFFFFu);
        }
        EXPECT_EQ(display.FlipCount() - flipsBefore, 4);
        // Only the front surface of a chain can be flipped.
        EXPECT_EQ(back->Flip(nullptr, DDFLIP_WAIT), DDERR_NOTFLIPPABLE);
        back->Release();
        // The pass gives up its objects here, so that the next one can take exclusive mode with a
        // new window. The order is that of creation, so the front surface is released after the
        // object that made it.
        for (IUnknown* o : m_owned)
            o->Release();
        m_owned.clear();
        HostResetWindows();
    }
}

TEST_F(DirectDrawTest, FlipChainsLongerThanTheDisplayGivesAreRefused) {
    // What the display offers, what the chain asks for, and the expected answer. Asking for
    // exactly the maximum succeeds and one more fails, also when the maximum is zero.
    struct Case {
        int maxBackBuffers;
        DWORD asked;
        HRESULT result;
    };
    const Case cases[] = {
        {2, 2, DD_OK}, {1, 2, DDERR_OUTOFVIDEOMEMORY}, {1, 1, DD_OK}, {0, 1, DDERR_OUTOFVIDEOMEMORY}};
    HWND window;
    IDirectDraw4* dd = FullScreen(window);
    for (const Case& c : cases) {
        display.MutableCapabilities().maxBackBuffers = c.maxBackBuffers;
        IDirectDrawSurface4* front = nullptr;
        EXPECT_EQ(CreateChain(dd, c.asked, &front), c.result) << c.maxBackBuffers << " " << c.asked;
        if (front) {
            // CreateChain has just stored this surface as the last entry. It is taken out before
            // the release, so that TearDown does not release it again and the next case starts
            // without a chain.
            m_owned.pop_back();
            front->Release();
        }
    }
    // The fallback: a plain primary and a separate back buffer copied with a blit.
    IDirectDrawSurface4* primary = Primary(dd);
    IDirectDrawSurface4* back = Plain(dd, 800, 600);
    Fill(back, kBlue565);
    int before = display.PresentCount();
    // A blit to the primary is presented at once, as one present that is not marked as a flip.
    ASSERT_EQ(primary->Blt(nullptr, back, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(display.PresentCount(), before + 1);
    EXPECT_EQ(display.LastFrame().PixelAt(400, 300), kBlue565);
    EXPECT_FALSE(display.LastFrame().flip);
}

TEST_F(DirectDrawTest, FlipChainNeedsTheExclusiveLevel) {
    HWND window = CreateShownTestWindow();
    IDirectDraw4* dd = CreateDirectDraw();
    IDirectDrawSurface4* front = nullptr;
    // The error depends on how far the set-up has come: no level chosen yet gives one code, a
    // normal level another. Both refusals leave front null, so nothing is kept.
    EXPECT_EQ(CreateChain(dd, 1, &front), DDERR_NOCOOPERATIVELEVELSET);
    ASSERT_EQ(dd->SetCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
    EXPECT_EQ(CreateChain(dd, 1, &front), DDERR_NOEXCLUSIVEMODE);
    EXPECT_EQ(dd->SetDisplayMode(800, 600, 16, 0, 0), DDERR_NOEXCLUSIVEMODE);
    // Exclusive is valid only together with full screen.
    EXPECT_EQ(dd->SetCooperativeLevel(window, DDSCL_EXCLUSIVE), DDERR_INVALIDPARAMS);
}

TEST_F(DirectDrawTest, LostSurfacesFailUntilRestored) {
    HWND window;
    IDirectDraw4* dd = FullScreen(window);
    IDirectDrawSurface4* front = nullptr;
    ASSERT_EQ(CreateChain(dd, 2, &front), DD_OK);
    // The control case: a surface in system memory survives the loss, while the one below, placed
    // by default, does not.
    IDirectDrawSurface4* memory = Plain(dd, 16, 16, DDSCAPS_SYSTEMMEMORY);
    IDirectDrawSurface4* video = Plain(dd, 16, 16);
    // The front, its two back buffers and the two plain surfaces.
    EXPECT_EQ(HostLiveSurfaces(), 5u);

    display.QueueSurfaceLoss();
    // The loss is only queued until events are pumped; the surfaces would still work before this
    // call.
    HostPumpEvents();
    EXPECT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DDERR_SURFACELOST);
    EXPECT_EQ(video->IsLost(), DDERR_SURFACELOST);
    DDSURFACEDESC2 desc = Desc();
    EXPECT_EQ(video->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
    HDC dc = nullptr;
    EXPECT_EQ(video->GetDC(&dc), DDERR_SURFACELOST);
    EXPECT_EQ(memory->IsLost(), DD_OK);
    // The destination is intact here, so a lost source alone is enough to fail the blit.
    EXPECT_EQ(memory->Blt(nullptr, video, nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACELOST);

    // One call brings back the plain surface and the whole chain, which can flip again without
    // being recreated.
    EXPECT_EQ(dd->RestoreAllSurfaces(), DD_OK);
    EXPECT_EQ(video->IsLost(), DD_OK);
    EXPECT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DD_OK);
}

TEST_F(DirectDrawTest, LeavingTheForegroundLosesTheExclusiveModeUntilReturn) {
    HWND window;
    IDirectDraw4* dd = FullScreen(window);
    IDirectDrawSurface4* front = nullptr;
    ASSERT_EQ(CreateChain(dd, 1, &front), DD_OK);
    // The hook captures nothing and reaches these as statics. They are set anew on each run,
    // because statics would keep the values of an earlier one.
    static IDirectDraw4* seen;
    static std::vector<HRESULT> levels;
    seen = dd;
    levels.clear();
    // Asks from inside the message, as a program would in its window procedure, so the test fixes
    // what is already true when WM_ACTIVATEAPP arrives. A nonzero wParam means activation, and
    // then the surfaces are restored too.
    SetRecordingHook([](HWND, UINT message, WPARAM wParam, LPARAM) {
        if (message == WM_ACTIVATEAPP) {
            levels.push_back(seen->TestCooperativeLevel());
            if (wParam)
                levels.push_back(seen->RestoreAllSurfaces());
        }
        return false;
    });
    display.QueueFocus(false);
    HostPumpEvents();
    EXPECT_EQ(dd->TestCooperativeLevel(), DDERR_NOEXCLUSIVEMODE);
    EXPECT_EQ(front->IsLost(), DDERR_SURFACELOST);
    // The desktop's mode is back while the application is inactive, so a surface made for the
    // full-screen mode cannot be restored yet.
    EXPECT_EQ(front->Restore(), DDERR_WRONGMODE);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), display.Capabilities().desktop.width);

    display.QueueFocus(true);
    HostPumpEvents();
    // Leaving adds the first entry. Returning adds two, the level and the result of the restore,
    // so exclusive mode is regained before the message is delivered.
    EXPECT_EQ(levels, (std::vector<HRESULT>{DDERR_NOEXCLUSIVEMODE, DD_OK, DD_OK}));
    // The hook did the restoring; the test itself makes no such call after the return.
    EXPECT_EQ(front->IsLost(), DD_OK);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
    EXPECT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DD_OK);
}

TEST_F(DirectDrawTest, ModeChangesAreAnnouncedAndUndoneWithTheObject) {
    HWND window = CreateShownTestWindow();
    // Not given to Keep, because its release in the middle of the test is what gets checked.
    IDirectDraw* first = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &first, nullptr), DD_OK);
    ASSERT_EQ(first->SetCooperativeLevel(window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
    ASSERT_EQ(first->SetDisplayMode(640, 480, 16, 0, 0), DD_OK);
    EXPECT_EQ(first->SetDisplayMode(1600, 1200, 16, 0, 0), DDERR_INVALIDMODE);
    // Two mode changes were asked for but only one is announced: the refused 1600x1200 sends no
    // message.
    ASSERT_EQ(RecordedOf({WM_DISPLAYCHANGE}).size(), 1u);
    // Width in the low word and height in the high one: 640 and 480 give 0x01E00280.
    EXPECT_EQ(RecordedMessages().back().lParam, MAKELPARAM(640, 480));

    // A second object cannot take the display while the first holds it.
    IDirectDraw4* second = CreateDirectDraw();
    EXPECT_EQ(second->SetCooperativeLevel(window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE),
              DDERR_EXCLUSIVEMODEALREADYSET);
    // The refused request set no level, so the second object takes the normal one. That succeeds,
    // yet its test still reports that another object holds the display.
    ASSERT_EQ(second->SetCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
    EXPECT_EQ(second->TestCooperativeLevel(), DDERR_EXCLUSIVEMODEALREADYSET);

    // The last release undoes the mode, which sends the second change message and frees the
    // display for the other object.
    first->Release();
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), display.Capabilities().desktop.width);
    EXPECT_EQ(RecordedOf({WM_DISPLAYCHANGE}).size(), 2u);
    EXPECT_EQ(second->TestCooperativeLevel(), DD_OK);
}

TEST_F(DirectDrawTest, ColourFillCoversExactlyTheRectangle) {
    IDirectDraw4* dd = CreateDirectDraw();
    IDirectDrawSurface4* s = Plain(dd, 20, 20);
    // Gives the pixels outside the rectangle a known value to compare with.
    Fill(s, 0);
    // Right and bottom are exclusive: pixel (9, 9) is the last one filled, and column 10 and row
    // 10 stay 0.
    RECT r{0, 0, 10, 10};
    ASSERT_EQ(Fill(s, kRed565, &r), DD_OK);
    EXPECT_EQ(Read(s, 0, 0), kRed565);
    EXPECT_EQ(Read(s, 9, 9), kRed565);
    EXPECT_EQ(Read(s, 10, 9), 0);
    EXPECT_EQ(Read(s, 9, 10), 0);
    // Reaches 5 pixels past a 20x20 surface. With no clipper attached it is refused, not cut.
    RECT outside{15, 15, 25, 25};
    EXPECT_EQ(Fill(s, kRed565, &outside), DDERR_INVALIDRECT);
    RECT empty{5, 5, 5, 9};
    EXPECT_EQ(Fill(s, kRed565, &empty), DDERR_INVALIDRECT);
    // dwSize is left at zero, which makes the fill refuse the structure.
    DDBLTFX bad{};
    EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &bad), DDERR_INVALIDPARAMS);
}

TEST_F(DirectDrawTest, StretchingBlitsPickTheNearestSourcePixel) {
    IDirectDraw4* dd = CreateDirectDraw();
    IDirectDrawSurface4* src = Plain(dd, 4, 4);
    // Gives each pixel its own value from 1 to 16, so a value read later names its source: 5 is
    // column 0 of row 1, and 11 is column 2 of row 2.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            Write(src, x, y, static_cast<WORD>(y * 4 + x + 1));
    IDirectDrawSurface4* big = Plain(dd, 8, 8);
    RECT quarter{0, 0, 2, 2};
    // The scale is 4, so target columns 0 to 3 take source column 0 and columns 4 to 7 take column
    // 1.
    ASSERT_EQ(big->Blt(nullptr, src, &quarter, DDBLT_WAIT, nullptr), DD_OK);
    // 2x2 source pixels, each four times as large.
    EXPECT_EQ(Read(big, 0, 0), 1);
    EXPECT_EQ(Read(big, 3, 3), 1);
    EXPECT_EQ(Read(big, 4, 0), 2);
    EXPECT_EQ(Read(big, 0, 4), 5);
    EXPECT_EQ(Read(big, 7, 7), 6);

    IDirectDrawSurface4* small = Plain(dd, 2, 2);
    // Halving keeps every second pixel and averages nothing: target (1, 1) takes source (2, 2),
    // which is 2 * 4 + 2 + 1 = 11.
    ASSERT_EQ(small->Blt(nullptr, src, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(Read(small, 0, 0), 1);
    EXPECT_EQ(Read(small, 1, 0), 3);
    EXPECT_EQ(Read(small, 0, 1), 9);
    EXPECT_EQ(Read(small, 1, 1), 11);

    // Within one surface, overlapping: the source is read before it is overwritten.
    RECT from{0, 0, 3, 1};
    RECT to{1, 0, 4, 1};
    // Moves 1, 2, 3 one pixel to the right. A plain forward copy would read pixels it had just
    // written and give 1, 1, 1.
    ASSERT_EQ(src->Blt(&to, src, &from, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(Read(src, 1, 0), 1);
    EXPECT_EQ(Read(src, 2, 0), 2);
    EXPECT_EQ(Read(src, 3, 0), 3);

    RECT beyond{0, 0, 5, 5};
    EXPECT_EQ(big->Blt(nullptr, src, &beyond, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
    DDSURFACEDESC2 desc = Desc();
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.dwWidth = desc.dwHeight = 4;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    // Also 16 bits per pixel, but 5-5-5: equal depth is not enough, as blits do not convert
    // between layouts.
    desc.ddpfPixelFormat = {sizeof(DDPIXELFORMAT), DDPF_RGB, 0, {16}, {0x7C00}, {0x03E0}, {0x001F}, {0}};
    IDirectDrawSurface4* other = nullptr;
    ASSERT_EQ(dd->CreateSurface(&desc, &other, nullptr), DD_OK);
    Keep(other);
    EXPECT_EQ(other->Blt(nullptr, src, nullptr, DDBLT_WAIT, nullptr), DDERR_INVALIDPIXELFORMAT);
}

TEST_F(DirectDrawTest, WindowedPresentationShowsTheClientAreaOfThePrimary) {
    HWND window = CreateShownTestWindow(WS_OVERLAPPED | WS_CAPTION, 200, 100);
    // Away from the desktop's corner, so that client and screen coordinates differ and a mix-up
    // shows.
    SetWindowPos(window, nullptr, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    IDirectDraw4* dd = CreateDirectDraw();
    ASSERT_EQ(dd->SetCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
    IDirectDrawSurface4* primary = Primary(dd);
    DDSURFACEDESC2 desc = Desc();
    ASSERT_EQ(primary->GetSurfaceDesc(&desc), DD_OK);
    // A windowed primary spans the whole desktop, not the window.
    EXPECT_EQ(static_cast<int>(desc.dwWidth), display.Capabilities().desktop.width);
    IDirectDrawClipper* clipper = nullptr;
    ASSERT_EQ(DirectDrawCreateClipper(0, &clipper, nullptr), DD_OK);
    clipper->SetHWnd(0, window);
    primary->SetClipper(clipper);
    // The primary holds its own reference, so the clipper goes on working for the blits below.
    clipper->Release();

    RECT client{};
    GetClientRect(window, &client);
    IDirectDrawSurface4* back =
        Plain(dd, static_cast<DWORD>(client.right), static_cast<DWORD>(client.bottom));
    Fill(back, kGreen565);
    // A single odd pixel in the corner shows that the frame starts exactly at the client area's
    // origin.
    Write(back, 0, 0, static_cast<WORD>(kRed565));
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    // Blits to the primary use desktop coordinates, while the frame presented is only as large as
    // the client area.
    RECT onScreen{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    ASSERT_EQ(primary->Blt(&onScreen, back, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_FALSE(display.LastFrame().fullScreen);
    EXPECT_EQ(display.LastFrame().width, client.right);
    EXPECT_EQ(display.LastFrame().height, client.bottom);
    EXPECT_EQ(display.LastFrame().PixelAt(0, 0), kRed565);
    EXPECT_EQ(display.LastFrame().PixelAt(5, 5), kGreen565);

    // Moved partly off the desktop, the clipper cuts the blit instead of refusing it.
    SetWindowPos(window, nullptr, -50, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    origin = {0, 0};
    ClientToScreen(window, &origin);
    onScreen = {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    EXPECT_EQ(primary->Blt(&onScreen, back, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    // The same rectangle without the clipper, so the clipper alone makes the difference.
    primary->SetClipper(nullptr);
    EXPECT_EQ(primary->Blt(&onScreen, back, nullptr, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);

    // Minimised, nothing is shown.
    int before = display.PresentCount();
    ShowWindow(window, SW_MINIMIZE);
    Fill(primary, 0);
    EXPECT_EQ(display.PresentCount(), before);
}

TEST_F(DirectDrawTest, LockGivesThePitchAndOneLockAtATime) {
    IDirectDraw4* dd = CreateDirectDraw();
    IDirectDrawSurface4* s = Plain(dd, 10, 4);
    DDSURFACEDESC2 desc = Desc();
    ASSERT_EQ(s->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_EQ(desc.dwWidth, 10u);
    // Ten 16-bit pixels need 20 bytes, and the pitch must be larger still, so code that takes
    // width times two for the row length fails early.
    EXPECT_GT(desc.lPitch, 20);
    EXPECT_EQ(desc.lPitch % 4, 0);
    EXPECT_NE(desc.lpSurface, nullptr);
    DDSURFACEDESC2 second = Desc();
    EXPECT_EQ(s->Lock(nullptr, &second, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
    // The effects pointer is null as well, yet the lock is what gets reported: the busy check
    // comes first.
    EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, nullptr), DDERR_SURFACEBUSY);
    EXPECT_EQ(s->Unlock(nullptr), DD_OK);
    EXPECT_EQ(s->Unlock(nullptr), DDERR_NOTLOCKED);
    RECT part{2, 1, 4, 3};
    DDSURFACEDESC2 partDesc = Desc();
    ASSERT_EQ(s->Lock(&part, &partDesc, DDLOCK_WAIT, nullptr), DD_OK);
    // A partial lock points at the rectangle's top left pixel, one row and two pixels in. The
    // comparison also needs the memory to stay at the same address between locks.
    EXPECT_EQ(static_cast<BYTE*>(partDesc.lpSurface),
              static_cast<BYTE*>(desc.lpSurface) + desc.lPitch + 2 * 2);
    s->Unlock(nullptr);
    DDSURFACEDESC2 wrong{};
    wrong.dwSize = 12;
    EXPECT_EQ(s->Lock(nullptr, &wrong, DDLOCK_WAIT, nullptr), DDERR_INVALIDPARAMS);
}

TEST_F(DirectDrawTest, DeviceContextDrawsIntoTheSurfacePixels) {
    IDirectDraw4* dd = CreateDirectDraw();
    IDirectDrawSurface4* s = Plain(dd, 12, 6);
    HDC dc = nullptr;
    ASSERT_EQ(s->GetDC(&dc), DD_OK);
    const HostSurfacePixels* pixels = HostSurfaceOfDC(dc);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->width, 12);
    EXPECT_EQ(pixels->height, 6);
    EXPECT_TRUE(pixels->rgb565);
    WORD value = 0x4321;
    // Writes pixel (3, 2) straight through the device context's description; Read must find it in
    // the surface afterwards.
    std::memcpy(static_cast<BYTE*>(pixels->pixels) + 2 * pixels->pitchBytes + 3 * 2, &value, 2);

    HDC again = nullptr;
    EXPECT_EQ(s->GetDC(&again), DDERR_DCALREADYCREATED);
    DDSURFACEDESC2 desc = Desc();
    // A device context counts as use of the surface, so locking waits until it is released.
    EXPECT_EQ(s->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
    // A handle that is not this surface's is refused and leaves the real one in place, as the next
    // release shows.
    EXPECT_EQ(s->ReleaseDC(reinterpret_cast<HDC>(0x10)), DDERR_INVALIDPARAMS);
    EXPECT_EQ(s->ReleaseDC(dc), DD_OK);
    EXPECT_EQ(s->ReleaseDC(dc), DDERR_NODC);
    EXPECT_EQ(Read(s, 3, 2), 0x4321);

    DDSURFACEDESC2 eight = Desc();
    eight.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    eight.dwWidth = eight.dwHeight = 4;
    eight.ddpfPixelFormat = {
        sizeof(DDPIXELFORMAT), DDPF_RGB | DDPF_PALETTEINDEXED8, 0, {8}, {0}, {0}, {0}, {0}};
    IDirectDrawSurface4* palettized = nullptr;
    ASSERT_EQ(dd->CreateSurface(&eight, &palettized, nullptr), DD_OK);
    Keep(palettized);
    // Device contexts are for the 16-bit surfaces here; an 8-bit palettized surface can be created
    // but gives none.
    EXPECT_EQ(palettized->GetDC(&again), DDERR_CANTCREATEDC);
}

TEST_F(DirectDrawTest, PixelFormatAndDescriptionOfTheDisplayFormat) {
    struct Case {
        CDisplayMode desktop;
        DWORD red;
        DWORD green;
    };
    for (const Case& c :
         {Case{HostMode565(1024, 768), 0xF800, 0x07E0}, Case{HostMode555(1024, 768), 0x7C00, 0x03E0}}) {
        // The desktop format has to change before the surface is made, because Plain names no
        // format and inherits this one.
        display.MutableCapabilities().desktop = c.desktop;
        IDirectDraw4* dd = CreateDirectDraw();
        IDirectDrawSurface4* s = Plain(dd, 8, 8);
        DDPIXELFORMAT format{};
        format.dwSize = 32;
        ASSERT_EQ(s->GetPixelFormat(&format), DD_OK);
        EXPECT_EQ(format.dwFlags & DDPF_RGB, DDPF_RGB);
        EXPECT_EQ(format.dwRGBBitCount, 16u);
        EXPECT_EQ(format.dwRBitMask, c.red);
        EXPECT_EQ(format.dwGBitMask, c.green);
        format.dwSize = 0;
        EXPECT_EQ(s->GetPixelFormat(&format), DDERR_INVALIDPARAMS);
        DDSURFACEDESC2 desc{};
        desc.dwSize = 124;
        ASSERT_EQ(s->GetSurfaceDesc(&desc), DD_OK);
        EXPECT_EQ(desc.dwFlags & (DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT),
                  DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT);
        // No placement was asked for, and the surface reports video memory.
        EXPECT_NE(desc.ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY, 0u);
    }
}

TEST_F(DirectDrawTest, PaletteSizeFollowsItsCapabilities) {
    IDirectDraw4* dd = CreateDirectDraw();
    std::vector<PALETTEENTRY> entries(256, PALETTEENTRY{1, 2, 3, 0});
    struct Case {
        DWORD caps;
        DWORD size;
    };
    // The size is two to the power of the bit depth, so 4 bits give 16 entries.
    for (const Case& c : {Case{DDPCAPS_1BIT, 2}, Case{DDPCAPS_2BIT, 4}, Case{DDPCAPS_4BIT, 16},
                          Case{DDPCAPS_8BIT | DDPCAPS_ALLOW256, 256}}) {
        IDirectDrawPalette* palette = nullptr;
        ASSERT_EQ(dd->CreatePalette(c.caps, entries.data(), &palette, nullptr), DD_OK);
        PALETTEENTRY e{};
        EXPECT_EQ(palette->GetEntries(0, c.size - 1, 1, &e), DD_OK);
        EXPECT_EQ(e.peBlue, 3);
        // Starts at the last valid entry and asks for two, so it runs one past the end. For the
        // 1-bit palette that is entries 1 and 2 of a palette holding 0 and 1.
        EXPECT_EQ(palette->SetEntries(0, c.size - 1, 2, entries.data()), DDERR_INVALIDPARAMS);
        palette->Release();
    }
    IDirectDrawPalette* none = nullptr;
    EXPECT_EQ(dd->CreatePalette(0, entries.data(), &none, nullptr), DDERR_INVALIDPARAMS);
}

} // namespace
