// Test helpers over the headless display: a window procedure that records what it receives, and
// a window made the way the game makes its own.
#pragma once

#include <functional>
#include <vector>

#include "host/Messages.h"
#include "host/Window.h"

struct CRecordedMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Everything the recording procedure received since the last clear.
std::vector<CRecordedMessage>& RecordedMessages();
// Messages of these numbers only, in order.
std::vector<UINT> RecordedOf(std::initializer_list<UINT> messages);
// Called for every message before the default handling; returning true skips it (result 0).
void SetRecordingHook(std::function<bool(HWND, UINT, WPARAM, LPARAM)> hook);
// Records the message and hands it to DefWindowProcA (unless the hook took it).
LRESULT RecordingWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Registers (once) the class "HostTest" with 8 extra bytes and the recording procedure, and creates
// a window of it; clears the record afterwards.
HWND CreateTestWindow(DWORD style = WS_OVERLAPPEDWINDOW, int width = 640, int height = 480);
// Creates a test window and shows it, which makes the application active.
HWND CreateShownTestWindow(DWORD style = WS_POPUP, int width = 640, int height = 480);
// Runs the message pump once as the game's dispatcher does; false when WM_QUIT came.
bool PumpLikeTheGame();
