/*
 * Each tick moves keyboard events and the mouse state from the DirectInput devices into the shared
 * input variables, calls the listeners as it goes, and then drains the Windows message queue. The
 * devices are read before the messages, so input that arrives during the pump is seen by the next
 * tick. The window procedure handles activation, sizing, painting and display changes; the active
 * state it sets decides whether the next tick reads the devices.
 */
#include "engine/input/InputDispatch.h"

#include <cstdint>

#include "engine/display/DirectDraw.h"
#include "engine/display/DirectDrawWindow.h"
#include "engine/display/DirectXError.h"
#include "engine/input/DirectInputDevice.h"
#include "engine/input/InputState.h"
#include "engine/platform/Application.h"
#include "host/Cursor.h"
#include "host/FloatToInt.h"
#include "host/Messages.h"

constinit WNDPROC WindowMessageCallback = nullptr;

namespace {

constexpr BYTE kPressed = 0x80;
constexpr WPARAM kSysCommandMask = 0xFFF0;

enum class ReadResult { Read, Skipped };

// Reads the device; a lost or unacquired one is acquired and read once more. When it cannot be
// acquired, or is lost again at once, nothing is read this tick: the game goes on without it.
// Acquiring drops the events buffered before, key releases among them: onAcquired makes up for it.
template <class ReadFunction>
ReadResult ReadDevice(IDirectInputDevice2A& device, const char* handlingContext, ReadFunction read,
                      void (*onAcquired)()) {
    HRESULT hr = read();
    if (hr == DIERR_INPUTLOST || hr == DIERR_NOTACQUIRED) {
        HRESULT acquired = device.Acquire();
        // S_FALSE means the device was already acquired: the read may go on, but no events were
        // dropped, so onAcquired is not called.
        if (acquired != DI_OK && acquired != S_FALSE)
            return ReadResult::Skipped;
        if (acquired == DI_OK && onAcquired)
            onAcquired();
        hr = read();
        if (hr == DIERR_INPUTLOST || hr == DIERR_NOTACQUIRED)
            return ReadResult::Skipped;
    }
    if (FAILED(hr))
        ThrowDirectInputError(handlingContext, hr);
    return ReadResult::Read;
}

// A listener may replace any listener, itself included: the one called is a copy.
void Notify(const CCallback<CInputEvent>& listener) {
    if (!listener.IsSet())
        return;
    CCallback<CInputEvent> call = listener;
    CInputEvent event;
    call.Invoke(event);
}

void ReadKeyboard() {
    IDirectInputDevice2A* keyboard = KeyboardDevice.Get();
    if (!keyboard)
        return;
    DIDEVICEOBJECTDATA events[kKeyboardEventsPerTick];
    DWORD count = 0;
    auto read = [&] {
        // GetDeviceData overwrites count with the number of records returned, so the capacity is
        // set again before a second read.
        count = kKeyboardEventsPerTick;
        return keyboard->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), events, &count, 0);
    };
    if (ReadDevice(*keyboard, "DXDispatch, keyboard handling", read, &ReleaseAllKeys) == ReadResult::Skipped)
        return;
    for (DWORD i = 0; i < count && i < kKeyboardEventsPerTick; ++i) {
        const DIDEVICEOBJECTDATA& event = events[i];
        if (event.dwOfs >= static_cast<DWORD>(kKeyStateSize))
            continue;
        // The listeners get an event that is not filled in here and read these variables instead,
        // so both are set before the call.
        KeyState[event.dwOfs] = event.dwData != 0 ? 1 : 0;
        LastKey = static_cast<int>(event.dwOfs);
        Notify((event.dwData & kPressed) ? KeyDownListener : KeyUpListener);
    }
}

int Clamp(std::int64_t value, int low, int high) {
    if (value < low)
        return low;
    if (value > high)
        return high;
    return static_cast<int>(value);
}

void ReadMouse() {
    IDirectInputDevice2A* mouse = MouseDevice.Get();
    if (!mouse)
        return;
    DIMOUSESTATE state{};
    auto read = [&] { return mouse->GetDeviceState(sizeof(DIMOUSESTATE), &state); };
    if (ReadDevice(*mouse, "DXDispatch, mouse handling", read, nullptr) == ReadResult::Skipped)
        return;

    MouseDeltaX = state.lX;
    MouseDeltaY = state.lY;
    MouseDeltaZ = state.lZ;
    // The listener runs before the position is updated: it sees the new deltas but the old MouseX
    // and MouseY. A wheel turn alone also counts as movement.
    if (state.lX != 0 || state.lY != 0 || state.lZ != 0)
        Notify(MouseMoveListener);
    // Summed in 64 bits so that a large movement cannot overflow before Clamp. The scaled movement
    // loses its fraction before it is added: at speed 1.5 a movement of 3 gives 4.5 and adds 4.
    const std::int64_t x = static_cast<std::int64_t>(MouseX) +
                           FloatToInt32(static_cast<double>(MouseSpeedX * static_cast<float>(state.lX)));
    const std::int64_t y = static_cast<std::int64_t>(MouseY) +
                           FloatToInt32(static_cast<double>(MouseSpeedY * static_cast<float>(state.lY)));
    MouseX = Clamp(x, MouseMinX, MouseMaxX);
    MouseY = Clamp(y, MouseMinY, MouseMaxY);
    // Added as unsigned, so a long running total wraps instead of overflowing a signed int, which
    // would be undefined.
    MouseWheel =
        static_cast<int>(static_cast<std::uint32_t>(MouseWheel) + static_cast<std::uint32_t>(state.lZ));

    std::uint32_t buttons = 0;
    for (int i = 0; i < kMouseButtonCount; ++i)
        if (state.rgbButtons[i] & kPressed)
            buttons |= 1u << i;
    // The whole new state is stored before the first listener runs, so a listener told of button 0
    // already sees the others. Going from 3 to 0xA, the loop below reports bit 0 up, passes over
    // bit 1, which is unchanged, and reports bit 3 down with LastMouseButton 8.
    MouseButtons = buttons;
    for (int i = 0; i < kMouseButtonCount; ++i) {
        const std::uint32_t bit = 1u << i;
        const bool now = (MouseButtons & bit) != 0;
        const bool before = (PreviousMouseButtons & bit) != 0;
        if (now && !before) {
            LastMouseButton = bit;
            Notify(MouseDownListener);
        } else if (!now && before) {
            LastMouseButton = bit;
            Notify(MouseUpListener);
        }
    }
    PreviousMouseButtons = MouseButtons;
}

void PumpMessages() {
    MSG message;
    // Only peeked at, so that GetMessageA takes the message: its result of 0 is what marks
    // WM_QUIT.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
        BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got == 0)
            ExitProgram(kExitSuccess);
        if (got < 0)
            return;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

LRESULT Unhandled(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (WindowMessageCallback)
        return WindowMessageCallback(window, message, wParam, lParam);
    return DefWindowProcA(window, message, wParam, lParam);
}

void OnActivateApp(HWND window, WPARAM wParam) {
    const bool active = wParam != 0;
    if (CMSWindowBase* base = HostGetWindowSlot<CMSWindowBase>(window, kWindowBaseSlot)) {
        // A repeated message stops here, so the display window is told of real changes only.
        if (base->IsActive() == active)
            return;
        base->SetActive(active);
    }
    if (CDirectDrawWindow* display = HostGetWindowSlot<CDirectDrawWindow>(window, kDirectDrawWindowSlot)) {
        if (active)
            display->Activated();
        else
            display->Deactivated();
    }
}

} // namespace

void DXDispatch(CTask&) {
    CDirectDrawWindow* window = CDirectDrawWindow::GetCurrent();
    if (window && window->IsActive() && !window->IsOpening()) {
        ReadKeyboard();
        ReadMouse();
    }
    // Pumped even while the window is inactive; otherwise it would not get the WM_ACTIVATEAPP that
    // makes it active again.
    PumpMessages();
}

LRESULT DXWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CMSWindowBase* base = HostGetWindowSlot<CMSWindowBase>(window, kWindowBaseSlot);
    CDirectDrawWindow* display = HostGetWindowSlot<CDirectDrawWindow>(window, kDirectDrawWindowSlot);
    switch (message) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_MOVE:
    case WM_SIZE:
        if (base) {
            if (message == WM_SIZE) {
                if (wParam == SIZE_MINIMIZED)
                    base->SetMinimised(true);
                else if (wParam == SIZE_RESTORED || wParam == SIZE_MAXIMIZED)
                    base->SetMinimised(false);
            }
            base->UpdateClientRect();
        }
        return 0;
    case WM_ACTIVATE:
    case WM_ENTERMENULOOP:
    case WM_EXITMENULOOP:
        return 0;
    case WM_PAINT:
        if (display && !display->IsFullScreen())
            display->Flip();
        // The default handling validates the update region; without it Windows would keep sending
        // WM_PAINT.
        DefWindowProcA(window, message, wParam, lParam);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_ACTIVATEAPP:
        OnActivateApp(window, wParam);
        return 0;
    case WM_SETCURSOR:
        // The game draws its own cursor.
        if (base && base->IsActive())
            SetCursor(nullptr);
        return 0;
    case WM_GETMINMAXINFO:
        if (base && !base->IsMinimised() && lParam) {
            RECT frame{};
            GetWindowRect(window, &frame);
            const POINT size{frame.right - frame.left, frame.bottom - frame.top};
            auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
            // The smallest and largest tracking sizes both equal the current frame, so the window
            // cannot be resized.
            limits->ptMaxSize = size;
            limits->ptMinTrackSize = size;
            limits->ptMaxTrackSize = size;
            return 0;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_DISPLAYCHANGE:
        if (display && !display->IsFullScreen()) {
            IDirectDraw4* directDraw = CDirectDraw::GetInterface();
            // The message alone does not prove that the surfaces no longer fit the mode;
            // DDERR_WRONGMODE does. The listener runs before the Flip.
            if (directDraw && directDraw->TestCooperativeLevel() == DDERR_WRONGMODE) {
                DisplayChangeListener.Invoke(*display);
                display->Flip();
            }
        }
        return 0;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of wParam itself, so they are masked off: SC_MONITORPOWER
        // | 2 still matches. Returning 0 keeps the screen saver and the monitor's power saving
        // from starting.
        if ((wParam & kSysCommandMask) == SC_SCREENSAVE || (wParam & kSysCommandMask) == SC_MONITORPOWER)
            return 0;
        return Unhandled(window, message, wParam, lParam);
    default:
        return Unhandled(window, message, wParam, lParam);
    }
}
