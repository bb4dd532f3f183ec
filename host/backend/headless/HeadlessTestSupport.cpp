/*
 * Lets a test create a window, run its messages and look at what its procedure received. The
 * record and the hook are shared by all test windows, and CreateTestWindow clears both, so a test
 * should set its hook after creating its window. PumpLikeTheGame then dispatches queued messages
 * to the procedure.
 */
#include "host/backend/headless/HeadlessTestSupport.h"

#include <algorithm>

#include "host/Cursor.h"
#include "host/Process.h"

namespace {

std::function<bool(HWND, UINT, WPARAM, LPARAM)>& Hook() {
    static std::function<bool(HWND, UINT, WPARAM, LPARAM)> hook;
    return hook;
}

constexpr const char* kClassName = "HostTest";

} // namespace

std::vector<CRecordedMessage>& RecordedMessages() {
    static std::vector<CRecordedMessage> messages;
    return messages;
}

std::vector<UINT> RecordedOf(std::initializer_list<UINT> messages) {
    std::vector<UINT> out;
    for (const CRecordedMessage& m : RecordedMessages())
        if (std::find(messages.begin(), messages.end(), m.message) != messages.end())
            out.push_back(m.message);
    return out;
}

void SetRecordingHook(std::function<bool(HWND, UINT, WPARAM, LPARAM)> hook) {
    Hook() = std::move(hook);
}

LRESULT RecordingWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    RecordedMessages().push_back({window, message, wParam, lParam});
    // The message is recorded first, so one the hook takes still shows in the record. The first
    // test matters because calling an empty std::function throws.
    if (Hook() && Hook()(window, message, wParam, lParam))
        return 0;
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND CreateTestWindow(DWORD style, int width, int height) {
    WNDCLASSA cls{};
    if (!GetClassInfoA(HostGetInstance(), kClassName, &cls)) {
        cls.style = CS_HREDRAW | CS_VREDRAW;
        cls.lpfnWndProc = RecordingWindowProc;
        cls.cbWndExtra = 8;
        cls.hInstance = HostGetInstance();
        cls.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        cls.hbrBackground = HostSystemColorBrush(COLOR_WINDOW + 1);
        cls.lpszClassName = kClassName;
        RegisterClassA(&cls);
    }
    HWND window = CreateWindowExA(WS_EX_APPWINDOW, kClassName, kClassName, style, 0, 0, width, height,
                                  nullptr, nullptr, HostGetInstance(), nullptr);
    // Creating the window already sends messages to the procedure; they are dropped here so that a
    // test sees only what follows. A hook left from before still sees them, as it is removed
    // afterwards.
    RecordedMessages().clear();
    SetRecordingHook({});
    return window;
}

HWND CreateShownTestWindow(DWORD style, int width, int height) {
    HWND window = CreateTestWindow(style, width, height);
    ShowWindow(window, SW_SHOWNORMAL);
    RecordedMessages().clear();
    return window;
}

bool PumpLikeTheGame() {
    MSG msg;
    // Peeking first keeps GetMessageA from blocking on an empty queue. Messages posted by a
    // handler are handled in this same call, as the loop runs until nothing is left.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        if (GetMessageA(&msg, nullptr, 0, 0) == 0)
            return false;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return true;
}
