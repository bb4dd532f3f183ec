/*
 * Exercises the Win32 window layer against a headless display: class registration, creation,
 * restyling, object slots, subclassing, activation, resizing, minimising and cursors. Window
 * messages end up in a shared log through RecordingWindowProc, and a test can install a hook that
 * sees a message first and may take it over. Desktop input is queued on the display and takes
 * effect when HostPumpEvents runs, so the expectations follow the pump. The log and the hook live
 * outside the fixture, which resets them around each test.
 */
#include "host/Window.h"

#include <gtest/gtest.h>

#include "host/Cursor.h"
#include "host/Messages.h"
#include "host/Process.h"
#include "host/backend/headless/HeadlessDisplay.h"
#include "host/backend/headless/HeadlessTestSupport.h"

namespace {

// The masks the window base applies when it switches between full-screen and windowed.
constexpr DWORD kFullScreenMask = 0xFF30FFFF;
// Both masks clear 0x00CF0000, the bits of WS_OVERLAPPEDWINDOW; this one also clears WS_POPUP
// (0x80000000), so a former full-screen window can take a frame again.
constexpr DWORD kWindowedMask = 0x7F30FFFF;
// Caption, system menu, sizing frame and minimise box. WS_MAXIMIZEBOX (0x00010000) is left out, so
// a restyled window loses it.
constexpr DWORD kWindowedStyle = 0x00CE0000;

// Two unrelated types, so that typeid tells them apart in the slot test; only their addresses are
// compared.
struct CBaseObject {
    int value = 1;
};
struct CDisplayObject {
    int value = 2;
};

// `display` is a reference into `scope`, so `scope` must stay declared before it. The scope exists
// before SetUp runs and lasts until after TearDown.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        RecordedMessages().clear();
        SetRecordingHook({});
    }
    void TearDown() override { SetRecordingHook({}); }
    CHeadlessDisplayScope scope;
    CHeadlessDisplay& display = scope.Display();
};

// The structure keeps the caller's `name` pointer for both strings, so the text must outlive its
// use. The 8 extra bytes amount to two 4-byte slots, at offsets 0 and 4.
WNDCLASSA GameClass(const char* name, WNDPROC proc) {
    WNDCLASSA cls{};
    cls.style = CS_HREDRAW | CS_VREDRAW;
    cls.lpfnWndProc = proc;
    cls.cbWndExtra = 8;
    cls.hInstance = HostGetInstance();
    cls.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    cls.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    cls.hbrBackground = HostSystemColorBrush(COLOR_WINDOW + 1);
    cls.lpszMenuName = name;
    cls.lpszClassName = name;
    return cls;
}

// The second registration differs only in case and must return 0. The lookup ignores case too, yet
// reports the name as first registered.
TEST_F(WindowTest, ClassIsRegisteredOnceWithoutRegardToCase) {
    WNDCLASSA cls = GameClass("Vendral - Tarn R&D", RecordingWindowProc);
    EXPECT_NE(RegisterClassA(&cls), 0);
    WNDCLASSA again = GameClass("VENDRAL - TARN R&D", RecordingWindowProc);
    EXPECT_EQ(RegisterClassA(&again), 0);

    WNDCLASSA found{};
    ASSERT_TRUE(GetClassInfoA(HostGetInstance(), "vendral - tarn r&d", &found));
    EXPECT_EQ(found.cbWndExtra, 8);
    EXPECT_EQ(found.lpfnWndProc, &RecordingWindowProc);
    EXPECT_STREQ(found.lpszClassName, "Vendral - Tarn R&D");
    EXPECT_FALSE(GetClassInfoA(HostGetInstance(), "Unknown", &found));
}

TEST_F(WindowTest, CreationSendsItsMessagesInOrderAndCanBeRefused) {
    HWND window = CreateTestWindow();
    ASSERT_TRUE(window);
    DestroyWindow(window);
    RecordedMessages().clear();

    // Nothing in this test registers "HostTest", so the class must already exist by the time of
    // this direct call.
    window = CreateWindowExA(0, "HostTest", "t", WS_OVERLAPPEDWINDOW, 10, 20, 300, 200, nullptr, nullptr,
                             HostGetInstance(), nullptr);
    ASSERT_TRUE(window);
    // WM_DESTROY is in the filter although it is not expected: a creation that also destroyed the
    // window would then fail the comparison.
    EXPECT_EQ(RecordedOf({WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_DESTROY}),
              (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}));

    // Returning true takes WM_NCCREATE away from the default handling, which would accept it, and
    // so the creation is refused.
    SetRecordingHook([](HWND, UINT message, WPARAM, LPARAM) { return message == WM_NCCREATE; });
    RecordedMessages().clear();
    EXPECT_EQ(CreateWindowExA(0, "HostTest", "t", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "t", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
              nullptr);
}

TEST_F(WindowTest, WindowedRestyleGivesTheClientSizeInsideTheWorkArea) {
    int screenW = GetSystemMetrics(SM_CXSCREEN);
    int screenH = GetSystemMetrics(SM_CYSCREEN);
    HWND window = CreateTestWindow(WS_OVERLAPPEDWINDOW, screenW, screenH);
    ASSERT_TRUE(window);
    // A window that starts above and left of the work area.
    SetWindowPos(window, nullptr, -50, -40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

    // Starting from WS_OVERLAPPEDWINDOW (0x00CF0000), the mask removes all of those bits and the
    // OR puts back 0x00CE0000.
    DWORD style = (static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & kWindowedMask) | kWindowedStyle;
    SetWindowLongA(window, GWL_STYLE, style);
    RECT want{0, 0, 800, 600};
    // The rectangle grows outwards from the client area, so left and top can become negative. The
    // outer size is therefore right - left by bottom - top, not right by bottom.
    AdjustWindowRectEx(&want, style, FALSE, static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE)));
    // SWP_NOMOVE makes the zero coordinates irrelevant: the window stays at (-50, -40) for the
    // clamp below. SWP_NOZORDER is absent, so HWND_NOTOPMOST does apply.
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, want.right - want.left, want.bottom - want.top,
                 SWP_NOMOVE | SWP_NOACTIVATE);
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    RECT rect{};
    GetWindowRect(window, &rect);
    // Only positions left of or above the work area are corrected. With a work area starting at
    // (0, 0), (-50, -40) becomes (0, 0).
    SetWindowPos(window, nullptr, std::max(rect.left, work.left), std::max(rect.top, work.top), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right - client.left, 800);
    EXPECT_EQ(client.bottom - client.top, 600);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    EXPECT_GE(origin.x, work.left);
    EXPECT_GE(origin.y, work.top);
    EXPECT_LT(origin.x, work.right);
    EXPECT_LT(origin.y, work.bottom);
}

// The outer size stays 800 by 600 throughout because of SWP_NOSIZE. Once the frame bits are gone,
// the client area must fill that whole rectangle and start at its corner.
TEST_F(WindowTest, FullScreenRestyleLeavesNoFrame) {
    HWND window = CreateTestWindow(WS_OVERLAPPEDWINDOW, 800, 600);
    DWORD style = (static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & kFullScreenMask) | WS_POPUP;
    SetWindowLongA(window, GWL_STYLE, style);
    SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & WS_CAPTION, 0u);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.y, 0);
}

TEST_F(WindowTest, SlotsHoldTypedObjects) {
    HWND window = CreateTestWindow();
    CBaseObject base;
    CDisplayObject displayObject;
    EXPECT_TRUE(HostSetWindowSlot(window, 0, &base));
    EXPECT_TRUE(HostSetWindowSlot(window, 4, &displayObject));
    EXPECT_EQ(HostGetWindowSlot<CBaseObject>(window, 0), &base);
    EXPECT_EQ(HostGetWindowSlot<CDisplayObject>(window, 4), &displayObject);
    // Read as the other type, or past the 8 bytes the class reserves: nothing.
    EXPECT_EQ(HostGetWindowSlot<CDisplayObject>(window, 0), nullptr);
    // Offset 8 is the first one past the reserved bytes, and offset 2 below is not a multiple of
    // 4; both must be rejected.
    EXPECT_FALSE(HostSetWindowSlot(window, 8, &base));
    EXPECT_FALSE(HostSetWindowSlot(window, 2, &base));
    EXPECT_TRUE(HostClearWindowSlot(window, 0));
    EXPECT_EQ(HostGetWindowSlot<CBaseObject>(window, 0), nullptr);
    EXPECT_EQ(HostGetWindowSlot<CDisplayObject>(window, 4), &displayObject);
}

// Shared by SubclassProc and the recording hook, so the order of the entries shows which ran
// first. It outlives a test and has to be cleared before use.
std::vector<std::string>& ChainLog() {
    static std::vector<std::string> log;
    return log;
}
// A WNDPROC carries no state of its own, so the procedure to chain to is kept here. It must be set
// before SubclassProc is installed, since every message is forwarded through it.
WNDPROC gPrevious = nullptr;
// Adds 10 to the result of WM_USER + 1 to show that the return value passes back through the
// chain; other messages are forwarded with their result unchanged.
LRESULT SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER + 1) {
        ChainLog().push_back("subclass");
        return CallWindowProcA(gPrevious, window, message, wParam, lParam) + 10;
    }
    return CallWindowProcA(gPrevious, window, message, wParam, lParam);
}

TEST_F(WindowTest, SubclassedProcedureRunsFirstAndChainsToThePrevious) {
    HWND window = CreateTestWindow();
    SetRecordingHook([](HWND, UINT message, WPARAM, LPARAM) {
        if (message == WM_USER + 1)
            ChainLog().push_back("original");
        // False leaves the message to the recording procedure, so the hook only logs that it was
        // reached.
        return false;
    });
    ChainLog().clear();
    gPrevious = reinterpret_cast<WNDPROC>(GetWindowLongA(window, GWL_WNDPROC));
    EXPECT_EQ(gPrevious, &RecordingWindowProc);
    LONG_PTR old = SetWindowLongA(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProc));
    EXPECT_EQ(reinterpret_cast<WNDPROC>(old), &RecordingWindowProc);

    // Posting only queues the message; the procedures run inside DispatchMessageA. The previous
    // procedure yields 0 and the subclass adds 10, hence the 10 expected below.
    PostMessageA(window, WM_USER + 1, 0, 0);
    MSG msg;
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(DispatchMessageA(&msg), 10);
    EXPECT_EQ(ChainLog(), (std::vector<std::string>{"subclass", "original"}));
}

TEST_F(WindowTest, FirstShownWindowActivatesTheApplication) {
    HWND window = CreateTestWindow(WS_POPUP, 320, 200);
    SetWindowTextA(window, "Belvarenne 2 ( developpement )...");
    EXPECT_FALSE(HostIsApplicationActive());
    EXPECT_FALSE(display.WindowShown());

    // ShowWindow returns whether the window was visible before, so the first call gives FALSE even
    // though it succeeds.
    EXPECT_FALSE(ShowWindow(window, SW_SHOWNORMAL));
    EXPECT_TRUE(HostIsApplicationActive());
    EXPECT_EQ(HostMainWindow(), window);
    ASSERT_EQ(RecordedOf({WM_ACTIVATEAPP}).size(), 1u);
    // Reads the oldest entry of the log rather than a filtered one, so no message with a different
    // wParam may come before it.
    EXPECT_EQ(RecordedMessages().front().wParam, static_cast<WPARAM>(TRUE));
    EXPECT_TRUE(display.WindowShown());
    EXPECT_EQ(display.ClientWidth(), 320);
    EXPECT_EQ(display.ClientHeight(), 200);
    EXPECT_EQ(display.Title(), "Belvarenne 2 ( developpement )...");

    SetWindowTextA(window, "Vendral");
    EXPECT_EQ(display.Title(), "Vendral");
    // Room for three characters and the terminator: "Vendral" is cut to "Ven", and the returned 3
    // does not count the terminator.
    char title[4];
    EXPECT_EQ(GetWindowTextA(window, title, sizeof(title)), 3);
    EXPECT_STREQ(title, "Ven");

    UpdateWindow(window);
    EXPECT_EQ(RecordedOf({WM_PAINT}).size(), 1u);
    DestroyWindow(window);
    EXPECT_FALSE(display.WindowShown());
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(WindowTest, MinMaxInfoLimitsAResize) {
    HWND window = CreateTestWindow(WS_OVERLAPPEDWINDOW, 400, 300);
    SetRecordingHook([](HWND, UINT message, WPARAM, LPARAM lParam) {
        if (message != WM_GETMINMAXINFO)
            return false;
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        // Equal minimum and maximum sizes test both limits with one resize: the requested width
        // 1000 comes down to 400 and the height 100 goes up to 300.
        info->ptMinTrackSize = {400, 300};
        info->ptMaxTrackSize = {400, 300};
        return true;
    });
    SetWindowPos(window, nullptr, 0, 0, 1000, 100, SWP_NOMOVE | SWP_NOZORDER);
    RECT rect{};
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.right - rect.left, 400);
    EXPECT_EQ(rect.bottom - rect.top, 300);
}

TEST_F(WindowTest, MinimisingReportsAnEmptyClientArea) {
    HWND window = CreateShownTestWindow(WS_OVERLAPPEDWINDOW, 300, 200);
    display.QueueMinimised(true);
    HostPumpEvents();
    EXPECT_TRUE(IsIconic(window));
    ASSERT_FALSE(RecordedMessages().empty());
    EXPECT_EQ(RecordedMessages().back().message, WM_SIZE);
    EXPECT_EQ(RecordedMessages().back().wParam, SIZE_MINIMIZED);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 0);

    display.QueueMinimised(false);
    HostPumpEvents();
    EXPECT_FALSE(IsIconic(window));
    EXPECT_EQ(RecordedMessages().back().wParam, SIZE_RESTORED);
    // The low word of lParam is the client width, whereas 300 is the outer width, so one frame is
    // subtracted on each side. A 4-pixel frame, for example, would give 292.
    EXPECT_EQ(LOWORD(RecordedMessages().back().lParam), 300 - 2 * GetSystemMetrics(SM_CXFRAME));
}

TEST_F(WindowTest, ClassCursorChangesAndTheCursorStateFollowsShowCursor) {
    HWND window = CreateShownTestWindow();
    EXPECT_TRUE(HostIsCursorVisible());
    // ShowCursor returns a counter that starts at 0 here; the cursor is hidden at -1 and shown
    // again at 0.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_FALSE(display.CursorVisible());
    EXPECT_EQ(ShowCursor(TRUE), 0);
    EXPECT_TRUE(display.CursorVisible());

    // The pointer over the window asks for its cursor; the default is the class cursor.
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    ASSERT_TRUE(arrow);
    // The previous value comes back, which confirms that the class used the arrow. With no class
    // cursor, the next WM_SETCURSOR sets a null cursor, and that hides the pointer although the
    // ShowCursor counter is still 0.
    EXPECT_EQ(SetClassLongA(window, GCL_HCURSOR, 0), reinterpret_cast<ULONG_PTR>(arrow));
    display.QueueMouseMove(1, 1);
    HostPumpEvents();
    EXPECT_EQ(RecordedOf({WM_SETCURSOR}).size(), 1u);
    EXPECT_EQ(GetCursor(), nullptr);
    EXPECT_FALSE(display.CursorVisible());
    SetClassLongA(window, GCL_HCURSOR, reinterpret_cast<LONG_PTR>(arrow));
    // No further mouse move is pumped here, so the cursor is set directly instead of through
    // WM_SETCURSOR.
    SetCursor(arrow);
    EXPECT_TRUE(display.CursorVisible());

    EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(1)), nullptr);
    EXPECT_NE(LoadIconA(HostGetInstance(), MAKEINTRESOURCEA(101)), nullptr);
}

} // namespace
