// The window task's tick and the display window's procedure: keyboard and mouse into the input
// state and listeners, then the Windows messages; WM_QUIT ends the program.
#pragma once

#include "engine/platform/Task.h"
#include "host/Window.h"

// Reads the buffered keyboard events and the mouse (while the current window is active and not
// opening), then pumps every pending message. A device that cannot be acquired again is skipped
// for this tick. Throws Vendral::CDirectInputException on any other read failure.
void DXDispatch(CTask& task);
LRESULT DXWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Optional: gets the messages the window procedure does not handle itself. Nothing in the game
// installs it.
extern WNDPROC WindowMessageCallback;

// Records read per tick from the keyboard's event buffer.
constexpr unsigned kKeyboardEventsPerTick = 256;
