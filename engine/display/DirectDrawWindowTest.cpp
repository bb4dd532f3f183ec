/*
 * Drives CDirectDrawWindow against a headless display and checks what the window, its surfaces and
 * the screen look like afterwards. A typical test adjusts the display's capabilities, opens a
 * window, queues desktop events such as focus or surface loss, and then calls Pump so that the
 * window procedure sees them. The results are read from window state, from the display's present
 * and flip counters, and from the last frame shown. The back buffer is a static of the window
 * class, so drawing needs an open window first. The restore tests also share a global listener and
 * counter, which they reset themselves.
 */
#include "engine/display/DirectDrawWindow.h"

#include <gtest/gtest.h>

#include "engine/display/DirectDraw.h"
#include "engine/display/Exception.h"
#include "engine/display/MSWindowBase.h"
#include "engine/display/testing/DisplayTestSupport.h"
#include "engine/input/InputState.h"
#include "engine/platform/Scheduler.h"
#include "host/Messages.h"
#include "host/Time.h"

namespace {

// With no flag set the open is windowed; full-screen has to be asked for.
constexpr std::uint32_t kWindowed = 0;
// The game's full-screen flags: full-screen with a shared mouse.
constexpr std::uint32_t kFullScreen = kOpenFullScreen | kOpenSharedMouse;
// In 5-6-5 red holds the top five bits: 31 << 11 is 0xF800, which is what a cleared 0xFF0000
// becomes.
constexpr DWORD kRed565 = 0xF800;
// Green holds the middle six bits: 63 << 5 is 0x07E0, the 16-bit form of 0x00FF00.
constexpr DWORD kGreen565 = 0x07E0;

// GoogleTest builds a new fixture for each test, so each one starts with its own display scope and
// changed capabilities are set again where they are needed.
class DirectDrawWindowTest : public ::testing::Test {
protected:
    // Delivers what the desktop queued, as the window task's message pump would.
    static void Pump() {
        // PeekMessageA returns at once when the queue is empty, so the loop ends there;
        // GetMessageA would block the test. The null window argument takes messages for all
        // windows of this thread.
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
    }
    // One step of the scheduler a little later.
    static void Step() {
        // The clock moves before the step, so the scheduler runs at the later time.
        HostAdvanceClock(1000);
        SchedulerStep();
    }
    // Works on the static back buffer, so a window must have been opened before the call.
    static void Fill(CColor colour) { CDirectDrawSurface::Clear(CDirectDrawWindow::BackBuffer, colour); }
    static RECT WindowRect(HWND window) {
        RECT rect{};
        GetWindowRect(window, &rect);
        return rect;
    }

    // Must stay declared ahead of the reference below: members are initialised in declaration
    // order, and the reference is taken from this scope.
    CDisplayTestScope scope;
    CHeadlessDisplay& display = *scope.Headless();
};

TEST_F(DirectDrawWindowTest, WindowedOpenGivesAnExactClientAreaInsideTheWorkArea) {
    // The origin is deliberately not 0,0, so a window placed by the screen instead of the work
    // area would fail the frame checks.
    display.MutableCapabilities().workArea = {100, 50, 1024, 740};
    CDirectDrawWindow window;
    OpenGameWindow(window, kWindowed);
    HWND handle = window.GetHandle();
    ASSERT_NE(handle, nullptr);

    const RECT& client = window.GetClientRect();
    // Width and height are taken as differences, so the check holds wherever the client rectangle
    // lies.
    EXPECT_EQ(client.right - client.left, 800);
    EXPECT_EQ(client.bottom - client.top, 600);
    RECT frame = WindowRect(handle);
    EXPECT_GE(frame.left, 100);
    EXPECT_GE(frame.top, 50);
    const DWORD style = static_cast<DWORD>(GetWindowLongA(handle, GWL_STYLE));
    // WS_CAPTION is two style bits together, so the whole mask is compared; testing for non-zero
    // would already pass with a border alone.
    EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_POPUP);

    WNDCLASSA registered{};
    ASSERT_TRUE(GetClassInfoA(nullptr, kTestWindowClass, &registered));
    EXPECT_EQ(registered.cbWndExtra, 8);
    EXPECT_STREQ(registered.lpszMenuName, kTestWindowClass);
    EXPECT_TRUE(IsWindowVisible(handle));
    EXPECT_TRUE(window.IsActive());
    EXPECT_FALSE(window.IsFullScreen());
    EXPECT_TRUE(WindowTask().IsScheduled());
    // Both slots lead to the same object, one typed as the base and one as the derived class, so
    // each layer's code can find its own view of the window from the handle.
    EXPECT_EQ(HostGetWindowSlot<CMSWindowBase>(handle, kWindowBaseSlot), &window);
    EXPECT_EQ(HostGetWindowSlot<CDirectDrawWindow>(handle, kDirectDrawWindowSlot), &window);

    // The back buffer is an off-screen surface of the window's size, cleared to black; the mouse is
    // kept within it.
    EXPECT_EQ(CDirectDrawWindow::BackBuffer.width, 800u);
    EXPECT_EQ(CDirectDrawWindow::BackBuffer.height, 600u);
    EXPECT_EQ(CDirectDrawWindow::BackBuffer.format.GetId(), PixelFormatId::R5G6B5);
    EXPECT_EQ(CDirectDrawWindow::BackBuffer.GetSurface(), window.GetBackSurface());
    // The limits are inclusive: 800 columns give 0 to 799, and 600 rows give 0 to 599.
    EXPECT_EQ(MouseMaxX, 799);
    EXPECT_EQ(MouseMaxY, 599);
    // The clipper ties windowed output to this window's visible area. GetClipper hands out a
    // reference, which is why it is released at the end.
    IDirectDrawClipper* clipper = nullptr;
    ASSERT_EQ(window.GetPrimarySurface()->GetClipper(&clipper), DD_OK);
    HWND clipped = nullptr;
    clipper->GetHWnd(&clipped);
    EXPECT_EQ(clipped, handle);
    clipper->Release();
}

TEST_F(DirectDrawWindowTest, ReopeningFullScreenRestylesTheSameWindowAndKeepsTheTask) {
    display.MutableCapabilities().workArea = {100, 50, 1024, 740};
    CDirectDrawWindow window;
    OpenGameWindow(window, kWindowed);
    HWND handle = window.GetHandle();
    // One step lets the scheduled window task start, so the second open meets a task that is
    // already running.
    Step();
    ASSERT_TRUE(WindowTask().IsStarted());

    OpenGameWindow(window, kFullScreen);
    EXPECT_EQ(window.GetHandle(), handle);
    EXPECT_TRUE(window.IsFullScreen());
    EXPECT_TRUE(WindowTask().IsStarted()) << "the window task is not started a second time";
    const DWORD style = static_cast<DWORD>(GetWindowLongA(handle, GWL_STYLE));
    EXPECT_TRUE(style & WS_POPUP);
    // The mask gathers the frame styles of a windowed open, so a single one left behind fails the
    // check.
    EXPECT_FALSE(style & (WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    RECT frame = WindowRect(handle);
    EXPECT_EQ(frame.left, 0);
    EXPECT_EQ(frame.top, 0);
    // Full-screen switches the display mode, so the system's own screen size becomes the window's
    // 800 x 600.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);
    EXPECT_TRUE(HostIsFullScreen());

    // And back: the display is the desktop's again, and the window at the screen's origin moves into
    // the work area.
    OpenGameWindow(window, kWindowed);
    EXPECT_EQ(window.GetHandle(), handle);
    frame = WindowRect(handle);
    EXPECT_EQ(frame.left, 100);
    EXPECT_EQ(frame.top, 50);
    EXPECT_FALSE(HostIsFullScreen());
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), display.Capabilities().desktop.width);
    EXPECT_EQ(window.GetClientRect().right - window.GetClientRect().left, 800);
}

// Window procedure that answers FALSE to WM_NCCREATE, which makes Windows abandon the creation and
// CreateWindowExA return null. Everything else gets default handling.
LRESULT RefuseCreation(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE)
        return FALSE;
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(DirectDrawWindowTest, WindowBaseFailuresThrowTheirTexts) {
    // A driver has to be selected first; without one Open throws a different exception before it
    // reaches the window class.
    ASSERT_TRUE(CheckDisplay("display"));
    CPixelFormat format;
    format.FromId(PixelFormatId::R5G6B5);
    {
        CDirectDrawWindow window;
        try {
            window.Open(800, 600, format, kWindowed, format, "");
            FAIL() << "no exception";
        } catch (const Vendral::CException& e) {
            EXPECT_STREQ(e.what(), "CMSWindowBase::Open, window class registration impossible");
        }
    }
    // A class already registered is used as it is: here its procedure refuses every window.
    WNDCLASSA refusing{};
    refusing.lpfnWndProc = &RefuseCreation;
    refusing.cbWndExtra = 8;
    refusing.lpszClassName = "Refusing";
    ASSERT_TRUE(RegisterClassA(&refusing));
    // Destroying a window leaves no DirectDraw object alive, so the driver is selected again after
    // the first window has gone out of scope.
    ASSERT_TRUE(CheckDisplay("display"));
    CDirectDrawWindow window;
    try {
        window.Open(800, 600, format, kWindowed, format, "Refusing");
        FAIL() << "no exception";
    } catch (const Vendral::CException& e) {
        EXPECT_STREQ(e.what(), "CMSWindowBase::Open, cannot create window");
    }
    // A failed open must also clear the opening state, or the window would look as if it were
    // still being opened.
    EXPECT_FALSE(window.IsOpening());
}

TEST_F(DirectDrawWindowTest, OpenWithoutASelectedDriverThrows) {
    CDirectDrawWindow window;
    CPixelFormat format;
    format.FromId(PixelFormatId::R5G6B5);
    // The test calls Open directly, with no CheckDisplay before it, so no driver has been chosen.
    EXPECT_THROW(window.Open(800, 600, format, kWindowed, format, kTestWindowClass),
                 Vendral::CDirectDrawException);
    EXPECT_FALSE(window.IsOpening());
}

TEST_F(DirectDrawWindowTest, FullScreenPresentsThroughTheFlipChainTheDisplayGives) {
    struct Case {
        int maxBackBuffers;
        std::uint32_t flags;
        bool separate;
    };
    // With two or one back buffers the window flips. With none it falls back to a separate back
    // buffer, and the last row asks for that explicitly although the display offers two.
    const Case cases[] = {{2, kFullScreen, false},
                          {1, kFullScreen, false},
                          {0, kFullScreen, true},
                          {2, kFullScreen | kOpenSeparateBackBuffer, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxBackBuffers);
        display.MutableCapabilities().maxBackBuffers = c.maxBackBuffers;
        CDirectDrawWindow window;
        OpenGameWindow(window, c.flags);
        // The window reports its choice in its open flags: in the third case the bit is set
        // although the caller never passed it.
        EXPECT_EQ((window.GetOpenFlags() & kOpenSeparateBackBuffer) != 0, c.separate);
        EXPECT_TRUE(window.IsFullScreen()) << "the full-screen flag stays";
        EXPECT_EQ(CDirectDrawWindow::BackBuffer.width, 800u);
        EXPECT_EQ(CDirectDrawWindow::BackBuffer.height, 600u);

        // Both counters are read after the open, so the differences below belong to this one Flip.
        const int flips = display.FlipCount();
        const int presents = display.PresentCount();
        Fill(CColor(0x00FF00));
        window.Flip();
        EXPECT_GT(display.PresentCount(), presents);
        // A separate back buffer reaches the screen without a chain flip, so the flip count stands
        // still while the present count still rises.
        EXPECT_EQ(display.FlipCount(), c.separate ? flips : flips + 1);
        EXPECT_TRUE(display.LastFrame().fullScreen);
        EXPECT_EQ(display.LastFrame().width, 800);
        EXPECT_EQ(display.LastFrame().PixelAt(400, 300), kGreen565);
    }
}

TEST_F(DirectDrawWindowTest, ADriverThatCannotDrawInAWindowIsOpenedFullScreen) {
    // Set before the open, which has to see that the driver cannot render in a window. The
    // windowed request below then ends up full-screen.
    display.MutableCapabilities().canRenderWindowed = false;
    CDirectDrawWindow window;
    OpenGameWindow(window, kWindowed);
    EXPECT_TRUE(window.IsFullScreen());
    EXPECT_TRUE(HostIsFullScreen());
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
}

TEST_F(DirectDrawWindowTest, WindowedFlipCopiesTheBackBufferIntoTheClientArea) {
    CDirectDrawWindow window;
    OpenGameWindow(window, kWindowed);
    CDirectDrawSurface::Clear(CDirectDrawWindow::BackBuffer, CColor(0x00FF00));
    // The rectangle's corners are inclusive: 0,0 to 9,9 is a 10 x 10 square, so pixel 9,9 is red
    // and 10,10 is still green.
    CDirectDrawSurface::ClearRect(CDirectDrawWindow::BackBuffer, CImageRect().Set(0, 0, 9, 9),
                                  CColor(0xFF0000));
    const int presents = display.PresentCount();
    window.Flip();
    EXPECT_EQ(display.PresentCount(), presents + 1);
    const CHeadlessFrame& shown = display.LastFrame();
    EXPECT_FALSE(shown.fullScreen);
    EXPECT_EQ(shown.width, 800);
    EXPECT_EQ(shown.height, 600);
    EXPECT_EQ(shown.PixelAt(9, 9), kRed565);
    EXPECT_EQ(shown.PixelAt(10, 10), kGreen565);
    EXPECT_EQ(shown.PixelAt(799, 599), kGreen565);
}

TEST_F(DirectDrawWindowTest, FlipDoesNothingWhileMinimised) {
    CDirectDrawWindow window;
    OpenGameWindow(window, kWindowed);
    display.QueueMinimised(true);
    Pump();
    // Fatal if it fails, since the unchanged present count below would otherwise say nothing about
    // minimising.
    ASSERT_TRUE(window.IsMinimised());
    const int presents = display.PresentCount();
    window.Flip();
    EXPECT_EQ(display.PresentCount(), presents);
    display.QueueMinimised(false);
    Pump();
    EXPECT_FALSE(window.IsMinimised());
}

TEST_F(DirectDrawWindowTest, FlipRestoresLostSurfacesAndShowsTheFrame) {
    // Both modes are covered because they build their surfaces differently. The window is
    // destroyed at the end of each pass, before the next one opens.
    for (std::uint32_t flags : {kWindowed, kFullScreen}) {
        CDirectDrawWindow window;
        OpenGameWindow(window, flags);
        Fill(CColor(0xFF0000));
        display.QueueSurfaceLoss();
        Pump();
        // Proves that the loss arrived; otherwise the Flip below would pass without having
        // restored anything.
        ASSERT_EQ(window.GetBackSurface()->IsLost(), DDERR_SURFACELOST);
        const int presents = display.PresentCount();
        window.Flip();
        // The Flip that restores the surfaces also presents, so no extra call is needed to get a
        // picture back.
        EXPECT_EQ(display.PresentCount(), presents + 1) << flags;
        EXPECT_EQ(window.GetBackSurface()->IsLost(), DD_OK);
    }
}

TEST_F(DirectDrawWindowTest, FlipGivesUpWhileTheDisplayCannotBeRestored) {
    CDirectDrawWindow window;
    OpenGameWindow(window, kFullScreen);
    // In the background the exclusive mode is gone: nothing can be restored until the return.
    display.QueueFocus(false);
    Pump();
    // Losing the focus costs a full-screen window its primary surface, and Flip then has to return
    // quietly, without presenting or throwing.
    ASSERT_EQ(window.GetPrimarySurface()->IsLost(), DDERR_SURFACELOST);
    const int presents = display.PresentCount();
    window.Flip();
    EXPECT_EQ(display.PresentCount(), presents);
    EXPECT_FALSE(window.CanDraw());

    display.QueueFocus(true);
    Pump();
    ASSERT_TRUE(window.CanDraw());
    window.Flip();
    // The baseline from the background still holds: neither the refused Flip nor CanDraw
    // presented, so the count is exactly one higher.
    EXPECT_EQ(display.PresentCount(), presents + 1);
}

int gRestores = 0;
// The listener is a plain function with no object to store into, hence the global counter. Each
// test that uses it sets the counter to zero first.
void CountRestore(CDirectDrawWindow&) {
    ++gRestores;
}

TEST_F(DirectDrawWindowTest, ReturningToTheForegroundCompletesWhenTheDisplayComesBack) {
    gRestores = 0;
    RestoreListener = CCallback<CDirectDrawWindow>(&CountRestore);
    CDirectDrawWindow window;
    OpenGameWindow(window, kFullScreen);
    HWND handle = window.GetHandle();
    // White is drawn so that the black pixel checked at the end can only come from the restore.
    Fill(CColor(0xFFFFFF));
    display.QueueFocus(false);
    Pump();
    EXPECT_FALSE(window.IsActive());
    // One call in total so far, counting both the open and the move to the background.
    EXPECT_EQ(gRestores, 1);

    // Told it is active while the display is still another program's: the window does not wait
    // for the display (no message could arrive meanwhile), it waits for a frame that finds it back.
    SendMessageA(handle, WM_ACTIVATEAPP, TRUE, 0);
    EXPECT_TRUE(window.IsActive());
    EXPECT_TRUE(window.IsRestorePending());
    EXPECT_FALSE(window.CanDraw());
    EXPECT_EQ(gRestores, 1);

    display.QueueFocus(true);
    Pump();
    // The focus message alone restores nothing: the surface is still lost after the pump.
    ASSERT_EQ(window.GetPrimarySurface()->IsLost(), DDERR_SURFACELOST);
    // This call does the restoring, so it must come before the checks on the pending flag, the
    // listener count and the primary surface.
    EXPECT_TRUE(window.CanDraw());
    EXPECT_FALSE(window.IsRestorePending());
    EXPECT_EQ(gRestores, 2);
    EXPECT_EQ(window.GetPrimarySurface()->IsLost(), DD_OK);
    // Full-screen, the restored back buffer starts black.
    CImageLock lock(CDirectDrawWindow::BackBuffer, false);
    // The buffer is locked while its row is read through a pointer; in the 16-bit format black is
    // the value 0.
    EXPECT_EQ(reinterpret_cast<const std::uint16_t*>(CDirectDrawWindow::BackBuffer.Row(0))[0], 0);
}

TEST_F(DirectDrawWindowTest, AWindowedReturnWaitsWhileAnotherProgramHoldsTheDisplay) {
    gRestores = 0;
    RestoreListener = CCallback<CDirectDrawWindow>(&CountRestore);
    CDirectDrawWindow window;
    OpenGameWindow(window, kWindowed);
    HWND handle = window.GetHandle();
    display.QueueFocus(false);
    Pump();
    ASSERT_EQ(gRestores, 1);

    // Another program takes the display full-screen.
    HWND other = CreateWindowExA(0, kTestWindowClass, "other", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
    IDirectDraw* exclusive = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &exclusive, nullptr), DD_OK);
    // A second DirectDraw object in exclusive mode plays the other program and keeps the display
    // from the window under test.
    ASSERT_EQ(exclusive->SetCooperativeLevel(other, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
    SendMessageA(handle, WM_ACTIVATEAPP, TRUE, 0);
    EXPECT_TRUE(window.IsRestorePending());
    EXPECT_FALSE(window.CanDraw());

    // Releasing the object ends its exclusive mode, and the next CanDraw completes the pending
    // restore, which brings the listener count from 1 to 2.
    exclusive->Release();
    EXPECT_TRUE(window.CanDraw());
    EXPECT_EQ(gRestores, 2);
    DestroyWindow(other);
}

TEST_F(DirectDrawWindowTest, CanDrawOnlyWhileActiveAndBringsLostSurfacesBack) {
    CDirectDrawWindow window;
    OpenGameWindow(window, kWindowed);
    EXPECT_TRUE(window.CanDraw());
    display.QueueSurfaceLoss();
    Pump();
    // CanDraw restores the lost surfaces before answering, so drawing may follow directly.
    EXPECT_TRUE(window.CanDraw());
    EXPECT_EQ(window.GetBackSurface()->IsLost(), DD_OK);
    EXPECT_NO_THROW(Fill(CColor(0)));

    display.QueueFocus(false);
    Pump();
    // The surfaces were just restored, so the refusal here comes from the window being inactive.
    EXPECT_FALSE(window.CanDraw());
}

TEST_F(DirectDrawWindowTest, DestroyingTheWindowReleasesEveryDirectXObject) {
    {
        // The inner block makes the destructor run before the checks that follow it.
        CDirectDrawWindow window;
        EXPECT_EQ(CDirectDrawWindow::GetCurrent(), &window);
        OpenGameWindow(window, kFullScreen);
        // Without live objects at this point, the zero count after the block would prove nothing.
        ASSERT_GT(HostLiveDirectDrawObjects(), 0);
    }
    EXPECT_EQ(CDirectDrawWindow::GetCurrent(), nullptr);
    EXPECT_EQ(HostLiveDirectDrawObjects(), 0);
    // The static back buffer outlives the window and must let go of its surface, or it would keep
    // a dangling pointer.
    EXPECT_EQ(CDirectDrawWindow::BackBuffer.GetSurface(), nullptr);
    EXPECT_FALSE(HostIsFullScreen());
}

} // namespace
