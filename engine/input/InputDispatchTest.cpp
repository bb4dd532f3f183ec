/*
 * Drives DXDispatch and DXWindowProc against a headless display and checks the input variables,
 * the order of listener calls and the answers to messages. Input is queued on the display; the
 * pump at the end of one tick hands it to the devices and the next tick reads it, so a queued
 * event is heard only after a second tick. The listeners write what they saw into gHeard, and the
 * window procedure's tests extend the same fixture with an open window and a forwarding callback.
 */
#include "engine/input/InputDispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/display/DirectDrawWindow.h"
#include "engine/display/Exception.h"
#include "engine/display/MSWindowBase.h"
#include "engine/display/testing/DisplayTestSupport.h"
#include "engine/input/DirectInput.h"
#include "engine/input/DirectInputDevice.h"
#include "engine/input/InputState.h"
#include "engine/input/KeyTables.h"
#include "host/Cursor.h"
#include "host/DirectInput.h"
#include "host/Messages.h"

namespace {

constexpr std::uint32_t kWindowed = 0;
constexpr std::uint32_t kFullScreen = kOpenFullScreen | kOpenSharedMouse;

// What the listeners saw, in order.
std::vector<std::string> gHeard;

void HeardKeyDown(CInputEvent&) {
    gHeard.push_back("down " + std::to_string(LastKey));
}
void HeardKeyUp(CInputEvent&) {
    gHeard.push_back("up " + std::to_string(LastKey));
}
void HeardMove(CInputEvent&) {
    gHeard.push_back("move at " + std::to_string(MouseX) + "," + std::to_string(MouseY));
}
void HeardButtonDown(CInputEvent&) {
    // LastMouseButton is a bit, not an index: button 0 is recorded as 1 and button 3 as 8.
    gHeard.push_back("button down " + std::to_string(LastMouseButton));
}
void HeardButtonUp(CInputEvent&) {
    gHeard.push_back("button up " + std::to_string(LastMouseButton));
}

class InputDispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        gHeard.clear();
        KeyDownListener = CCallback<CInputEvent>(&HeardKeyDown);
        KeyUpListener = CCallback<CInputEvent>(&HeardKeyUp);
        MouseMoveListener = CCallback<CInputEvent>(&HeardMove);
        MouseDownListener = CCallback<CInputEvent>(&HeardButtonDown);
        MouseUpListener = CCallback<CInputEvent>(&HeardButtonUp);
    }
    // One tick of the window task.
    static void Tick() { DXDispatch(WindowTask()); }

    // Declared before display, which is initialised from it, and destroyed after the windows,
    // which are locals of the tests or a member of the derived fixture.
    CDisplayTestScope scope;
    CHeadlessDisplay& display = *scope.Headless();
};

// A key or button struck between two ticks is down for one tick and up at the next, so that whoever
// reads the state between the ticks (the game's frame) sees the press.
TEST_F(InputDispatchTest, AKeyOrButtonStruckBetweenTwoTicksIsDownForOneTick) {
    CDirectDrawWindow window;
    OpenGameWindow(window, kFullScreen);
    EXPECT_EQ(GetKeyLayout(), KeyLayoutScanCode);
    display.QueueKey(DIK_LMENU, true);
    display.QueueKeyStroke(DIK_RETURN);
    display.QueueMouseButton(0, true);
    display.QueueMouseButton(0, false);
    Tick(); // the pump delivers the events to the devices
    Tick();
    // The second tick hears the presses only; the releases follow in the third. DIK_LMENU is 0x38,
    // so 56, and DIK_RETURN is 0x1C, so 28.
    EXPECT_EQ(gHeard, (std::vector<std::string>{"down 56", "down 28", "button down 1"}));
    EXPECT_EQ(KeyState[DIK_RETURN], 1);
    EXPECT_EQ(KeyState[DIK_LMENU], 1);
    EXPECT_EQ(MouseButtons, 1u);
    gHeard.clear();
    Tick();
    EXPECT_EQ(gHeard, (std::vector<std::string>{"up 28", "button up 1"}));
    EXPECT_EQ(KeyState[DIK_RETURN], 0);
    EXPECT_EQ(KeyState[DIK_LMENU], 1);
    EXPECT_EQ(MouseButtons, 0u);
    EXPECT_EQ(LastKey, DIK_RETURN);
}

TEST_F(InputDispatchTest, AFullKeyboardBufferIsReadWithoutFailing) {
    CDirectDrawWindow window;
    OpenGameWindow(window, kFullScreen);
    // More than the 256 events the device keeps.
    for (int i = 0; i < 300; ++i)
        display.QueueKey(static_cast<BYTE>(DIK_A + i % 26), true);
    Tick();
    EXPECT_NO_THROW(Tick());
    // DirectInput reports an overflow as DI_BUFFEROVERFLOW, a success code, so ReadDevice does not
    // throw. The 256 records kept are heard in one tick; the other 44 presses are not heard.
    EXPECT_EQ(gHeard.size(), 256u);
}

TEST_F(InputDispatchTest, TheMouseMovesByItsSpeedAndStaysInTheClampBox) {
    CDirectDrawWindow window;
    OpenGameWindow(window, kFullScreen);
    struct Case {
        float speed;
        int dx;
        int dy;
        int x;
        int y;
    };
    // From (0, 0), each move after the one before.
    const Case cases[] = {{1.0f, 10, 20, 10, 20},       {1.0f, -3, -3, 7, 17},
                          {1.5f, 3, 3, 11, 21},         {1.5f, -3, -3, 7, 17},
                          {1.0f, 5000, 5000, 799, 599}, {1.0f, 1, 1, 799, 599},
                          {1.0f, -9000, -9000, 0, 0},   {0.5f, 3, 1, 1, 0}};
    // The scaled movement is cut toward zero: 1.5 times 3 is 4.5 and takes x from 7 to 11, and
    // -4.5 takes it back to 7. In the last row 1.5 adds 1 and 0.5 adds nothing. The box ends at
    // 799 and 599, where the move of 5000 stops.
    for (const Case& c : cases) {
        MouseSpeedX = MouseSpeedY = c.speed;
        display.QueueMouseMove(c.dx, c.dy);
        Tick();
        Tick();
        EXPECT_EQ(MouseX, c.x) << c.dx << " at " << c.speed;
        EXPECT_EQ(MouseY, c.y) << c.dy << " at " << c.speed;
        // The deltas are the raw device movement, without speed or clamping: 5000 stays 5000
        // although x stops at 799.
        EXPECT_EQ(MouseDeltaX, c.dx);
        EXPECT_EQ(MouseDeltaY, c.dy);
    }
}

TEST_F(InputDispatchTest, MovementIsHeardBeforeThePositionChangesAndTheWheelAddsUp) {
    CDirectDrawWindow window;
    OpenGameWindow(window, kFullScreen);
    MouseX = 100;
    MouseY = 50;
    display.QueueMouseMove(10, 0);
    display.QueueMouseWheel(120);
    display.QueueMouseWheel(240);
    Tick();
    Tick();
    // The move and both wheel turns fall between two reads, so they arrive as one state and cause
    // one call. The listener sees x at 100; only afterwards does it become 110.
    EXPECT_EQ(gHeard, (std::vector<std::string>{"move at 100,50"}));
    EXPECT_EQ(MouseX, 110);
    EXPECT_EQ(MouseDeltaZ, 360);
    // MouseDeltaZ covers one read, 120 + 240 = 360, while MouseWheel is a running total, which the
    // later turn of -120 brings to 240.
    EXPECT_EQ(MouseWheel, 360);
    display.QueueMouseWheel(-120);
    Tick();
    Tick();
    EXPECT_EQ(MouseWheel, 240);
    // A read without movement is not heard.
    gHeard.clear();
    Tick();
    EXPECT_TRUE(gHeard.empty());
    EXPECT_EQ(MouseDeltaX, 0);
}

TEST_F(InputDispatchTest, ButtonsChangingTogetherAreHeardInButtonOrder) {
    CDirectDrawWindow window;
    OpenGameWindow(window, kFullScreen);
    display.QueueMouseButton(1, true);
    display.QueueMouseButton(0, true);
    Tick();
    Tick();
    // Button 1 was queued first but is heard second: ReadMouse compares whole states from bit 0
    // upwards and cannot tell which press came first.
    EXPECT_EQ(gHeard, (std::vector<std::string>{"button down 1", "button down 2"}));
    EXPECT_EQ(MouseButtons, 3u);

    gHeard.clear();
    display.QueueMouseButton(0, false);
    display.QueueMouseButton(3, true);
    Tick();
    Tick();
    // The state goes from 3 to 0xA: bit 0 falls, bit 1 stays down and is not reported, and bit 3
    // rises.
    EXPECT_EQ(gHeard, (std::vector<std::string>{"button up 1", "button down 8"}));
    EXPECT_EQ(MouseButtons, 0xAu);
    EXPECT_EQ(PreviousMouseButtons, 0xAu);
    EXPECT_EQ(LastMouseButton, 8u);
}

// Overwrites the very listener being called, which works because Notify invokes a copy, and leaves
// the key-up listener unset, which Notify skips.
void ReplaceEveryKeyListener(CInputEvent&) {
    gHeard.push_back("replacing at " + std::to_string(LastKey));
    KeyDownListener = CCallback<CInputEvent>(&HeardKeyDown);
    KeyUpListener = CCallback<CInputEvent>();
}

TEST_F(InputDispatchTest, AListenerMayReplaceTheListenersForTheNextEvents) {
    CDirectDrawWindow window;
    OpenGameWindow(window, kFullScreen);
    KeyDownListener = CCallback<CInputEvent>(&ReplaceEveryKeyListener);
    display.QueueKeyStroke(DIK_A);
    display.QueueKey(DIK_B, true);
    Tick();
    Tick();
    Tick();
    // A, 30, reaches the replacing listener. B, 48, already reaches the new one, because
    // ReadKeyboard looks the listener up for each event. The release of A finds no listener.
    EXPECT_EQ(gHeard, (std::vector<std::string>{"replacing at 30", "down 48"}));
}

TEST_F(InputDispatchTest, AnInactiveWindowReadsNoInputButQuitStillEndsTheProgram) {
    CDirectDrawWindow window;
    OpenGameWindow(window, kFullScreen);
    display.QueueFocus(false);
    // The window is still active when this tick reads the devices; its pump then delivers the loss
    // of focus.
    Tick();
    ASSERT_FALSE(window.IsActive());
    display.QueueKeyStroke(DIK_A);
    display.QueueMouseMove(5, 5);
    Tick();
    Tick();
    EXPECT_TRUE(gHeard.empty());
    EXPECT_EQ(MouseX, 0);

    PostQuitMessage(0);
    try {
        // ExitProgram shows up here as a thrown CProcessEnded that carries the exit code. Reaching
        // FAIL means that PumpMessages returned in spite of WM_QUIT.
        Tick();
        FAIL() << "the program went on";
    } catch (const CProcessEnded& ended) {
        EXPECT_EQ(ended.code, 0);
    }
}

TEST_F(InputDispatchTest, ADeviceThatCannotBeAcquiredAgainIsSkippedForTheTick) {
    CDirectDrawWindow window;
    OpenGameWindow(window, kFullScreen);
    display.QueueFocus(false);
    Tick();
    // The window believes it is active while the application is not: the devices cannot be
    // acquired again, and the game goes on without input.
    SendMessageA(window.GetHandle(), WM_ACTIVATEAPP, TRUE, 0);
    ASSERT_TRUE(window.IsActive());
    // The read fails and so does Acquire, so ReadDevice answers Skipped instead of throwing.
    EXPECT_NO_THROW(Tick());
    EXPECT_NO_THROW(Tick());

    display.QueueFocus(true);
    Tick();
    display.QueueKeyStroke(DIK_A);
    display.QueueMouseButton(0, true);
    Tick();
    Tick();
    Tick();
    EXPECT_EQ(gHeard, (std::vector<std::string>{"down 30", "button down 1", "up 30"}));
}

// Whether Alt counted as down at the latest key release. It is noted inside the listener, since
// KeyState may change before the test looks.
bool gAltDownAtKeyUp = false;
void NoteAltAtKeyUp(CInputEvent&) {
    gHeard.push_back("up " + std::to_string(LastKey));
    gAltDownAtKeyUp = KeyState[DIK_LMENU] != 0;
}

TEST_F(InputDispatchTest, KeysHeldWhenTheirReleaseIsMissedAreReleasedSilently) {
    CDirectDrawWindow window;
    OpenGameWindow(window, kFullScreen);
    KeyUpListener = CCallback<CInputEvent>(&NoteAltAtKeyUp);
    struct Case {
        const char* what;
        void (*missRelease)(CHeadlessDisplay&);
    };
    // Alt goes up while the program does not hear it: the next Enter must not be Alt+Enter.
    const Case cases[] = {
        {"the application goes to the background",
         [](CHeadlessDisplay& d) {
             d.QueueFocus(false);
             d.QueueKey(DIK_LMENU, false);
             Tick();
             EXPECT_EQ(KeyState[DIK_LMENU], 0);
             d.QueueFocus(true);
         }},
        {"the keyboard is lost and acquired again",
         [](CHeadlessDisplay&) {
             // Here the window stays active and only the device is lost, so the next read has to
             // acquire it again, and ReadDevice then calls ReleaseAllKeys.
             HostDirectInputDeactivate();
             HostDirectInputKey(DIK_LMENU, false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        display.QueueKey(DIK_LMENU, true);
        Tick();
        Tick();
        ASSERT_EQ(KeyState[DIK_LMENU], 1);
        gHeard.clear();
        c.missRelease(display);
        Tick();
        display.QueueKeyStroke(DIK_RETURN);
        Tick();
        Tick();
        Tick();
        // There is no "up 56": Alt is cleared in KeyState without a call to the key-up listener.
        EXPECT_EQ(gHeard, (std::vector<std::string>{"down 28", "up 28"}));
        EXPECT_FALSE(gAltDownAtKeyUp);
        EXPECT_EQ(KeyState[DIK_LMENU], 0);
    }
}

TEST_F(InputDispatchTest, TheMouseIsExclusiveUnlessTheOpenFlagsShareIt) {
    struct Case {
        std::uint32_t flags;
        bool captured;
    };
    // Windowed, only an exclusive mouse holds the pointer; full-screen always does.
    const Case cases[] = {{kWindowed, true}, {kWindowed | kOpenSharedMouse, false}};
    for (const Case& c : cases) {
        CDirectDrawWindow window;
        OpenGameWindow(window, c.flags);
        EXPECT_EQ(display.MouseCaptured(), c.captured) << c.flags;
        EXPECT_EQ(HostIsCursorVisible(), !c.captured) << c.flags;
        // The devices outlive the window, so they are released here and the next case sets the
        // mouse up afresh with its own flags.
        DirectInputReleaseAll();
    }
}

TEST_F(InputDispatchTest, TheDevicesAreMadeOnceAndKeptAcrossReopenings) {
    CDirectDrawWindow window;
    OpenGameWindow(window, kWindowed);
    IDirectInputDevice2A* keyboard = KeyboardDevice.Get();
    IDirectInputDevice2A* mouse = MouseDevice.Get();
    ASSERT_NE(keyboard, nullptr);
    ASSERT_NE(mouse, nullptr);
    OpenGameWindow(window, kFullScreen);
    EXPECT_EQ(KeyboardDevice.Get(), keyboard);
    EXPECT_EQ(MouseDevice.Get(), mouse);
    // DirectInput needs both the size of the whole property and that of its header. DIPH_DEVICE
    // with object 0 asks about the device itself rather than one key.
    DIPROPDWORD size{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 0};
    ASSERT_EQ(keyboard->GetProperty(DIPROP_BUFFERSIZE, &size.diph), DI_OK);
    // The size counts records, not bytes, and equals kKeyboardEventsPerTick, so one read can empty
    // a full buffer.
    EXPECT_EQ(size.dwData, 256u);
}

TEST(DirectInputTest, TheKeyboardAndTheMouseAreListedOnce) {
    CDisplayTestScope scope;
    std::vector<DWORD> types;
    for (auto it = CDirectInput::DriverBegin(); it != CDirectInput::DriverEnd(); ++it)
        types.push_back(it->dwDevType & 0xFF);
    EXPECT_EQ(types, (std::vector<DWORD>{DIDEVTYPE_KEYBOARD, DIDEVTYPE_MOUSE}));
    IDirectInputA* directInput = CDirectInput::GetInterface();
    // With the state already created, this neither makes a new interface nor lists the devices
    // again: the count below stays 2.
    CDirectInput::DriverBegin();
    EXPECT_EQ(CDirectInput::GetInterface(), directInput);
    EXPECT_EQ(std::distance(CDirectInput::DriverBegin(), CDirectInput::DriverEnd()), 2);

    CDirectInputDevice device;
    device.Driver(*CDirectInput::DriverBegin());
    EXPECT_NE(device.Get(), nullptr);
    DIDEVICEINSTANCEA unknown = *CDirectInput::DriverBegin();
    unknown.guidInstance = GUID{};
    // CreateDevice fails for this GUID. Driver has released the earlier device by then, so the
    // holder is empty after the throw.
    EXPECT_THROW(device.Driver(unknown), Vendral::CDirectInputException);
    EXPECT_EQ(device.Get(), nullptr);
    DirectInputReleaseAll();
    // The local device is still in scope but empty, so it keeps no object alive.
    EXPECT_EQ(HostLiveDirectInputObjects(), 0);
}

class WindowProcTest : public InputDispatchTest {
protected:
    void SetUp() override {
        InputDispatchTest::SetUp();
        OpenGameWindow(window, kWindowed);
        handle = window.GetHandle();
        WindowMessageCallback = &Forwarded;
        gForwarded.clear();
    }
    static LRESULT Forwarded(HWND, UINT message, WPARAM, LPARAM) {
        gForwarded.push_back(message);
        // DXWindowProc has no such result of its own, so 77 shows that the callback's answer was
        // passed on.
        return 77;
    }
    static inline std::vector<UINT> gForwarded;
    CDirectDrawWindow window;
    HWND handle = nullptr;
};

TEST_F(WindowProcTest, AnswersAndForwardsAsTheTableSays) {
    struct Case {
        UINT message;
        WPARAM wParam;
        LRESULT result;
        bool forwarded;
    };
    // SC_MONITORPOWER | 2 matches only because the low four bits are masked off. SC_KEYMENU shows
    // that other system commands still reach the callback.
    const Case cases[] = {{WM_SYSCOMMAND, SC_SCREENSAVE, 0, false},
                          {WM_SYSCOMMAND, SC_MONITORPOWER | 2, 0, false},
                          {WM_SYSCOMMAND, SC_KEYMENU, 77, true},
                          {WM_ERASEBKGND, 0, 1, false},
                          {WM_ACTIVATE, WA_ACTIVE, 0, false},
                          {WM_ENTERMENULOOP, 0, 0, false},
                          {WM_EXITMENULOOP, 0, 0, false},
                          {WM_KEYDOWN, 0, 77, true},
                          {WM_USER + 5, 0, 77, true}};
    for (const Case& c : cases) {
        gForwarded.clear();
        EXPECT_EQ(DXWindowProc(handle, c.message, c.wParam, 0), c.result) << std::hex << c.message;
        EXPECT_EQ(!gForwarded.empty(), c.forwarded) << std::hex << c.message;
    }
}

TEST_F(WindowProcTest, HidesTheSystemCursorWhileActive) {
    // A cursor must be set beforehand, or the last check would hold without the window procedure
    // doing anything.
    ASSERT_NE(GetCursor(), nullptr);
    EXPECT_EQ(DXWindowProc(handle, WM_SETCURSOR, reinterpret_cast<WPARAM>(handle), 0), 0);
    EXPECT_EQ(GetCursor(), nullptr);
}

TEST_F(WindowProcTest, KeepsTheWindowFromBeingResized) {
    RECT frame{};
    GetWindowRect(handle, &frame);
    MINMAXINFO limits{};
    EXPECT_EQ(DXWindowProc(handle, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits)), 0);
    const POINT size{frame.right - frame.left, frame.bottom - frame.top};
    for (const POINT& p : {limits.ptMaxSize, limits.ptMinTrackSize, limits.ptMaxTrackSize}) {
        EXPECT_EQ(p.x, size.x);
        EXPECT_EQ(p.y, size.y);
    }
    // The limits also hold when the program itself asks for a size: 100 pixels more leave the
    // width unchanged.
    SetWindowPos(handle, nullptr, 0, 0, size.x + 100, size.y + 100, SWP_NOMOVE | SWP_NOZORDER);
    GetWindowRect(handle, &frame);
    EXPECT_EQ(frame.right - frame.left, size.x);
}

TEST_F(WindowProcTest, FollowsMovesAndMinimising) {
    SetWindowPos(handle, nullptr, 200, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    POINT origin{0, 0};
    ClientToScreen(handle, &origin);
    EXPECT_EQ(window.GetClientRect().left, origin.x);
    EXPECT_EQ(window.GetClientRect().top, origin.y);
    // The client rectangle is kept in screen coordinates, so after a move its right edge is the
    // new left edge plus the client width of 800.
    EXPECT_EQ(window.GetClientRect().right, origin.x + 800);

    DXWindowProc(handle, WM_SIZE, SIZE_MINIMIZED, 0);
    EXPECT_TRUE(window.IsMinimised());
    DXWindowProc(handle, WM_SIZE, SIZE_MAXIMIZED, 0);
    EXPECT_FALSE(window.IsMinimised());
}

int gDisplayChanges = 0;
void CountDisplayChange(CDirectDrawWindow&) {
    ++gDisplayChanges;
}

TEST_F(WindowProcTest, ADisplayModeChangeUnderTheWindowIsAnnouncedAndRedrawn) {
    gDisplayChanges = 0;
    DisplayChangeListener = CCallback<CDirectDrawWindow>(&CountDisplayChange);
    EXPECT_EQ(DXWindowProc(handle, WM_DISPLAYCHANGE, 16, 0), 0);
    EXPECT_EQ(gDisplayChanges, 0) << "the mode did not change";
    // With a different desktop mode TestCooperativeLevel reports DDERR_WRONGMODE. DXWindowProc
    // relies on that and does not read the size carried by the message.
    display.MutableCapabilities().desktop = HostMode565(1280, 1024);
    EXPECT_EQ(DXWindowProc(handle, WM_DISPLAYCHANGE, 16, MAKELPARAM(1280, 1024)), 0);
    EXPECT_EQ(gDisplayChanges, 1);
}

TEST_F(WindowProcTest, DestroyingTheWindowPostsTheQuitMessage) {
    DestroyWindow(handle);
    MSG message{};
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
    // GetMessageA returns 0 for WM_QUIT, which the WM_DESTROY case posts. The peek before it keeps
    // the test from waiting on an empty queue.
    EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), 0);
}

} // namespace
