// The program's message queue: posted messages, the quit message, painting, registered messages.
//
// One queue serves the main thread. PeekMessageA and GetMessageA first let the display backend
// turn its events into messages and input (HostPumpEvents). Retrieval order: posted messages in
// the order they were posted, then WM_QUIT, then WM_PAINT for a window that needs painting.
#pragma once

#include "host/Win32Types.h"

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
constexpr UINT WM_DISPLAYCHANGE = 0x007E;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_ENTERMENULOOP = 0x0211;
constexpr UINT WM_EXITMENULOOP = 0x0212;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

// Filters: a window (null for all, including messages posted to no window) and an inclusive
// message range (0, 0 for all). WM_PAINT is not removed: it comes back until the window is
// validated (DefWindowProcA does so).
BOOL PeekMessageA(MSG* message, HWND window, UINT first, UINT last, UINT remove);
// 0 for WM_QUIT, else nonzero. Waits for the backend when nothing is queued; -1 when nothing can
// ever arrive (the headless backend with no queued event).
BOOL GetMessageA(MSG* message, HWND window, UINT first, UINT last);
// The host makes no character messages from keys: always FALSE.
BOOL TranslateMessage(const MSG* message);
// Calls the window procedure of the message's window; 0 for a message without a live window.
LRESULT DispatchMessageA(const MSG* message);
// FALSE for a window that does not exist. The queue is locked, but windows belong to the main
// thread: post from it.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// 0xC000 to 0xFFFF; the same name (without regard to case) always gives the same number.
UINT RegisterWindowMessageA(LPCSTR name);

// Forgets queued messages, a pending quit and the registered names (tests).
void HostResetMessages();
// Number of posted messages waiting (tests).
int HostQueuedMessageCount();
